// Reads of the open file shared by the MMD rows: byte tests, spans read through a work
// block, and little-endian fields and names taken from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "player/core/player_state.h"

namespace tavik::mmd {

// The file bytes from pos are the expected ones (a peek past the end matches nothing).
bool bytes_at(Player& p, uint32_t pos, std::initializer_list<uint8_t> expected);
// `length` bytes of the open file from pos, read in one read through a work block;
// bytes past the end of the file read as zero.
std::vector<uint8_t> read_span(Player& p, uint32_t pos, uint16_t length);

// The opening of the rows that unpack a song into MMD.COM themselves (33 and 36): the
// current file name as selected_name, the newest-version probe, an empty line.
void open_mmd_song(Player& p);

// Whether `length` bytes from pos lie wholly inside the first `end` bytes of the file.
bool lies_within(uint32_t pos, uint32_t length, uint32_t end);
// A directory record that lies outside the data names no entry: the not-supported message
// for the archive itself (the current file name), exit 1.
[[noreturn]] void refuse_archive(Player& p);

// Fields of a host copy; bytes outside it read as zero.
uint8_t byte_at(std::span<const uint8_t> b, size_t at);
uint16_t word_at(std::span<const uint8_t> b, size_t at);
uint32_t dword_at(std::span<const uint8_t> b, size_t at);
// The text from `at` up to its first NUL, at most `max` bytes.
std::string text_at(std::span<const uint8_t> b, size_t at, size_t max);

}  // namespace tavik::mmd
