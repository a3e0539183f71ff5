// The rhythm unit's ROM is the user's own 8,192-byte dump: named by TAVIK_RHYTHM_ROM, or
// found as $XDG_DATA_HOME/tavik/ym2608_adpcm_rom.bin (~/.local/share when unset).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavik::sound {

// The file the user pointed at, or the default file when it exists; nullopt otherwise.
std::optional<std::filesystem::path> rhythm_rom_path();

// Reads a ROM; an English reason when it cannot be read or is not exactly 8,192 bytes.
std::string read_rhythm_rom(const std::filesystem::path& path, std::vector<uint8_t>& rom);

}  // namespace tavik::sound
