// The loading steps that all handlers share.
#pragma once

#include <cstdint>
#include <string_view>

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
// A zero-filled far block from the DOS arena (also above 64 KB); red message, exit 9.
FarPtr far_alloc_or_die(Player& p, uint32_t bytes);
void far_release(Player& p, FarPtr block);
FarPtr near_alloc_or_die(Player& p, uint16_t bytes);
// Green range message and exit 5 when n lies outside low..high.
void check_song_range(Player& p, uint16_t n, uint16_t low, uint16_t high);

// Name tests: case-sensitive substring tests on the current file name.
bool name_has(const Player& p, std::string_view text);

// Closes the current file handle if open.
void close_song_file(Player& p);
// Opens a companion file by plain name into file_handle; false if it is not there.
bool open_into_handle(Player& p, std::string_view name_cp932);

// The decimal value rule of the command line: blanks, one sign, digits; 16 bits.
int16_t parse_number16(std::string_view text);

}  // namespace tavik
