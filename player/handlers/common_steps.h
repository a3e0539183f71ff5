// The loading steps that all handlers share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "machine/far_ptr.h"
#include "player/player_state.h"

namespace tavik {

// A peek at or past the end of the file yields this; no byte test accepts it.
inline constexpr int kNoByte = -1;

// Seeks to pos from the start of the file and reads one byte (0..255), or kNoByte.
int peek_file_byte(Player& p, int handle, uint32_t pos);
// Seeks and reads the low 16 bits of length bytes into dst; the count is not reported.
void read_file_at(Player& p, int handle, uint32_t pos, uint32_t length, FarPtr dst);
// Returns the number of bytes actually read (read_file_at ignores it).
uint16_t read_file_at_counted(Player& p, int handle, uint32_t pos, uint32_t length, FarPtr dst);
// The common copy: size test when dst is the taviksp buffer's start, stop all drivers,
// seek and read, close the file, report the bytes read in yellow.
void transfer_to_driver(Player& p, int handle, uint32_t pos, uint32_t length, FarPtr dst,
                        std::string_view name_cp932);
// How many bytes a copy may write into a driver's buffer that comes with no size: up to
// the end of the memory block that holds it (as DOS's arena records it), so that a song
// larger than the driver's memory cannot run over its neighbours; elsewhere up to the end
// of its 64 KB segment.
uint16_t driver_buffer_room(const Player& p, FarPtr buffer);
// A zero-filled far block from the DOS arena (also above 64 KB); red message, exit 9.
FarPtr far_alloc_or_die(Player& p, uint32_t bytes);
void far_release(Player& p, FarPtr block);
FarPtr near_alloc_or_die(Player& p, uint16_t bytes);
// Releases p.st.work_block, which then holds no block.
void release_work_block(Player& p);
// Green range message and exit 5 when n lies outside low..high.
void check_song_range(Player& p, uint16_t n, uint16_t low, uint16_t high);

// Whether the open file holds exactly these bytes from pos on; a peek past its end never
// matches.
bool file_bytes_are(Player& p, uint32_t pos, std::span<const uint8_t> expected);
bool file_bytes_are(Player& p, uint32_t pos, std::initializer_list<uint8_t> expected);
// `length` bytes of the open file from `pos`, read through a work block of its own with
// read_file_at; bytes past the end of the file read as zero.
std::vector<uint8_t> read_file_record(Player& p, uint32_t pos, uint16_t length);
// A little-endian number inside such a record; bytes past the record's end read as zero.
uint16_t record_word(std::span<const uint8_t> record, size_t at);
uint32_t record_dword(std::span<const uint8_t> record, size_t at);
// A text field of a record: its bytes from `at` up to the first NUL, at most `width`,
// never past the record's end.
std::string record_text(std::span<const uint8_t> record, size_t at, size_t width);

// A driver's display name from its catalogue entry, as the messages print it.
std::string display_name_of(int entry);
// "<name> のシーケンスデータを確認しました", then the outcome of the probe: the resident
// line, or the not-resident message and exit 2.
void announce_driver(Player& p, std::string_view name, bool resident);
// The same for one catalogue entry, under its display name.
void announce_and_probe(Player& p, int entry);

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
// The existence test and the open of a file by name, through the gate: its handle, or
// none when it is not there or does not open (a directory).
std::optional<uint16_t> open_named_file(Player& p, const FileName& name);
// The same into file_handle; false when it is not there. The file that was open stays
// open (a handler may still hold its handle); program exit closes it.
bool open_into_handle(Player& p, const FileName& name);

// Closes the current file handle if open.
void close_song_file(Player& p);

// The decimal value rule of the command line: blanks, one sign, digits; 16 bits.
int16_t parse_number16(std::string_view text);

}  // namespace tavik
