// The data codecs' glue to the machine: the additive descrambler, the bit-stream tree
// decoder, and the scanners that split song banks. They fetch their input from the open
// game file (the selected data of PlayerState) and write straight into a destination in
// machine memory. The LZSS decoders over spans are in codec_core.h; the handlers' step
// that loads and unpacks with them is lz_unpack.h.
//
// No decoder writes past the end of its destination's 64 KB segment: output that would
// wrap the segment is dropped there and the call ends. No decoder reads outside its
// loaded block: a damaged stream that runs past the block ends the call.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "machine/memory/far_ptr.h"
#include "machine/memory/memory.h"
#include "player/core/player_state.h"

namespace tavik {

// The 13 addends of the additive scramble. NOT confirmed against game files: the
// games' true key drops in here, and every test and fixture takes it from this table.
inline constexpr std::array<uint8_t, 13> kDescrambleKey = {0x55, 0x5A, 0xA3, 0xAA, 0xA6, 0x46, 0x81,
                                                           0xAA, 0x2A, 0xA5, 0x90, 0xA3, 0x61};

// Adds the key in cycles of 13 bytes; ceil(length / 13) * 13 bytes change. The block
// needs 12 bytes of room after the length; bytes that would lie past the end of the
// block's segment are left alone rather than wrapping to its start.
void descramble_bytes(Memory& mem, uint16_t length, FarPtr block);

// Reads the code tree from tree_file, then decodes count bytes to aux_seg:aux_off, which
// ends just past the last byte written; tree_file is left just after the last byte whose
// bits were used. A tree of more than 255 internal nodes decodes nothing.
void tree_decode(Player& p, uint32_t count);

// The number of markers 88h EAh 90h 46h in the file (0 for 65,536 bytes or more).
uint16_t count_marker(Player& p);
// Sets data_offset and data_length to song n of a bank whose songs start with the
// signature (3 or 4 bytes). The bank holds at most 46 songs: starts past the 46th are
// not songs of their own, and the 46th song ends where the 47th start is.
void split_by_signature(Player& p, std::span<const uint8_t> signature, uint16_t n);

}  // namespace tavik
