// Genuine DOS programs: a .COM or .EXE file from the host, loaded and run in the machine
// as DOS's loader does it (environment with the program's path, PSP, relocations, stack,
// the System File Table entry for the loaded file), with its output going to a console
// and its end through DOS. One that stays resident becomes a resident of the machine, as
// a stand-in is: its record names it by its file's name, with the vectors it took.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "machine/memory/far_ptr.h"

namespace tavik {

class Machine;

// The MZ header of an .EXE file, as the loader reads it.
struct ExeHeader {
  uint16_t last_page_bytes = 0;  // bytes used in the last 512-byte page, 0 for all
  uint16_t pages = 0;
  uint16_t relocations = 0;
  uint16_t header_paragraphs = 0;
  uint16_t min_extra = 0;  // paragraphs the program needs beyond its image
  uint16_t max_extra = 0;
  uint16_t ss = 0, sp = 0, ip = 0, cs = 0;  // ss and cs relative to the image's start
  uint16_t relocation_table = 0;

  static constexpr size_t kBytes = 0x1C;
  // Parses the header of a file that begins with "MZ" (or "ZM"); nullopt if too short.
  static std::optional<ExeHeader> parse(std::span<const uint8_t> file);
  // Where the load module lies in the file: [start, start + size), within the file.
  uint32_t image_start() const { return uint32_t{header_paragraphs} * 16; }
  uint32_t image_size(size_t file_size) const;
};

struct GenuineResult {
  int code = 0;
  bool resident = false;
  std::string name;     // the record's name when it stayed resident ("PMD.COM")
  std::string console;  // what it printed, CP932
};

// The name a program file has as a resident and in DOS's tables: its file name, upper-cased.
std::string genuine_name(const std::string& host_path);
// The key of the genuine resident that NAME names (any letter case), if one does.
std::optional<std::string> find_genuine(const Machine& m, const std::string& name);

// Loads the file at `host_path` and runs it with the arguments (CP932, args[0] unused).
// Throws HostError when the file is no program or does not fit, GuestFault when its code
// faults.
GenuineResult run_genuine_program(Machine& m, const std::string& host_path,
                                  const std::vector<std::string>& args_cp932);

// Ends a genuine resident: its vectors back where they pointed before it took them (where
// they still point into its memory), its memory freed. The devices stay as it left them, as
// when a program is removed on the real computer. Returns an English error line, or empty.
std::string unload_genuine(Machine& m, const std::string& key);

}  // namespace tavik
