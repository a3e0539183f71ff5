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

#include "machine/far_ptr.h"
#include "player/core/player_state.h"

namespace tavik {

// Mode 1..7 (other modes do nothing). Loads the selected data (data_offset, the low 16
// bits of data_length) itself: mode 1 with read_file_at (the file stays open, nothing
// is printed), the others with transfer_to_driver named by selected_name.
void lz_unpack(Player& p, int mode, uint16_t ring_start, uint16_t data_start,
               uint16_t size_position, FarPtr destination);
// Prints an empty line, loads with transfer_to_driver under the given name, unpacks.
void lz_unpack_stream(Player& p, uint16_t data_start, FarPtr destination,
                      std::string_view name_cp932);

}  // namespace tavik
