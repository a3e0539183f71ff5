// Songs for EMI.COM, a song with five tone files: chain row 52.
#pragma once

#include <cstdint>

#include "player/core/player_state.h"

namespace tavik {

// Row 52: an EMI song in the taviksp buffer, with its five tone files.
bool recognise_emi_song(Player& p);
[[noreturn]] void load_emi_song(Player& p);

// EMI.COM's tone files, loaded whole (up to their area) at these offsets from the tone
// base that the driver returns. The song needs the tone areas' room in the taviksp buffer.
struct EmiToneFile {
  const char* name;
  uint16_t offset;  // from the tone base
  uint16_t area;    // room up to the next area (the last one: up to kEmiToneRoom)
};
inline constexpr EmiToneFile kEmiToneFiles[] = {
    {"cm_neiro.dat", 0, 8192},   {"cm_se.dat", 8192, 1024},   {"cm_lfo.dat", 9216, 1024},
    {"cm_viv.dat", 10240, 1024}, {"cm_env.dat", 11264, 2302},
};
inline constexpr uint32_t kEmiToneRoom = 13566;

}  // namespace tavik
