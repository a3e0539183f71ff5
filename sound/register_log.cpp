/*
 * Converts between log text and RegisterWrite records. The parser cuts each line into fields,
 * checks each number in full and stops at the first bad line; writes accepted before it stay in
 * out.
 */
#include "sound/register_log.h"

#include <charconv>
#include <cstdio>
#include <istream>
#include <string_view>

namespace tavik::sound {

namespace {

// The next space-separated field of `line`, advancing it.
std::string_view next_field(std::string_view& line) {
  // Carriage return counts as a separator, so lines ending in CR LF parse; an empty result means
  // no field is left.
  size_t start = line.find_first_not_of(" \t\r");
  if (start == std::string_view::npos) {
    line = {};
    return {};
  }
  line.remove_prefix(start);
  size_t end = line.find_first_of(" \t\r");
  std::string_view field = line.substr(0, end);
  line.remove_prefix(end == std::string_view::npos ? line.size() : end);
  return field;
}

template <typename T>
bool parse_number(std::string_view field, int base, T max, T& out) {
  // std::from_chars takes no 0x prefix, so it is removed here; a bare 0x keeps its x and fails the
  // full-length check below.
  if (base == 16 && field.size() > 2 && field[0] == '0' && (field[1] == 'x' || field[1] == 'X'))
    field.remove_prefix(2);
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v, base);
  if (field.empty() || ec != std::errc() || end != field.data() + field.size() || v > max)
    return false;
  out = static_cast<T>(v);
  return true;
}

}  // namespace

std::string parse_register_log(std::istream& in, std::vector<RegisterWrite>& out) {
  std::string text;
  uint64_t number = 0;
  while (std::getline(in, text)) {
    ++number;
    std::string_view line = text;
    std::string_view first = next_field(line);
    if (first.empty() || first[0] == '#') continue;
    RegisterWrite w;
    std::string_view port = next_field(line), reg = next_field(line), value = next_field(line);
    if (!parse_number<uint64_t>(first, 10, UINT64_MAX / 2, w.sample) ||
        !parse_number<uint8_t>(port, 10, 1, w.port) ||
        !parse_number<uint8_t>(reg, 16, 0xFF, w.reg) ||
        !parse_number<uint8_t>(value, 16, 0xFF, w.value) || !next_field(line).empty())
      return "line " + std::to_string(number) +
             ": expected 'sample port reg value' (port 0 or 1, reg and value in hexadecimal)";
    // Equal indexes pass, and if out already holds writes the new log must not start before the
    // last of them.
    if (!out.empty() && w.sample < out.back().sample)
      return "line " + std::to_string(number) + ": the sample index goes backwards";
    out.push_back(w);
  }
  return {};
}

std::string format_register_write(const RegisterWrite& w) {
  // The longest line is 31 characters: 20 digits of sample, 3 of port, 2 each of reg and value, 3
  // spaces and the newline.
  char b[48];
  std::snprintf(b, sizeof b, "%llu %u %02x %02x\n", static_cast<unsigned long long>(w.sample),
                w.port, w.reg, w.value);
  return b;
}

}  // namespace tavik::sound
