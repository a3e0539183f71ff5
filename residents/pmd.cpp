// PMD.COM, the FM driver on INT 60h, with a song buffer of its own. It carries "PMD" at
// 0105h of its segment; a current version also keeps its name as text at 0081h (the
// command-tail area of its PSP), an older one (--old) does not.
// Stop: AH=01h. Fade: AH=02h (AL = speed).
// Song calls:
//   AH=00h  start the song in its buffer (it plays from the buffer's start)
//   AH=06h  DS:DX = its song buffer
//   AH=17h  AL = 01h when the PCM sample driver (the `pps` stand-in) works with it
//   AH=1Dh  DS:DX = memo text AL of the song in its buffer (AL signed; FFh the PPS file)
//   AH=21h  DS:DX = its 13-byte field for the song's file name
#include <optional>

#include "machine/text/cp932.h"
#include "residents/standins.h"

namespace tavik {

namespace {

constexpr uint8_t kVectors[] = {0x60};
constexpr StandinOption kOptions[] = {
    {"old", "", "an older driver: \"PMD\" at 0105h only, no name text at 0081h"},
};

// Its field for the song's file name: 12 characters and a NUL, in its own block.
constexpr uint16_t kNameField = 0x0300;
constexpr uint32_t kNameFieldChars = 12;

void install(StandinContext& c) {
  c.put(0x0105, "PMD");
  if (!c.flag("old")) c.put_name_text("PMD.COM stand-in");
}

void answer_address(Regs& r, FarPtr at) {
  r.ds = at.seg;
  r.dx = at.off;
}

// --- the memo texts of a song in .M form ---------------------------------------------------
// Byte 0 is the OPM flag (00h for a song for the OPN or OPNA, 01h for the OPM), not a
// version; every word pointer counts from offset 1. The first part
// pointer is 001Ah when the header holds the voice-data pointer T (the word at 1 + 18h).
// Just before the voice data stand the memo table pointer (word at 1 + T - 4), the
// compiler version V (byte at 1 + T - 2) and, from V 41h on, FEh (at 1 + T - 1). The memo
// table is a list of word pointers to NUL-terminated texts, ended by 0000h; from V 42h on
// it begins with the PPS file name, from V 48h on with the PPZ file name before that.

class SongView {
 public:
  SongView(const Memory& mem, FarPtr base, uint32_t size) : mem_(mem), base_(base), size_(size) {}

  std::optional<uint8_t> byte(uint32_t at) const {
    if (at >= size_) return std::nullopt;
    return mem_.read8(base_ + static_cast<uint16_t>(at));
  }
  std::optional<uint16_t> word(uint32_t at) const {
    if (at + 2 > size_) return std::nullopt;
    return mem_.read16(base_ + static_cast<uint16_t>(at));
  }
  bool inside(uint32_t at) const { return at < size_; }

 private:
  const Memory& mem_;
  FarPtr base_;
  uint32_t size_;
};

// Where memo text `al` stands, or null.
FarPtr memo_address(StandinContext& c, int8_t al) {
  const uint32_t size = std::min<uint32_t>(c.buffer_size(), 0x10000);
  if (c.rec.buffer_segment == 0) return FarPtr();
  const SongView song(c.machine.mem, c.buffer(), size);
  constexpr uint32_t kFrom = 1;  // pointers count from here

  if (song.word(kFrom) != 0x001A) return FarPtr();
  const std::optional<uint16_t> voices = song.word(kFrom + 0x18);
  if (!voices || *voices < 4) return FarPtr();
  const uint32_t t = kFrom + *voices;
  const std::optional<uint16_t> table = song.word(t - 4);
  const std::optional<uint8_t> compiler = song.byte(t - 2);
  if (!table || !compiler || *compiler < 0x40) return FarPtr();
  if (*compiler >= 0x41 && song.byte(t - 1) != 0xFE) return FarPtr();

  int index = al;
  if (*compiler >= 0x42) ++index;
  if (*compiler >= 0x48) ++index;
  if (index < 0) return FarPtr();

  for (int i = 0;; ++i) {
    const std::optional<uint16_t> entry = song.word(kFrom + *table + 2u * static_cast<uint32_t>(i));
    if (!entry || *entry == 0) return FarPtr();  // outside the buffer, or past the list's end
    if (i < index) continue;
    const uint32_t text = kFrom + *entry;
    if (!song.inside(text)) return FarPtr();
    return c.buffer() + static_cast<uint16_t>(text);
  }
}

// --- calls ---------------------------------------------------------------------------------

// The PCM driver plays the samples it was handed during this run alongside the song.
void pps_takes_its_samples(StandinContext& c) {
  auto it = c.machine.residents.find("pps");
  const StandinDef* def = find_standin("pps");
  if (it == c.machine.residents.end() || def == nullptr) return;
  ResidentRecord& pps = it->second;
  if (pps.buffer_segment == 0 || pps.stop_run != c.machine.run_serial) return;
  StandinContext samples{c.machine, pps, *def};
  samples.take_song_at(samples.buffer());
  samples.playing();
}

// The name it was told goes with the song it holds.
void keep_told_name(StandinContext& c) {
  const std::string name = c.machine.mem.read_cstring(c.own(kNameField), kNameFieldChars);
  if (!name.empty()) c.rec.file = cp932_to_utf8_lossy(name);
}

void answer_start(StandinContext& c, Regs&) {
  if (c.rec.buffer_segment == 0) return;
  c.take_song_at(c.buffer());
  c.playing();
  keep_told_name(c);
  pps_takes_its_samples(c);
}

void answer_song_buffer(StandinContext& c, Regs& r) {
  answer_address(r, c.buffer());
}

void answer_pps_state(StandinContext& c, Regs& r) {
  r.set_al(c.machine.residents.count("pps") != 0 ? 0x01 : 0x00);
}

void answer_memo(StandinContext& c, Regs& r) {
  answer_address(r, memo_address(c, static_cast<int8_t>(r.al())));
}

void answer_name_field(StandinContext& c, Regs& r) {
  answer_address(r, c.own(kNameField));
}

constexpr StandinCall kCalls[] = {
    on_ah(0x00, answer_start),       on_ah(0x01, answer_stop),      on_ah(0x02, answer_fade),
    on_ah(0x06, answer_song_buffer), on_ah(0x17, answer_pps_state), on_ah(0x1D, answer_memo),
    on_ah(0x21, answer_name_field),
};

}  // namespace

const StandinDef pmd_standin = {
    .name = "pmd",
    .description = "PMD.COM: FM driver on INT 60h, with its song buffer",
    .vectors = kVectors,
    .has_buffer = true,
    .options = kOptions,
    .install = install,
    .calls = kCalls,
    .took_song = keep_told_name,
};

}  // namespace tavik
