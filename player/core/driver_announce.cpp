/*
 * Names a song's driver in the messages and the report, then ends the run unless that driver is
 * resident.
 */
#include "player/core/driver_announce.h"

#include "common/catalogue.h"
#include "player/core/messages.h"

namespace tavik {

std::string display_name_of(int entry) {
  return std::string(catalogue_entry(entry).display_name);
}

void announce_sequence_data(Player& p, std::string_view name) {
  // A string_view need not end in the zero byte that c_str() guarantees.
  const std::string text(name);
  say(p, Msg::kSequenceData, text.c_str());
  p.report.note_driver(name);
}

void fail_driver_missing(Player& p, std::string_view name) {
  const std::string text(name);
  // Must come before fail(), which does not return.
  p.report.note_driver(name);
  fail(p, Msg::kDriverMissing, text.c_str());
}

void announce_driver(Player& p, std::string_view name, bool resident) {
  announce_sequence_data(p, name);
  if (!resident) fail_driver_missing(p, name);
  say(p, Msg::kDriverResident, std::string(name).c_str());
}

void announce_and_probe(Player& p, int entry) {
  // The probe is an argument, so it runs before the first message.
  announce_driver(p, display_name_of(entry), entry_resident(p.machine(), catalogue_entry(entry)));
}

}  // namespace tavik
