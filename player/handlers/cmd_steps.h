// Steps that the handlers of rows 50 to 55 share.
#pragma once

// Their driver lines come from announce_and_probe and display_name_of, in common_steps.h.
#include "player/handlers/common_steps.h"

namespace tavik {

// Catalogue entries of the drivers these rows serve.
inline constexpr int kCatalogueTrpschrn = 5;
inline constexpr int kCatalogueMdrv98 = 8;
inline constexpr int kCatalogueCmd = 11;
inline constexpr int kCatalogueNaru = 20;
inline constexpr int kCatalogueSari = 21;
inline constexpr int kCatalogueEmi = 23;

}  // namespace tavik
