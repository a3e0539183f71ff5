#include "player/core/player_report.h"

#include <algorithm>

#include "player/core/messages.h"

namespace tavik {

bool PlayerReport::said(Msg kind) const {
  return std::any_of(messages.begin(), messages.end(),
                     [&](const Said& s) { return s.kind == kind; });
}

const PlayerReport::Said* PlayerReport::last_message() const {
  return messages.empty() ? nullptr : &messages.back();
}

}  // namespace tavik
