#include "common/catalogue.h"

#include <array>
#include <stdexcept>
#include <string>

namespace tavik {

namespace {

constexpr ProbePlace abs_at(int16_t offset) {
  return ProbePlace{offset, false};
}
constexpr ProbePlace rel_at(int16_t offset) {
  return ProbePlace{offset, true};
}

// Commands, one array per distinct sequence of calls. A step that stores BX or DX leaves
// the value in DriverRegs for every later call, which later entries of a walk rely on.
constexpr DriverStep k01_00[] = {{.ah = 0x01, .al = 0x00}};
constexpr DriverStep k02_05[] = {{.ah = 0x02, .al = 0x05}};
constexpr DriverStep k01_00_0f_00[] = {{.ah = 0x01, .al = 0x00}, {.ah = 0x0F, .al = 0x00}};
constexpr DriverStep k02_01[] = {{.ah = 0x02, .al = 0x01}};
constexpr DriverStep k02_18[] = {{.ah = 0x02, .al = 0x18}};
constexpr DriverStep k_trpschrn_stop[] = {
    {.ah = 0x00, .al = 0x00, .store_bx = true, .bx = 0x0003, .store_dx = true, .dx = 0x0003}};
constexpr DriverStep k_trpschrn_fade[] = {
    {.ah = 0x00, .al = 0x00, .store_bx = true, .bx = 0x0003, .store_dx = true, .dx = 0x0001}};
constexpr DriverStep k00_02[] = {{.ah = 0x00, .al = 0x02}};
constexpr DriverStep k_play5_fade[] = {{.ah = 0x00, .al = 0x03, .store_bx = true, .bx = 0x00AE}};
constexpr DriverStep k03_00[] = {{.ah = 0x03, .al = 0x00}};
constexpr DriverStep k02_00[] = {{.ah = 0x02, .al = 0x00}};
constexpr DriverStep k04_0c[] = {{.ah = 0x04, .al = 0x0C}};
constexpr DriverStep k00_00[] = {{.ah = 0x00, .al = 0x00}};
constexpr DriverStep k00_01[] = {{.ah = 0x00, .al = 0x01}};
constexpr DriverStep k04_1e[] = {{.ah = 0x04, .al = 0x1E}};
constexpr DriverStep k04_00[] = {{.ah = 0x04, .al = 0x00}};
constexpr DriverStep k12_09[] = {{.ah = 0x12, .al = 0x09}};
constexpr DriverStep k05_00[] = {{.ah = 0x05, .al = 0x00}};
constexpr DriverStep k06_10[] = {{.ah = 0x06, .al = 0x10}};
constexpr DriverStep k_mmdr_fade[] = {{.ah = 0x00, .al = 0x06, .store_dx = true, .dx = 0x0010}};
constexpr DriverStep k10_08[] = {{.ah = 0x10, .al = 0x08}};
constexpr DriverStep k06_01[] = {{.ah = 0x06, .al = 0x01}};
constexpr DriverStep k08_05[] = {{.ah = 0x08, .al = 0x05}};

// PMD's builds by their name text at 0081h. The one for YM2203 boards, "PMD ver.", drives
// the chip's first port only and never keys the rhythm unit, so a song's FM 4-6, rhythm
// and ADPCM parts are not heard; any other build ("PMD86 ver.", ...) is taken to play them.
constexpr DriverBuild kPmdBuilds[] = {{.place = abs_at(0x0081),
                                       .mark = "PMD ver.",
                                       .board = "YM2203 boards",
                                       .plays = kPartFm1To3 | kPartSsg}};

constexpr DriverCommand steps(std::span<const DriverStep> s) {
  return DriverCommand{CommandKind::kSteps, s};
}
constexpr DriverCommand kMmdrStopCommand{CommandKind::kMmdrStop, {}};

// The known drivers in walk order. Several rows share a vector and place and differ only
// in the signature; each is probed on its own. Row 26 repeats the place of row 18, so a
// driver there gets both rows' commands.
constexpr DriverEntry kCatalogue[] = {
    {.number = 1,
     .display_name = "PMD.COM",
     .int_no = 0x60,
     .place = abs_at(0x0105),
     .signature = "PMD",
     .stop = steps(k01_00),
     .fade = steps(k02_05),
     .loop_counter = {.present = true, .ah = 0x0A},
     .song_layout = SongLayout::kPmd,
     .builds = kPmdBuilds},
    {.number = 2,
     .display_name = "MMD.COM",
     .int_no = 0x61,
     .place = abs_at(0x0105),
     .signature = "MMD",
     .stop = steps(k01_00),
     .fade = steps(k02_05)},
    {.number = 3,
     .display_name = "FMX.COM",
     .int_no = 0x60,
     .place = rel_at(-3),
     .signature = "FMX",
     .stop = steps(k01_00_0f_00),
     .fade = steps(k02_01)},
    {.number = 4,
     .display_name = "MUSIC.COM(INT70H)",
     .int_no = 0x70,
     .place = rel_at(0),
     .signature = "SQRWV",
     .stop = steps(k01_00),
     .fade = steps(k02_18)},
    {.number = 5,
     .display_name = "TRPSCHRN.COM",
     .int_no = 0xF1,
     .place = rel_at(2),
     .signature = "OPERAHOUSE",
     .stop = steps(k_trpschrn_stop),
     .fade = steps(k_trpschrn_fade)},
    {.number = 6,
     .display_name = "PLAY5.COM",
     .int_no = 0xF2,
     .place = abs_at(0x0102),
     .signature = "PLAY",
     .stop = steps(k00_02),
     .fade = steps(k_play5_fade)},
    {.number = 7,
     .display_name = "PLAY5.COM",
     .int_no = 0xF2,
     .place = abs_at(0x0102),
     .signature = "music",
     .stop = steps(k00_02),
     .fade = steps(k_play5_fade)},
    {.number = 8,
     .display_name = "MDRV98.COM",
     .int_no = 0xF2,
     .place = abs_at(0x0102),
     .signature = "Mdrv2",
     .stop = steps(k03_00),
     .fade = steps(k02_00)},
    {.number = 9,
     .display_name = "FPLAY.COM",
     .int_no = 0x7F,
     .place = rel_at(4),
     .signature = "SQR",
     .stop = steps(k03_00),
     .fade = steps(k04_0c)},
    {.number = 10,
     .display_name = "MUSIC.COM(INT60H)",
     .int_no = 0x60,
     .place = rel_at(-8),
     .signature = "MUSDRV7",
     .stop = steps(k00_00),
     .fade = steps(k00_01)},
    {.number = 11,
     .display_name = "CMD.COM",
     .int_no = 0x60,
     .place = rel_at(2),
     .signature = "KZD",
     .stop = steps(k02_00),
     .fade = steps(k04_1e)},
    {.number = 12,
     .display_name = "BGMDRV.COM",
     .int_no = 0x64,
     .place = abs_at(0x0103),
     .signature = "KIN_BGM",
     .stop = steps(k03_00),
     .fade = steps(k04_00)},
    {.number = 13,
     .display_name = "BGMDRV.COM",
     .int_no = 0x68,
     .place = abs_at(0x0103),
     .signature = "KIN_BGM",
     .stop = steps(k03_00),
     .fade = steps(k04_00)},
    {.number = 14,
     .display_name = "MUSIC.COM(INT68H)",
     .int_no = 0x68,
     .place = rel_at(-16),
     .signature = "MUSIC",
     .stop = steps(k00_02),
     .fade = steps(k00_02)},
    {.number = 15,
     .display_name = "NAX.COM",
     .int_no = 0x60,
     .place = abs_at(0x0106),
     .signature = "\x2E\x16",
     .stop = steps(k02_00),
     .fade = steps(k03_00)},
    {.number = 16,
     .display_name = "NAX.COM",
     .int_no = 0x60,
     .place = abs_at(0x0106),
     .signature = "\x2F\x16",
     .stop = steps(k02_00),
     .fade = steps(k03_00)},
    {.number = 17,
     .display_name = "MINT.COM",
     .int_no = 0x60,
     .place = abs_at(0x0106),
     .signature = "\x80",
     .stop = steps(k02_00),
     .fade = steps(k03_00)},
    {.number = 18,
     .display_name = "FMP2.COM",
     .int_no = 0xD2,
     .place = abs_at(0x0103),
     .signature = "FMP",
     .stop = steps(k00_00),
     .fade = steps(k12_09)},
    {.number = 19,
     .display_name = "FMP3.COM",
     .int_no = 0xD2,
     .place = abs_at(0x010B),
     .signature = "FMP",
     .stop = steps(k00_00),
     .fade = steps(k12_09)},
    // "NARU★彡", "SARI★彡" and "EMI★彡" in CP932: ★ is 81h 9Ah, 彡 is 9Ch 63h.
    {.number = 20,
     .display_name = "NARU.COM",
     .int_no = 0x70,
     .place = rel_at(-9),
     .signature = "NARU\x81\x9A\x9C\x63",
     .stop = steps(k02_00),
     .fade = steps(k03_00)},
    {.number = 21,
     .display_name = "SARI.COM",
     .int_no = 0x70,
     .place = rel_at(-9),
     .signature = "SARI\x81\x9A\x9C\x63",
     .stop = steps(k02_00),
     .fade = steps(k03_00)},
    {.number = 22,
     .display_name = "MS.COM",
     .int_no = 0x7F,
     .place = abs_at(0x0103),
     .signature = "zxp.0",
     .stop = steps(k00_00),
     .fade = steps(k05_00)},
    {.number = 23,
     .display_name = "EMI.COM",
     .int_no = 0x70,
     .place = rel_at(-8),
     .signature = "EMI\x81\x9A\x9C\x63",
     .stop = steps(k05_00),
     .fade = steps(k06_10)},
    // Matches both MMDR versions; the handlers tell "MMD v1.1" from "MMD v1.2" themselves
    // and show "MMDR.COM(v1.1)" or "MMDR.COM(v1.2)".
    {.number = 24,
     .display_name = "MMDR.COM",
     .int_no = 0x7E,
     .place = rel_at(-8),
     .signature = "MMD",
     .stop = kMmdrStopCommand,
     .fade = steps(k_mmdr_fade)},
    // Matches both FMP.COM editions; the handler shows "FMP.COM(Standard)" or "(Extend)".
    {.number = 25,
     .display_name = "FMP.COM",
     .int_no = 0xD2,
     .place = rel_at(2),
     .signature = "FMP",
     .stop = steps(k00_00),
     .fade = steps(k10_08)},
    // A second row for the place of row 18; it has no name of its own.
    {.number = 26,
     .display_name = "",
     .int_no = 0xD2,
     .place = abs_at(0x0103),
     .signature = "FMP",
     .stop = steps(k00_00),
     .fade = steps(k10_08)},
    {.number = 27,
     .display_name = "PLAY6.COM",
     .int_no = 0x60,
     .place = rel_at(2),
     .signature = "PLAY6",
     .stop = steps(k00_00),
     .fade = steps(k06_01)},
    {.number = 28,
     .display_name = "HMM.COM",
     .int_no = 0x62,
     .place = rel_at(-8),
     .signature = "HMM",
     .stop = steps(k02_00),
     .fade = steps(k08_05)},
    // One row with two places: "Pv" two bytes after the entry, or else three.
    {.number = 29,
     .display_name = "MBMUS.COM",
     .int_no = 0x68,
     .place = rel_at(2),
     .signature = "Pv",
     .alt_place = rel_at(3),
     .has_alt_place = true,
     .stop = steps(k03_00),
     .fade = steps(k05_00)},
};

static_assert(std::size(kCatalogue) == 29);

constexpr bool numbered_in_order() {
  for (size_t i = 0; i < std::size(kCatalogue); ++i)
    if (kCatalogue[i].number != static_cast<int>(i + 1)) return false;
  return true;
}
static_assert(numbered_in_order(), "catalogue rows must be numbered 1..29 in walk order");

// MMDR's stop: DX=0 and AL=00h; if the driver did not answer AL=01h, DX=1 and AL=00h
// again; then AL=03h with DX as last stored.
void mmdr_stop(DriverAccess& d, uint8_t int_no) {
  d.regs.input.dx = 0x0000;
  call_driver(d, int_no, 0x00, 0x00);
  if ((d.regs.output.ax & 0xFF) != 0x01) {
    d.regs.input.dx = 0x0001;
    call_driver(d, int_no, 0x00, 0x00);
  }
  call_driver(d, int_no, 0x00, 0x03);
}

}  // namespace

std::span<const DriverEntry> driver_catalogue() {
  return kCatalogue;
}

const DriverEntry& catalogue_entry(int number) {
  if (number < 1 || number > static_cast<int>(std::size(kCatalogue)))
    throw std::out_of_range("no driver catalogue entry " + std::to_string(number));
  return kCatalogue[number - 1];
}

bool entry_resident(const Machine& m, const DriverEntry& e) {
  if (probe_resident(m, e.int_no, e.place.offset, e.place.relative, e.signature) == 0) return true;
  return e.has_alt_place &&
         probe_resident(m, e.int_no, e.alt_place.offset, e.alt_place.relative, e.signature) == 0;
}

const DriverEntry* resident_loop_counter(const Machine& m) {
  for (const DriverEntry& e : kCatalogue)
    if (e.loop_counter.present && entry_resident(m, e)) return &e;
  return nullptr;
}

ResidentBuild resident_build(const Machine& m) {
  for (const DriverEntry& e : kCatalogue) {
    if (e.song_layout == SongLayout::kNone || !entry_resident(m, e)) continue;
    for (const DriverBuild& b : e.builds)
      if (probe_resident(m, e.int_no, b.place.offset, b.place.relative, b.mark) == 0)
        return {&e, &b};
    return {&e, nullptr};
  }
  return {};
}

void run_command(DriverAccess& d, const DriverEntry& e, const DriverCommand& c) {
  switch (c.kind) {
    case CommandKind::kSteps:
      for (const DriverStep& s : c.steps) {
        if (s.store_bx) d.regs.input.bx = s.bx;
        if (s.store_dx) d.regs.input.dx = s.dx;
        call_driver(d, e.int_no, s.ah, s.al);
      }
      return;
    case CommandKind::kMmdrStop:
      mmdr_stop(d, e.int_no);
      return;
  }
}

namespace {

// Every entry is probed afresh right before its own command, and the walk never stops
// early: each resident driver that matches any row gets that row's command.
void walk(DriverAccess& d, DriverCommand DriverEntry::*which) {
  for (const DriverEntry& e : kCatalogue)
    if (entry_resident(d.machine, e)) run_command(d, e, e.*which);
}

}  // namespace

void stop_all_drivers(DriverAccess& d) {
  walk(d, &DriverEntry::stop);
}

void fade_all_drivers_no_exit(DriverAccess& d) {
  walk(d, &DriverEntry::fade);
}

bool run_stop_if_resident(DriverAccess& d, int number) {
  const DriverEntry& e = catalogue_entry(number);
  if (!entry_resident(d.machine, e)) return false;
  run_command(d, e, e.stop);
  return true;
}

}  // namespace tavik
