// A host file read whole, for tests that compare what the programs wrote or left; a file
// that is not there reads as empty.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tavik::test {

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& p) {
  const std::string text = read_text(p);
  return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace tavik::test
