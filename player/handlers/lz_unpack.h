// The LZSS decoders as a loading step of the handlers: work blocks, the load of the
// selected data, the buffer service's clear and size check, the decode into the
// destination.
//
// No decode writes past the end of its destination's 64 KB segment: output that would
// wrap the segment is dropped there and the call ends. No decode reads outside its
// loaded block: a damaged stream that runs past the block ends the call.
#pragma once

#include <cstdint>
#include <string_view>

#include "machine/memory/far_ptr.h"
#include "player/core/player_state.h"

namespace tavik {

// A packed form: the decoder's mode (1 to 7), where the ring starts being written, where
// the stream starts in the loaded data, and where the unpacked size is stored in it.
struct PackedForm {
  int mode;
  uint16_t ring_start;
  uint16_t data_start;
  uint16_t size_position;
};

// The packed forms of the games' files, by what they pack.
namespace packed {
inline constexpr PackedForm kDiskCatalogue = {1, 0x0001, 6, 0};
inline constexpr PackedForm kSize0Stream4 = {2, 0x0FEE, 4, 0};  // PMD, MS and MMDR v1.1 songs
inline constexpr PackedForm kLz1a = {3, 0x0FEE, 7, 3};          // PMD songs and .pps samples
inline constexpr PackedForm kSlz1 = {3, 0x0FEE, 8, 4};          // FMP3 songs
inline constexpr PackedForm kNaxSong = {3, 0x0FEE, 10, 6};
inline constexpr PackedForm kElz0 = {4, 0x0001, 8, 4};         // PMD and MMD songs
inline constexpr PackedForm kDiskLibrary = {4, 0x0001, 4, 0};  // entries of a disk library
inline constexpr PackedForm kFmp3Lz5 = {5, 0x0FEE, 4, 0};
inline constexpr PackedForm kMusEntry = {6, 0x0FEE, 4, 0};  // MUS archive entries
inline constexpr PackedForm kBankSong = {7, 0x0FEE, 0, 0};  // songs of PMD and MMD banks
}  // namespace packed

// Mode 1..7 (other modes do nothing). Loads the selected data (data_offset, the low 16
// bits of data_length) itself: mode 1 with read_file_at (the file stays open, nothing
// is printed), the others with transfer_to_driver named by selected_name.
void lz_unpack(Player& p, const PackedForm& form, FarPtr destination);
// Prints an empty line, loads with transfer_to_driver under the given name, unpacks.
void lz_unpack_stream(Player& p, uint16_t data_start, FarPtr destination,
                      std::string_view name_cp932);

}  // namespace tavik
