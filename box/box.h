// tavikbox, the host tool that manages the saved machine: makes stand-in drivers resident
// and removes them, shows what is resident and what the last run called, writes what a
// driver holds to a file, shows the memory map, and resets the machine.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "machine/kernel/machine.h"
#include "residents/standin.h"

namespace tavik {

// Exit codes: 0 done, 1 refused (unknown name, taken vector, bad option value, not
// resident, nothing to dump), 2 usage error, 125 host-level failure (the saved machine).
inline constexpr int kBoxRefused = 1;
inline constexpr int kBoxUsage = 2;

int tavikbox_main(int argc, char** argv, std::ostream& out, std::ostream& err);

// The taviksp buffer, found through its INT 78h service, when taviksp is resident.
struct TavikspBuffer {
  uint16_t segment = 0;
  uint32_t bytes = 0;
};
std::optional<TavikspBuffer> taviksp_buffer(Machine& m);

// What the commands show, for a machine in memory.
nlohmann::ordered_json status_json(Machine& m);
std::string status_text(Machine& m);
nlohmann::ordered_json calls_json(const Machine& m);
std::string calls_text(const Machine& m);
std::string mem_text(Machine& m);
// The list of stand-ins with their options that `tavikbox load --help` shows.
std::string standin_listing();
// One stand-in's lines of that list: its name, description and options.
std::string standin_entry(const StandinDef& def);

}  // namespace tavik
