// Songs for HMM.COM (INT 62h): chain row 32.
#pragma once

#include "player/core/player_state.h"

namespace tavik {

// Row 32: ".hmm" in the name and 01h FEh four and three bytes before the data's end.
bool recognise_hmm_song(Player& p);
[[noreturn]] void load_hmm_song(Player& p);

}  // namespace tavik
