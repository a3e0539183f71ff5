/*
 * Picks the ROM's path from the environment, then reads the whole file and hands it over only when
 * its size is right. Empty variables count as unset.
 */
#include "sound/rhythm_rom.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "sound/rhythm.h"

namespace tavik::sound {

std::optional<std::filesystem::path> rhythm_rom_path() {
  // A named file is returned without a check that it exists; a wrong name shows up as a read
  // error.
  if (const char* named = std::getenv("TAVIK_RHYTHM_ROM"); named && *named) return named;
  std::filesystem::path data;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
    data = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home)
    data = std::filesystem::path(home) / ".local" / "share";
  else
    return std::nullopt;
  std::filesystem::path file = data / "tavik" / "ym2608_adpcm_rom.bin";
  std::error_code ec;
  // With ec given, a failed lookup yields false and no exception.
  if (!std::filesystem::exists(file, ec)) return std::nullopt;
  return file;
}

std::string read_rhythm_rom(const std::filesystem::path& path, std::vector<uint8_t>& rom) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return "cannot read " + path.string() + ": " + std::strerror(errno);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad()) return "cannot read " + path.string() + ": " + std::strerror(errno);
  if (bytes.size() != kRhythmRomBytes)
    return path.string() + " is not a rhythm ROM: it holds " + std::to_string(bytes.size()) +
           " bytes, not 8192";
  // Reached only after the checks, so a failed read leaves the caller's rom unchanged.
  rom = std::move(bytes);
  return {};
}

}  // namespace tavik::sound
