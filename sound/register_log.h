// The register log: one chip register write per line, `sample port reg value`, with the
// sample index in decimal (at the chip's rate) and reg and value in hexadecimal. A write
// stamped N takes effect from output sample N on; writes of one index apply in order.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace tavik::sound {

struct RegisterWrite {
  uint64_t sample = 0;
  uint8_t port = 0, reg = 0, value = 0;
  bool operator==(const RegisterWrite&) const = default;
};

// Reads a whole log. Blank lines and lines starting with '#' are skipped. Returns an
// English reason naming the line for a malformed one (or a sample index that goes
// backwards), or empty.
std::string parse_register_log(std::istream& in, std::vector<RegisterWrite>& out);

// One line of the log, newline included.
std::string format_register_write(const RegisterWrite& w);

}  // namespace tavik::sound
