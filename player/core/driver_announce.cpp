/*
 * Prints which driver a song's data is for, then either the resident line or, through fail, the
 * message that ends the run.
 */
#include "player/core/driver_announce.h"

#include "common/catalogue.h"
#include "player/core/messages.h"

namespace tavik {

std::string display_name_of(int entry) {
  return std::string(catalogue_entry(entry).display_name);
}

void announce_driver(Player& p, std::string_view name, bool resident) {
  // The copy supplies the terminating NUL that %s needs; a string_view need not have one.
  const std::string text(name);
  say(p, Msg::kSequenceData, text.c_str());
  if (!resident) fail(p, Msg::kDriverMissing, text.c_str());
  say(p, Msg::kDriverResident, text.c_str());
}

void announce_and_probe(Player& p, int entry) {
  announce_driver(p, display_name_of(entry), entry_resident(p.machine(), catalogue_entry(entry)));
}

}  // namespace tavik
