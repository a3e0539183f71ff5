// Steps that the handlers of rows 50 to 55 share.
#pragma once

#include <string>

#include "common/catalogue.h"
#include "player/front/messages.h"
#include "player/player_state.h"

namespace tavik {

// Catalogue entries of the drivers these rows serve.
inline constexpr int kCatalogueTrpschrn = 5;
inline constexpr int kCatalogueMdrv98 = 8;
inline constexpr int kCatalogueCmd = 11;
inline constexpr int kCatalogueNaru = 20;
inline constexpr int kCatalogueSari = 21;
inline constexpr int kCatalogueEmi = 23;

// The driver's display name as a NUL-terminated text for the messages.
inline std::string display_name_of(int entry) {
  return std::string(catalogue_entry(entry).display_name);
}

// "... のシーケンスデータを確認しました", then the probe: the resident line, or the
// not-resident message and exit 2.
inline void announce_and_probe(Player& p, int entry) {
  const std::string name = display_name_of(entry);
  say(p, Msg::kSequenceData, name.c_str());
  if (!entry_resident(p.machine(), catalogue_entry(entry)))
    fail(p, Msg::kDriverMissing, name.c_str());
  say(p, Msg::kDriverResident, name.c_str());
}

}  // namespace tavik
