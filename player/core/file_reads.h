// Reads of the open game file as the player makes them: through DOS into machine memory,
// one byte peeked, or a record copied out to the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "machine/memory/far_ptr.h"
#include "player/core/player_state.h"

namespace tavik {

// A peek at or past the end of the file yields this; no byte test accepts it.
inline constexpr int kNoByte = -1;

// Seeks to pos from the start of the file and reads one byte (0..255), or kNoByte.
int peek_file_byte(Player& p, int handle, uint32_t pos);
// Seeks and reads the low 16 bits of length bytes into dst; the count is not reported.
void read_file_at(Player& p, int handle, uint32_t pos, uint32_t length, FarPtr dst);
// Returns the number of bytes actually read (read_file_at ignores it).
uint16_t read_file_at_counted(Player& p, int handle, uint32_t pos, uint32_t length, FarPtr dst);

// Whether the open file holds exactly these bytes from pos on; a peek past its end never
// matches.
bool file_bytes_are(Player& p, uint32_t pos, std::span<const uint8_t> expected);
bool file_bytes_are(Player& p, uint32_t pos, std::initializer_list<uint8_t> expected);
// `length` bytes of the open file from `pos`, read through a work block of its own (in
// pieces of at most 32 KB); bytes past the end of the file read as zero. Its fields are
// read with a ByteReader (machine/byte_reader.h).
std::vector<uint8_t> read_file_record(Player& p, uint32_t pos, uint32_t length);

// Closes the current file handle if open.
void close_song_file(Player& p);

}  // namespace tavik
