// The driver catalogue: for each known driver its display name, vector, probe place,
// signature and its stop and fade commands, as one table walked in order.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "common/gateway.h"

namespace tavik {

// One call_driver step of a command, optionally storing BX or DX first.
struct DriverStep {
  uint8_t ah = 0, al = 0;
  bool store_bx = false;
  uint16_t bx = 0;
  bool store_dx = false;
  uint16_t dx = 0;
};

enum class CommandKind { kSteps, kMmdrStop };

struct DriverCommand {
  CommandKind kind = CommandKind::kSteps;
  std::span<const DriverStep> steps;
};

struct ProbePlace {
  int16_t offset = 0;
  bool relative = false;
};

struct DriverEntry {
  int number;                     // 1..29
  std::string_view display_name;  // CP932; for MMDR/FMP the handler chooses its own text
  uint8_t int_no;
  ProbePlace place;
  std::string_view signature;  // raw bytes (CP932 for the texts)
  ProbePlace alt_place;        // tried when place fails (MBMUS only)
  bool has_alt_place = false;
  DriverCommand stop;
  DriverCommand fade;
};

std::span<const DriverEntry> driver_catalogue();
// 1..29; any other number is a programming error (std::out_of_range).
const DriverEntry& catalogue_entry(int number);

// Probes an entry (its alternative place too).
bool entry_resident(const Machine& m, const DriverEntry& e);
void run_command(DriverAccess& d, const DriverEntry& e, const DriverCommand& c);

// Probes entry `number` (1..29) and, when it matches, sends its stop command; true if sent.
bool run_stop_if_resident(DriverAccess& d, int number);

void stop_all_drivers(DriverAccess& d);
// Sends every resident driver its fade command; the caller then ends with code 0.
void fade_all_drivers_no_exit(DriverAccess& d);

}  // namespace tavik
