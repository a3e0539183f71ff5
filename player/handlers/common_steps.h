// The loading steps that all handlers share, on top of the player's core (file and
// record reads, allocation, the song range check, the driver announcement), whose
// headers come with this one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "machine/memory/far_ptr.h"
#include "player/core/allocation.h"
#include "player/core/driver_announce.h"
#include "player/core/file_reads.h"
#include "player/core/player_state.h"
#include "player/core/song_range.h"

namespace tavik {

// The common copy: size test when dst is the taviksp buffer's start, stop all drivers,
// seek and read, close the file, report the bytes read in yellow.
void transfer_to_driver(Player& p, int handle, uint32_t pos, uint32_t length, FarPtr dst,
                        std::string_view name_cp932);

// Name tests: case-sensitive substring tests on the current file name.
bool name_has(const Player& p, std::string_view text);

// A name taken from game data names a file in the current directory, never a path: not
// empty, "." or "..", and no "\", "/" or ":". A 5Ch byte is refused even as the second
// byte of a double-byte character, since DOS separates on the byte.
bool plain_name(std::string_view name);

// The one gate for every name the player opens, looks up, or hands to a driver that opens
// it. The user's own argument passes as it is; a name from game data, or built from one,
// must be a plain name, else the not-supported message with that name ends the run
// (exit 1). Returns the name's text.
const std::string& openable_name(Player& p, const FileName& name);
// A song for a driver that opens the file itself: what it is told, and the copy of the
// file that the player still makes.
struct SongToldByName {
  FarPtr name;  // the file's name as the player holds it, in the player's data segment
  FarPtr copy;  // a block of its own holding the whole file
};
// The steps before such a driver is told the name: the name through the gate, the driver
// announced (catalogue row `entry`), the name placed in the data segment (or the
// no-memory message), then an empty line and the one copy of the whole file, which stops
// every driver and reports the transfer.
SongToldByName copy_song_told_by_name(Player& p, int entry);

// The existence test and the open of a file by name, through the gate: its handle, or
// none when it is not there or does not open (a directory).
std::optional<uint16_t> open_named_file(Player& p, const FileName& name);
// The same into file_handle; false when it is not there. The file that was open stays
// open (a handler may still hold its handle); program exit closes it.
bool open_into_handle(Player& p, const FileName& name);

}  // namespace tavik
