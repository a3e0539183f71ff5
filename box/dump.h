// Writing what `tavikbox dump NAME FILE` takes from a driver: FILE "-" is standard output;
// any other FILE is written whole or not at all (box/output_file.h), an existing file only
// replaced with --force, and the saved machine itself never.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>

namespace tavik {

struct DumpWrite {
  bool force = false;
  std::string machine_path;  // never replaced
};

// Returns an English line saying why nothing was written, or empty when it was. FILE "-"
// goes to `out`.
std::string write_dump(std::span<const uint8_t> bytes, const std::string& file,
                       const DumpWrite& how, std::ostream& out);

}  // namespace tavik
