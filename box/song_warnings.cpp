#include "box/song_warnings.h"

#include <array>
#include <bit>
#include <memory>
#include <optional>

#include "box/rip_engine.h"
#include "box/song_length.h"
#include "common/catalogue.h"
#include "machine/dos/host_files.h"
#include "machine/text/readable_text.h"
#include "player/handlers/pmd.h"

namespace tavik {

namespace {

namespace fs = std::filesystem;

// The head of a PMD song in the driver's buffer: the version byte, then word pointers
// counted from the byte after it, the first eleven to the parts FM 1-6, SSG 1-3, ADPCM and
// rhythm. The first part follows the pointers, 0018h or, with the voice-data pointer,
// 001Ah. A part that is only its end byte plays nothing.
struct PmdSongHead {
  static constexpr uint16_t kPointers = 1;
  static constexpr std::array<uint16_t, 2> kFirstParts = {0x0018, 0x001A};
  static constexpr std::array<SongParts, 11> kPartUnits = {
      kPartFm1To3, kPartFm1To3, kPartFm1To3, kPartFm4To6, kPartFm4To6, kPartFm4To6,
      kPartSsg,    kPartSsg,    kPartSsg,    kPartAdpcm,  kPartRhythm};
  static constexpr uint8_t kPartEnd = 0x80;
};

// The parts the PMD song in the driver's buffer uses; none when it holds no song.
std::optional<SongParts> pmd_song_parts(Machine& m) {
  Regs r;
  r.ax = uint16_t{kPmdSongBuffer} << 8;
  m.interrupt(kPmdInt, r);
  const FarPtr base = FarPtr(r.ds, r.dx) + PmdSongHead::kPointers;
  const uint16_t first = m.mem.read16(base);
  if (first != PmdSongHead::kFirstParts[0] && first != PmdSongHead::kFirstParts[1])
    return std::nullopt;
  SongParts used = 0;
  for (size_t i = 0; i < PmdSongHead::kPartUnits.size(); ++i) {
    const uint16_t part = m.mem.read16(base + static_cast<uint16_t>(2 * i));
    if (part < first) return std::nullopt;
    if (m.mem.read8(base + part) != PmdSongHead::kPartEnd) used |= PmdSongHead::kPartUnits[i];
  }
  return used;
}

// "FM 4-6, rhythm and ADPCM", in the order the units are listed.
std::string parts_text(SongParts parts) {
  struct Named {
    SongParts part;
    const char* name;
  };
  constexpr Named kNames[] = {{kPartFm1To3, "FM 1-3"},
                              {kPartFm4To6, "FM 4-6"},
                              {kPartSsg, "SSG"},
                              {kPartRhythm, "rhythm"},
                              {kPartAdpcm, "ADPCM"}};
  std::vector<const char*> names;
  for (const Named& n : kNames)
    if ((parts & n.part) != 0) names.push_back(n.name);
  std::string out;
  for (size_t i = 0; i < names.size(); ++i)
    out += std::string(i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return out;
}

std::string unplayed_parts(Machine& m, const ResidentBuild& resident) {
  if (resident.build == nullptr || resident.entry->song_layout != SongLayout::kPmd) return "";
  const std::optional<SongParts> used = pmd_song_parts(m);
  if (!used) return "";
  const SongParts lost = *used & static_cast<SongParts>(~resident.build->plays);
  if (lost == 0) return "";
  const DriverBuild& b = *resident.build;
  const std::string name = readable_line(
      m.mem.read_cstring(probe_place(m, resident.entry->int_no, b.place.offset, b.place.relative),
                         static_cast<uint32_t>(kPmdTextMax)));
  return "the resident driver " + name + " is the build for " + std::string(b.board) +
         ", which plays " + parts_text(b.plays) + " only: this song's " + parts_text(lost) +
         (std::popcount(lost) == 1 ? " part is" : " parts are") + " not heard";
}

// Whether the player, working in `dir`, finds the sample file named `name` there.
bool sample_file_in(Machine& m, const fs::path& dir, const std::string& name) {
  if (!plain_dos_name(name)) return false;
  HostFiles& before = m.dos.host_files();
  HostFilesInDirectory in_dir(before, dir.string());
  m.dos.set_host_files(in_dir);
  const std::optional<std::string> path = m.dos.host_path(name);
  const std::optional<HostEntry> entry = path ? in_dir.stat(*path) : std::nullopt;
  m.dos.set_host_files(before);
  return entry && entry->regular;
}

// One line for each sample file the song names that is not heard for want of the file or
// of its driver. The player loads the PPS file when a PPS driver works with PMD (and fails
// when the file is missing, so no render follows); the PPZ and PCM files only when present.
std::vector<std::string> unheard_samples(Machine& m, const ResidentBuild& resident,
                                         const fs::path& song_dir) {
  std::vector<std::string> lines;
  if (resident.entry == nullptr || resident.entry->song_layout != SongLayout::kPmd) return lines;
  Regs state;
  state.ax = uint16_t{kPmdPpsState} << 8;
  m.interrupt(kPmdInt, state);
  const bool pps_driver = (state.ax & 0xFF) == 0x01;
  const bool adpcm_played = resident.build == nullptr || (resident.build->plays & kPartAdpcm) != 0;
  for (const SampleNamed& s : pmd_samples_named(m)) {
    const bool pps = s.kind == "PPS";
    // A build without the ADPCM unit is already said not to play the PCM part.
    if ((pps && pps_driver) || (s.kind == "PCM" && !adpcm_played)) continue;
    const bool missing = !song_dir.empty() && !sample_file_in(m, song_dir, s.lookup);
    if (!pps && !missing) continue;
    std::string line = "the song names the sample file " + readable_line(s.name) + " (" + s.kind +
                       (s.lookup != s.name ? ", read from " + readable_line(s.lookup) : "") +
                       "), but ";
    if (missing) line += "it is not in the song's directory";
    if (pps) {
      line += std::string(missing ? " and " : "") + "no PPS driver (" +
              std::string(kPpsDriverName) + ") is resident";
      if (!missing) line += ": its samples are not heard";
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

std::vector<std::string> song_warnings(const Machine& original, const fs::path& song_dir) {
  std::vector<std::string> lines;
  if (resident_build(original).entry == nullptr) return lines;
  // The driver is asked on a copy, so that the render's machine is not touched.
  const std::unique_ptr<Machine> copy = copy_machine(original);
  Machine& m = *copy;
  const ResidentBuild resident = resident_build(m);
  if (std::string parts = unplayed_parts(m, resident); !parts.empty())
    lines.push_back(std::move(parts));
  for (std::string& s : unheard_samples(m, resident, song_dir)) lines.push_back(std::move(s));
  return lines;
}

}  // namespace tavik
