#include "machine/saved/saved_machine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <thread>
#include <vector>

#include "machine/memory/byte_reader.h"

namespace tavik {

namespace {

constexpr std::string_view kMagic = "TAVIKMCH";

// Sections, in the order they stand in the file.
constexpr uint32_t tag(const char (&t)[5]) {
  return uint32_t{static_cast<uint8_t>(t[0])} | uint32_t{static_cast<uint8_t>(t[1])} << 8 |
         uint32_t{static_cast<uint8_t>(t[2])} << 16 | uint32_t{static_cast<uint8_t>(t[3])} << 24;
}
constexpr uint32_t kMemoryTag = tag("MEM ");
constexpr uint32_t kStateTag = tag("STAT");
constexpr uint32_t kRoutinesTag = tag("ROUT");
constexpr uint32_t kResidentsTag = tag("RESI");
constexpr uint32_t kCallsTag = tag("CALL");
constexpr uint32_t kHardwareTag = tag("HARD");
constexpr uint32_t kChipTag = tag("CHIP");
constexpr uint32_t kGuestTag = tag("GUES");

// --- test hooks ----------------------------------------------------------------------------------
// Read only when set, so that tests can widen the moments they aim at:
//   TAVIK_TEST_LOCK_WAIT_MS        how long to wait for the lock instead of the usual time
//   TAVIK_TEST_PAUSE_AFTER_LOAD_MS pause with the lock held once the machine is loaded
//   TAVIK_TEST_PAUSE_IN_WRITE_MS   pause after half the temporary file is written

std::optional<std::chrono::milliseconds> test_setting(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  char* end = nullptr;
  const unsigned long ms = std::strtoul(v, &end, 10);
  if (*end != '\0' || ms > 600000) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

void test_pause(const char* name) {
  if (auto ms = test_setting(name)) std::this_thread::sleep_for(*ms);
}

// --- the checksum: CRC-32C (Castagnoli), by the CPU's own instruction where it has one ----------

struct CrcTable {
  uint32_t t[256];
};

constexpr CrcTable make_crc_table() {
  CrcTable c{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t v = i;
    for (int k = 0; k < 8; ++k) v = (v & 1) ? (v >> 1) ^ 0x82F63B78u : v >> 1;
    c.t[i] = v;
  }
  return c;
}
constexpr CrcTable kCrc = make_crc_table();

uint32_t crc_bytes(uint32_t crc, const uint8_t* p, size_t n) {
  while (n-- > 0) crc = (crc >> 8) ^ kCrc.t[(crc ^ *p++) & 0xFF];
  return crc;
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) uint32_t crc_words(uint32_t crc, const uint8_t* p, size_t n) {
  uint64_t c = crc;
  for (; n >= 8; n -= 8, p += 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    c = __builtin_ia32_crc32di(c, word);
  }
  return crc_bytes(static_cast<uint32_t>(c), p, n);
}

// One CPUID leaf, asked once: each CPUID is slow under a hypervisor, and the general
// feature probe asks many.
bool crc_instruction() {
  static const bool has = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_SSE4_2) != 0;
  }();
  return has;
}
#endif

uint32_t crc_of(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  uint32_t crc = 0xFFFFFFFFu;
#if defined(__x86_64__)
  if (crc_instruction()) return crc_words(crc, p, s.size()) ^ 0xFFFFFFFFu;
#endif
  return crc_bytes(crc, p, s.size()) ^ 0xFFFFFFFFu;
}

// --- writing -----------------------------------------------------------------------------------

class Writer {
 public:
  explicit Writer(size_t reserve) { out_.reserve(reserve); }
  void u8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  }
  void u64(uint64_t v) {
    u32(static_cast<uint32_t>(v));
    u32(static_cast<uint32_t>(v >> 32));
  }
  void raw(std::string_view s) { out_.append(s); }
  void str(std::string_view s) {
    u32(static_cast<uint32_t>(s.size()));
    raw(s);
  }
  void bytes(const std::vector<uint8_t>& b) {
    str(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
  }
  void regs(const Regs& r) {
    for (uint16_t v : {r.ax, r.bx, r.cx, r.dx, r.si, r.di, r.ds, r.es, r.flags}) u16(v);
  }
  // A section is its tag, the length of its body and the body.
  void begin_section(uint32_t t) {
    u32(t);
    section_at_ = out_.size();
    u32(0);
  }
  void end_section() {
    const uint32_t n = static_cast<uint32_t>(out_.size() - section_at_ - 4);
    for (int i = 0; i < 4; ++i) out_[section_at_ + i] = static_cast<char>(n >> (8 * i));
  }
  std::string& out() { return out_; }

 private:
  std::string out_;
  size_t section_at_ = 0;
};

// --- reading -----------------------------------------------------------------------------------

[[noreturn]] void damaged(const std::string& reason) {
  throw MachineImageError(reason, false);
}

// Reads fields from a span; every length is checked against what remains before use.
class Reader {
 public:
  explicit Reader(std::string_view in)
      : in_(std::span(reinterpret_cast<const uint8_t*>(in.data()), in.size())) {}

  size_t remaining() const { return in_.remaining(); }
  bool done() const { return in_.done(); }

  std::string_view take(size_t n) {
    if (n > remaining()) damaged("truncated");
    const std::span<const uint8_t> s = in_.take(n);
    return {reinterpret_cast<const char*>(s.data()), s.size()};
  }
  uint8_t u8() { return whole(in_.u8()); }
  uint16_t u16() { return whole(in_.u16()); }
  uint32_t u32() { return whole(in_.u32()); }
  uint64_t u64() { return whole(in_.u64()); }
  std::string str() { return std::string(take(u32())); }
  std::vector<uint8_t> bytes() {
    std::string_view s = take(u32());
    return std::vector<uint8_t>(s.begin(), s.end());
  }
  bool flag() {
    const uint8_t v = u8();
    if (v > 1) damaged("a flag is neither 0 nor 1");
    return v == 1;
  }
  // A count of elements of at least `min_bytes` each, which must fit in what remains.
  uint32_t count(size_t min_bytes) {
    const uint32_t n = u32();
    if (uint64_t{n} * min_bytes > remaining()) damaged("truncated");
    return n;
  }
  Regs regs() {
    Regs r;
    for (uint16_t* v : {&r.ax, &r.bx, &r.cx, &r.dx, &r.si, &r.di, &r.ds, &r.es, &r.flags})
      *v = u16();
    return r;
  }
  Reader section(uint32_t expected, const char* name) {
    if (u32() != expected) damaged(std::string("the ") + name + " section is missing");
    return Reader(take(u32()));
  }
  void end(const char* name) {
    if (!done()) damaged(std::string("the ") + name + " section has bytes left over");
  }

 private:
  template <typename T>
  T whole(T value) const {
    if (in_.overran()) damaged("truncated");
    return value;
  }

  ByteReader in_;
};

// --- the memory in use -------------------------------------------------------------------------
// The image holds the memory outside the free blocks of the arena, as runs of bytes that are
// not zero; everything else is zero when the machine is loaded. Free memory is not kept: no
// run may depend on what an earlier one left there, and a short run writes little.

struct Extent {
  uint32_t lo, hi;  // linear [lo, hi)
};

// The bodies of the free blocks, in ascending order. A damaged chain gives the blocks up to
// the damage, and the memory after it is kept whole.
std::vector<Extent> free_bodies(const Machine& m) {
  std::vector<Extent> out;
  for (const McbInfo& b : m.dos.arena())
    if (b.owner == 0 && b.paragraphs != 0)
      out.push_back({uint32_t{b.segment} * 16, (uint32_t{b.segment} + b.paragraphs) * 16});
  return out;
}

bool is_zero(const uint8_t* p, size_t n) {
  uint64_t any = 0;
  for (size_t i = 0; i < n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    any |= w;
  }
  return any == 0;
}

// Adds the runs of [lo, hi) (both multiples of 16) that are not zero, to the paragraph; a run
// ends at two zero paragraphs in a row, since each run costs eight bytes of its own. Memory
// is mostly zero, so 64 bytes are looked at at once where they are.
void add_nonzero_runs(const uint8_t* mem, uint32_t lo, uint32_t hi, std::vector<Extent>& out) {
  uint32_t start = 0, end = 0;
  bool open = false;
  for (uint32_t a = lo; a < hi;) {
    if (!open && a % 64 == 0 && hi - a >= 64 && is_zero(mem + a, 64)) {
      a += 64;
      continue;
    }
    if (is_zero(mem + a, 16)) {
      if (open && a - end >= 16) {
        out.push_back({start, end});
        open = false;
      }
    } else {
      if (!open) {
        start = a;
        open = true;
      }
      end = a + 16;
    }
    a += 16;
  }
  if (open) out.push_back({start, end});
}

std::vector<Extent> used_memory(const Machine& m, const std::vector<Extent>& free) {
  const uint8_t* mem = m.mem.raw().data();
  std::vector<Extent> out;
  uint32_t at = 0;
  for (const Extent& f : free) {
    if (f.lo < at || f.hi > kMemorySize) continue;  // cannot happen with a sound chain
    add_nonzero_runs(mem, at, f.lo, out);
    at = f.hi;
  }
  add_nonzero_runs(mem, at, kMemorySize, out);
  return out;
}

// A stand-in's song is kept as its bytes or, when it is what the stand-in's buffer holds
// from its start (a driver copies what it takes into its buffer), as that place in the
// memory of the image, so that a song is not written twice.
constexpr uint8_t kSongBytes = 0;
constexpr uint8_t kSongInMemory = 1;

// The memory runs of an image, as parsed: where each starts, and its bytes.
using MemoryRuns = std::vector<std::pair<uint32_t, std::string_view>>;

void write_song(Writer& w, const ResidentRecord& r, const Machine& m,
                const std::vector<Extent>& free) {
  const uint32_t lo = uint32_t{r.buffer_segment} * 16;
  const uint64_t hi = uint64_t{lo} + r.song.size();
  const bool kept = std::none_of(free.begin(), free.end(), [&](const Extent& f) {
    return f.lo < hi && lo < f.hi;  // memory there is not saved
  });
  if (r.buffer_segment != 0 && !r.song.empty() && hi <= kMemorySize && kept &&
      std::memcmp(m.mem.raw().data() + lo, r.song.data(), r.song.size()) == 0) {
    w.u8(kSongInMemory);
    w.u32(lo);
    w.u32(static_cast<uint32_t>(r.song.size()));
  } else {
    w.u8(kSongBytes);
    w.bytes(r.song);
  }
}

std::vector<uint8_t> read_song(Reader& in, const MemoryRuns& memory) {
  const uint8_t form = in.u8();
  if (form == kSongBytes) return in.bytes();
  if (form != kSongInMemory) damaged("a song of no known form");
  const uint32_t lo = in.u32();
  const uint32_t len = in.u32();
  if (lo >= kMemorySize || len > kMemorySize - lo) damaged("a song lies outside memory");
  std::vector<uint8_t> song(len, 0);
  auto run = std::upper_bound(memory.begin(), memory.end(), lo,
                              [](uint32_t a, const auto& r) { return a < r.first; });
  if (run != memory.begin()) --run;
  for (; run != memory.end() && run->first < lo + len; ++run) {
    const uint32_t from = std::max(lo, run->first);
    const uint32_t to =
        std::min<uint32_t>(lo + len, run->first + static_cast<uint32_t>(run->second.size()));
    if (from < to)
      std::memcpy(song.data() + (from - lo), run->second.data() + (from - run->first), to - from);
  }
  return song;
}

void write_resident(Writer& w, const std::string& key, const ResidentRecord& r, const Machine& m,
                    const std::vector<Extent>& free) {
  w.str(key);
  w.str(r.name);
  w.u16(r.segment);
  w.u16(r.buffer_segment);
  w.u32(r.buffer_bytes);
  w.bytes(r.vectors);
  w.u32(static_cast<uint32_t>(r.saved_vectors.size()));
  for (FarPtr p : r.saved_vectors) {
    w.u16(p.seg);
    w.u16(p.off);
  }
  w.str(std::string(resident_state_name(r.state)));
  write_song(w, r, m, free);
  w.u8(r.file ? 1 : 0);
  if (r.file) w.str(*r.file);
  w.u8(r.cut ? 1 : 0);
  w.u32(static_cast<uint32_t>(r.options.size()));
  for (const auto& [k, v] : r.options) {
    w.str(k);
    w.str(v);
  }
  w.u32(static_cast<uint32_t>(r.extras.size()));
  for (const auto& [k, v] : r.extras) {
    w.str(k);
    w.bytes(v);
  }
  w.u32(r.stop_run);
  w.u64(r.stop_moment);
  w.u8(r.genuine ? 1 : 0);
}

std::pair<std::string, ResidentRecord> read_resident(Reader& in, const MemoryRuns& memory) {
  std::string key = in.str();
  ResidentRecord r;
  r.name = in.str();
  r.segment = in.u16();
  r.buffer_segment = in.u16();
  r.buffer_bytes = in.u32();
  r.vectors = in.bytes();
  for (uint32_t n = in.count(4); n > 0; --n) {
    const uint16_t seg = in.u16();
    r.saved_vectors.emplace_back(seg, in.u16());
  }
  const std::optional<ResidentState> state = resident_state_named(in.str());
  if (!state) damaged("a resident's state is unknown");
  r.state = *state;
  r.song = read_song(in, memory);
  if (in.flag()) r.file = in.str();
  r.cut = in.flag();
  for (uint32_t n = in.count(8); n > 0; --n) {
    std::string k = in.str();
    r.options[std::move(k)] = in.str();
  }
  for (uint32_t n = in.count(8); n > 0; --n) {
    std::string k = in.str();
    r.extras[std::move(k)] = in.bytes();
  }
  r.stop_run = in.u32();
  r.stop_moment = in.u64();
  r.genuine = in.flag();
  return {std::move(key), std::move(r)};
}

// --- the devices ------------------------------------------------------------------------------
// The interrupt controllers, the interval timer and the sound board's bus side, under a
// version of their own. The sound chip's whole state (with its ADPCM memory) is a section
// of its own, in the chip's own format.

constexpr uint32_t kHardwareVersion = 2;

void write_pic(Writer& w, const Pic8259::State& p) {
  for (uint8_t v : {p.irr, p.isr, p.imr, p.lines, p.vector_base, p.cascade, p.lowest, p.init_step})
    w.u8(v);
  for (bool f : {p.level_mode, p.single, p.expects_icw4, p.auto_eoi, p.fully_nested,
                 p.rotate_on_aeoi, p.special_mask, p.read_isr, p.poll})
    w.u8(f ? 1 : 0);
}

Pic8259::State read_pic(Reader& in) {
  Pic8259::State p;
  for (uint8_t* v :
       {&p.irr, &p.isr, &p.imr, &p.lines, &p.vector_base, &p.cascade, &p.lowest, &p.init_step})
    *v = in.u8();
  if (p.lowest > 7 || p.init_step > 4) damaged("an interrupt controller in no known state");
  for (bool* f : {&p.level_mode, &p.single, &p.expects_icw4, &p.auto_eoi, &p.fully_nested,
                  &p.rotate_on_aeoi, &p.special_mask, &p.read_isr, &p.poll})
    *f = in.flag();
  return p;
}

void write_counter(Writer& w, const Pit8253::Counter& c) {
  for (uint8_t v : {c.mode, c.access, c.low_byte}) w.u8(v);
  for (bool f :
       {c.bcd, c.write_high_next, c.read_high_next, c.latched, c.counting, c.out, c.reload_pending})
    w.u8(f ? 1 : 0);
  w.u16(c.count);
  w.u16(c.latch);
  w.u32(c.period);
  w.u64(c.load_tick);
  w.u64(c.next_edge);
}

Pit8253::Counter read_counter(Reader& in) {
  Pit8253::Counter c;
  for (uint8_t* v : {&c.mode, &c.access, &c.low_byte}) *v = in.u8();
  if (c.mode > 5 || c.access < 1 || c.access > 3) damaged("a timer counter in no known mode");
  for (bool* f : {&c.bcd, &c.write_high_next, &c.read_high_next, &c.latched, &c.counting, &c.out,
                  &c.reload_pending})
    *f = in.flag();
  c.count = in.u16();
  c.latch = in.u16();
  c.period = in.u32();
  c.load_tick = in.u64();
  c.next_edge = in.u64();
  if (c.counting && (c.mode == 2 || c.mode == 3) && c.period == 0)
    damaged("a timer counter with no period");
  return c;
}

void write_opna_timer(Writer& w, const OpnaBoard::Timer& t) {
  w.u8(t.running ? 1 : 0);
  w.u32(t.period);
  w.u64(t.next);
}

OpnaBoard::Timer read_opna_timer(Reader& in) {
  OpnaBoard::Timer t;
  t.running = in.flag();
  t.period = in.u32();
  t.next = in.u64();
  return t;
}

void write_hardware(Writer& w, const Pc98Hardware::State& h) {
  w.u32(kHardwareVersion);
  w.u64(h.now);
  write_pic(w, h.master);
  write_pic(w, h.slave);
  for (const Pit8253::Counter& c : h.pit.counters) write_counter(w, c);
  const OpnaBoard::State& b = h.board;
  for (const auto& bank : b.regs)
    w.raw(std::string_view(reinterpret_cast<const char*>(bank.data()), bank.size()));
  for (uint8_t v : {b.address[0], b.address[1], b.flags, b.irq_enable, b.flag_mask,
                    static_cast<uint8_t>(b.jumper)})
    w.u8(v);
  write_opna_timer(w, b.a);
  write_opna_timer(w, b.b);
  for (bool f : {b.playing, b.bank1_shown}) w.u8(f ? 1 : 0);
  w.u64(b.busy_until);
  w.u8(b.prescaler);
  w.u64(b.play_mark);
  w.u64(b.play_done);
  w.u64(b.play_length);
  for (uint8_t v : b.pcm) w.u8(v);
}

Pc98Hardware::State read_hardware(Reader& in) {
  if (const uint32_t v = in.u32(); v != kHardwareVersion)
    damaged("hardware of version " + std::to_string(v));
  Pc98Hardware::State h;
  h.now = in.u64();
  h.master = read_pic(in);
  h.slave = read_pic(in);
  for (Pit8253::Counter& c : h.pit.counters) c = read_counter(in);
  OpnaBoard::State& b = h.board;
  for (auto& bank : b.regs) {
    const std::string_view bytes = in.take(bank.size());
    std::memcpy(bank.data(), bytes.data(), bank.size());
  }
  uint8_t jumper = 0;
  for (uint8_t* v : {&b.address[0], &b.address[1], &b.flags, &b.irq_enable, &b.flag_mask, &jumper})
    *v = in.u8();
  if (jumper > 3) damaged("a sound board in no known state");
  b.jumper = static_cast<OpnaBoard::IntJumper>(jumper);
  b.a = read_opna_timer(in);
  b.b = read_opna_timer(in);
  for (bool* f : {&b.playing, &b.bank1_shown}) *f = in.flag();
  b.busy_until = in.u64();
  b.prescaler = in.u8();
  if (b.prescaler > 2) damaged("a sound board in no known state");
  b.play_mark = in.u64();
  b.play_done = in.u64();
  b.play_length = in.u64();
  for (uint8_t& v : b.pcm) v = in.u8();
  return h;
}

// The sound chip's section: its own saved state, checked in full as it is read.
std::vector<uint8_t> read_chip(Reader& in) {
  const std::string_view body = in.take(in.remaining());
  std::vector<uint8_t> bytes(body.begin(), body.end());
  try {
    OpnaChip probe;
    probe.restore(bytes);
  } catch (const std::invalid_argument& e) {
    damaged(e.what());
  }
  return bytes;
}

// Everything an image holds, parsed in full before any of it reaches a machine. The memory
// runs point into the image.
struct Image {
  MemoryRuns memory;
  uint32_t run_serial = 0;
  uint16_t current_psp = 0;
  std::map<uint32_t, RoutineRef> routines;
  std::map<std::string, ResidentRecord> residents;
  std::vector<CallRecord> calls;
  Pc98Hardware::State hardware;
  uint64_t clock = 0;
};

Image parse(std::string_view image) {
  if (image.size() < kMagic.size() || image.substr(0, kMagic.size()) != kMagic)
    damaged("not a saved machine");
  if (image.size() < kMagic.size() + 4 + 4) damaged("truncated");
  Reader head(image.substr(kMagic.size(), 4));
  const uint32_t version = head.u32();
  if (version != kMachineFormat)
    throw MachineImageError("format " + std::to_string(version) + "; this build reads format " +
                                std::to_string(kMachineFormat),
                            true);
  const std::string_view body = image.substr(0, image.size() - 4);
  Reader tail(image.substr(image.size() - 4));
  if (tail.u32() != crc_of(body)) damaged("checksum mismatch");

  Image out;
  Reader in(body.substr(kMagic.size() + 4));

  Reader mem = in.section(kMemoryTag, "memory");
  uint32_t next_free = 0;  // runs are in ascending order and do not overlap
  for (uint32_t n = mem.count(8); n > 0; --n) {
    const uint32_t lo = mem.u32();
    const uint32_t len = mem.u32();
    if (len == 0 || lo < next_free || lo >= kMemorySize || len > kMemorySize - lo)
      damaged("a memory run lies outside memory or out of order");
    out.memory.emplace_back(lo, mem.take(len));
    next_free = lo + len;
  }
  mem.end("memory");

  Reader state = in.section(kStateTag, "state");
  out.run_serial = state.u32();
  out.current_psp = state.u16();
  state.end("state");

  Reader routines = in.section(kRoutinesTag, "routines");
  for (uint32_t n = routines.count(10); n > 0; --n) {
    const uint32_t at = routines.u32();
    if (at >= kMemorySize) damaged("a routine lies outside memory");
    RoutineRef ref;
    ref.kind = routines.str();
    ref.instance = routines.u16();
    out.routines[at] = std::move(ref);
  }
  routines.end("routines");

  Reader residents = in.section(kResidentsTag, "residents");
  for (uint32_t n = residents.count(4); n > 0; --n)
    out.residents.insert(read_resident(residents, out.memory));
  residents.end("residents");

  Reader calls = in.section(kCallsTag, "calls");
  for (uint32_t n = calls.count(37); n > 0; --n) {
    CallRecord c;
    c.int_no = calls.u8();
    c.in = calls.regs();
    c.out = calls.regs();
    out.calls.push_back(c);
  }
  calls.end("calls");

  Reader hardware = in.section(kHardwareTag, "hardware");
  out.hardware = read_hardware(hardware);
  hardware.end("hardware");

  Reader chip = in.section(kChipTag, "sound chip");
  out.hardware.chip = read_chip(chip);
  // What guest code needs between runs: the machine time.
  Reader guest = in.section(kGuestTag, "guest");
  out.clock = guest.u64();
  guest.end("guest");

  if (!in.done()) damaged("bytes left over after the last section");
  return out;
}

// --- files -------------------------------------------------------------------------------------

std::string errno_text(int e) {
  return std::strerror(e);
}

std::string directory_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Creates the directory and its missing parents, the new ones private to the user.
void make_directories(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode))
      throw HostError(dir +
                      " is not a directory; set TAVIK_MACHINE to a file in a "
                      "writable directory");
    return;
  }
  const std::string parent = directory_of(dir);
  if (parent != dir) make_directories(parent);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    throw HostError("cannot create the state directory " + dir + " (" + errno_text(errno) +
                    "); set TAVIK_MACHINE to a file in a writable directory");
}

[[noreturn]] void not_a_file(const std::string& path) {
  throw HostError("the saved machine " + path +
                  " is not a regular file; set TAVIK_MACHINE to a file name");
}

[[noreturn]] void lock_not_a_file(const std::string& lock_path) {
  throw HostError("the lock file " + lock_path +
                  " is not a regular file (a link, a directory or a device); remove it");
}

// The file that `path` names once every link at its last component is followed (its
// directories stay as given, so that messages show the user's path). A dangling link gives
// the path it points at, where the first save creates the machine.
std::string final_target(std::string path) {
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    if (hops == 40)
      throw HostError("the saved machine " + path +
                      " is a link in a loop of links; set TAVIK_MACHINE to a file name");
    std::string target(static_cast<size_t>(PATH_MAX), '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size())
      throw HostError("cannot read the link " + path + " (" +
                      errno_text(n < 0 ? errno : ENAMETOOLONG) +
                      "); set TAVIK_MACHINE to a file name");
    target.resize(static_cast<size_t>(n));
    if (target.empty()) return path;
    path = target[0] == '/' ? target : directory_of(path) + "/" + target;
  }
}

// Writes all of `data`; the errno of the failure, or 0.
int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// The whole file, or nullopt when it does not exist. Never waits on a pipe or a device.
std::optional<std::string> read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  auto fail = [&](int e) -> std::optional<std::string> {
    if (fd >= 0) ::close(fd);
    throw HostError("cannot read the saved machine " + path + " (" + errno_text(e) +
                    "); check its permissions or set TAVIK_MACHINE");
  };
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    return fail(errno);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(errno);
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    not_a_file(path);
  }
  std::string data(static_cast<size_t>(st.st_size) + 1, '\0');
  size_t got = 0;
  for (;;) {
    if (got == data.size()) data.resize(data.size() * 2);
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  data.resize(got);
  return data;
}

// What to do about a failed save, by its cause.
std::string save_advice(int e, const std::string& dir) {
  switch (e) {
    case ENOSPC:
    case EDQUOT:
      return "free some space on the disk of " + dir;
    case EFBIG:
      return "raise the file size limit (ulimit -f)";
    case EISDIR:
    case EEXIST:
    case ENOTDIR:
      return "something else stands at that name or at its temporary file; remove it";
    default:
      return "check that " + dir + " is writable";
  }
}

// The holder named in the lock file, when that process still runs: "tavik (pid 123)".
std::optional<std::string> lock_holder(int fd) {
  char buf[128];
  const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return std::nullopt;
  buf[n] = '\0';
  char name[64] = {0};
  long pid = 0;
  if (std::sscanf(buf, "%ld %63s", &pid, name) != 2 || pid <= 0) return std::nullopt;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return std::nullopt;
  return std::string(name) + " (pid " + std::to_string(pid) + ")";
}

// Restores the disposition of SIGXFSZ when it goes out of scope.
class IgnoreFileSizeSignal {
 public:
  // Past the file size limit a write fails with EFBIG instead of ending the process, so
  // the failure is reported and the old machine kept.
  IgnoreFileSizeSignal() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ok_ = ::sigaction(SIGXFSZ, &ignore, &old_) == 0;
  }
  ~IgnoreFileSizeSignal() {
    if (ok_) ::sigaction(SIGXFSZ, &old_, nullptr);
  }
  IgnoreFileSizeSignal(const IgnoreFileSizeSignal&) = delete;
  IgnoreFileSizeSignal& operator=(const IgnoreFileSizeSignal&) = delete;

 private:
  struct sigaction old_ {};
  bool ok_ = false;
};

// The user's home directory from /etc/passwd, for when HOME is not set. Read directly
// rather than through the name service, which a static program cannot load safely.
std::string home_from_passwd(uid_t uid) {
  FILE* f = std::fopen("/etc/passwd", "re");
  if (f == nullptr) return "";
  std::string home;
  char line[1024];
  while (home.empty() && std::fgets(line, sizeof line, f) != nullptr) {
    // name:password:uid:gid:gecos:home:shell
    std::string_view fields[7];
    std::string_view rest(line, std::strcspn(line, "\n"));
    size_t n = 0;
    for (; n < 7; ++n) {
      const size_t colon = rest.find(':');
      fields[n] = rest.substr(0, colon);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    if (n < 5 || fields[2] != std::to_string(uid) || fields[5].empty()) continue;
    home = std::string(fields[5]);
  }
  std::fclose(f);
  return home;
}

}  // namespace

uint32_t machine_image_checksum(std::string_view bytes) {
  return crc_of(bytes);
}

std::string serialize_machine(const Machine& m) {
  const std::vector<Extent> free = free_bodies(m);
  const std::vector<Extent> used = used_memory(m, free);
  size_t size = 256;
  for (const Extent& e : used) size += 8 + (e.hi - e.lo);
  for (const auto& [key, rec] : m.residents) size += 256 + rec.song.size();
  size += m.call_log.size() * 37;
  Writer w(size);
  w.raw(kMagic);
  w.u32(kMachineFormat);

  w.begin_section(kMemoryTag);
  w.u32(static_cast<uint32_t>(used.size()));
  const char* mem = reinterpret_cast<const char*>(m.mem.raw().data());
  for (const Extent& e : used) {
    w.u32(e.lo);
    w.u32(e.hi - e.lo);
    w.raw(std::string_view(mem + e.lo, e.hi - e.lo));
  }
  w.end_section();

  w.begin_section(kStateTag);
  w.u32(m.run_serial);
  w.u16(m.dos.current_psp());
  w.end_section();

  w.begin_section(kRoutinesTag);
  w.u32(static_cast<uint32_t>(m.routines().size()));
  for (const auto& [at, ref] : m.routines()) {
    w.u32(at);
    w.str(ref.kind);
    w.u16(ref.instance);
  }
  w.end_section();

  w.begin_section(kResidentsTag);
  w.u32(static_cast<uint32_t>(m.residents.size()));
  for (const auto& [key, rec] : m.residents) write_resident(w, key, rec, m, free);
  w.end_section();

  w.begin_section(kCallsTag);
  w.u32(static_cast<uint32_t>(m.call_log.size()));
  for (const CallRecord& c : m.call_log) {
    w.u8(c.int_no);
    w.regs(c.in);
    w.regs(c.out);
  }
  w.end_section();

  w.begin_section(kHardwareTag);
  const Pc98Hardware::State hardware = m.hardware.save();
  write_hardware(w, hardware);
  w.end_section();

  w.begin_section(kChipTag);
  w.raw(
      std::string_view(reinterpret_cast<const char*>(hardware.chip.data()), hardware.chip.size()));
  w.end_section();

  w.begin_section(kGuestTag);
  w.u64(m.clock);
  w.end_section();

  w.u32(crc_of(w.out()));
  return std::move(w.out());
}

void deserialize_machine(std::string_view image, Machine& m) {
  Image img = parse(image);
  m.mem.zero_all();
  const std::span<uint8_t> mem = m.mem.raw();
  for (const auto& [lo, bytes] : img.memory)
    std::memcpy(mem.data() + lo, bytes.data(), bytes.size());
  m.mem.clear_journal();
  m.remove_routines_in(Linear(0), kMemorySize);
  for (auto& [at, ref] : img.routines)
    m.register_routine(Linear(at), std::move(ref.kind), ref.instance);
  m.residents = std::move(img.residents);
  m.call_log = std::move(img.calls);
  m.run_serial = img.run_serial;
  m.dos.set_current_psp(img.current_psp);
  m.hardware.restore(std::move(img.hardware));
  m.clock = img.clock;
}

std::string default_machine_path() {
  if (const char* p = std::getenv("TAVIK_MACHINE"); p != nullptr && *p != '\0') return p;
  // XDG: a relative value is invalid and is ignored.
  if (const char* x = std::getenv("XDG_STATE_HOME"); x != nullptr && x[0] == '/')
    return std::string(x) + "/tavik/machine";
  std::string home;
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') {
    home = h;
  } else {
    home = home_from_passwd(::getuid());
  }
  if (home.empty()) throw HostError("no home directory for the saved machine; set TAVIK_MACHINE");
  return home + "/.local/state/tavik/machine";
}

SavedMachine::SavedMachine(std::string path, RoutineKinds kinds, Start start,
                           std::chrono::milliseconds lock_wait)
    : path_(std::move(path)) {
  if (path_.empty()) throw HostError("TAVIK_MACHINE is empty; set it to a file name");
  // A link at the machine's name stays a link: the lock, the temporary file and the
  // rename all go beside the file it names.
  path_ = final_target(path_);
  const bool read_only = start == Start::kReadOnly;
  if (!read_only) make_directories(directory_of(path_));
  // A device or a pipe at the machine's name is refused before anything is created beside it
  // or renamed over it.
  if (struct stat st{}; ::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) not_a_file(path_);

  lock_wait = test_setting("TAVIK_TEST_LOCK_WAIT_MS").value_or(lock_wait);
  lock_fd_ = read_only ? open_lock_to_read(path_ + ".lock") : open_lock(path_ + ".lock");
  if (lock_fd_ >= 0) take_lock(read_only ? LOCK_SH : LOCK_EX, lock_wait);

  try {
    machine_ = std::make_unique<Machine>(kinds);
    if (start != Start::kFresh) {
      if (std::optional<std::string> image = read_file(path_)) {
        try {
          deserialize_machine(*image, *machine_);
          loaded_ = std::move(image);
          loaded_run_serial_ = machine_->run_serial;
        } catch (const MachineImageError& e) {
          const std::string what =
              e.other_version ? " was written by another version (" : " is damaged (";
          throw HostError("the saved machine " + path_ + what + e.what() +
                          "); run `tavikbox reset` to start a fresh one");
        }
      }
    }
  } catch (...) {
    if (lock_fd_ >= 0) ::close(lock_fd_);
    throw;
  }
  read_only_ = read_only;
  test_pause("TAVIK_TEST_PAUSE_AFTER_LOAD_MS");
}

int SavedMachine::open_lock(const std::string& lock_path) {
  // Never through a link: a link there would have its target truncated and overwritten.
  const int fd = ::open(lock_path.c_str(),
                        O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd < 0) {
    if (errno == ELOOP) lock_not_a_file(lock_path);
    throw HostError("cannot open the lock file " + lock_path + " (" + errno_text(errno) +
                    "); check that its directory is writable");
  }
  if (struct stat st{}; ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    lock_not_a_file(lock_path);
  }
  return fd;
}

int SavedMachine::open_lock_to_read(const std::string& lock_path) {
  // A reader creates nothing, so it works in a directory it cannot write. Without a lock
  // file (or one it cannot open) it reads unlocked, which is safe: a save replaces the
  // file by a rename, so a reader sees the old machine or the new one, never a mix.
  const int fd =
      ::open(lock_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ELOOP) lock_not_a_file(lock_path);
    return -1;
  }
  if (struct stat st{}; ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    lock_not_a_file(lock_path);
  }
  return fd;
}

void SavedMachine::take_lock(int operation, std::chrono::milliseconds lock_wait) {
  // Parallel runs queue up here; a run that holds it does so only for one program run. A
  // shared lock waits only for a run that changes the machine.
  const auto deadline = std::chrono::steady_clock::now() + lock_wait;
  auto pause = std::chrono::milliseconds(1);
  while (::flock(lock_fd_, operation | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      const int e = errno;
      ::close(lock_fd_);
      throw HostError("cannot lock the saved machine " + path_ + " (" + errno_text(e) + ")");
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      const std::optional<std::string> holder = lock_holder(lock_fd_);
      ::close(lock_fd_);
      throw HostError("the saved machine " + path_ + " is locked by " +
                      holder.value_or("another run") + " for longer than " +
                      (lock_wait.count() < 1000 ? std::to_string(lock_wait.count()) + " ms"
                                                : std::to_string(lock_wait.count() / 1000) + " s") +
                      "; try again when it has finished");
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(8));
  }
  if (operation != LOCK_EX) return;
  // Who holds it, for a run that gives up waiting. Not flushed: it matters only while this
  // process lives.
  const std::string holder =
      std::to_string(::getpid()) + " " + program_invocation_short_name + "\n";
  if (::pwrite(lock_fd_, holder.data(), holder.size(), 0) == static_cast<ssize_t>(holder.size()))
    (void)!::ftruncate(lock_fd_, static_cast<off_t>(holder.size()));
}

SavedMachine::~SavedMachine() {
  if (lock_fd_ >= 0) ::close(lock_fd_);  // releases the lock
}

void SavedMachine::save() {
  if (read_only_) throw std::logic_error("a saved machine opened to read is never saved");
  // A broken arena would make every later run fail: such a machine is never saved.
  if (const std::string damage = machine_->dos.arena_damage(); !damage.empty())
    throw HostError("the machine's memory arena is damaged (" + damage +
                    "), so it is not saved; nothing of this run was kept: run `tavikbox reset` "
                    "if it happens again");
  if (loaded_) {
    // Every run counts itself, so compare at the counter that was loaded.
    Machine& m = *machine_;
    const uint32_t run_serial = m.run_serial;
    m.run_serial = loaded_run_serial_;
    const bool unchanged = serialize_machine(m) == *loaded_;
    m.run_serial = run_serial;
    if (unchanged) return;
  }
  std::string image = serialize_machine(*machine_);
  const std::string dir = directory_of(path_);
  // One name, used only under the lock, so that a run killed while writing leaves nothing
  // that the next save does not replace.
  const std::string tmp = path_ + ".tmp";
  auto fail = [&](const char* step, int e, bool remove) {
    if (remove) ::unlink(tmp.c_str());
    throw HostError("cannot save the machine to " + path_ + " (" + step + ": " + errno_text(e) +
                    "); nothing of this run was kept: " + save_advice(e, dir));
  };
  IgnoreFileSizeSignal no_sigxfsz;
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT)
    fail("remove the temporary file", errno, false);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) fail("create", errno, false);
  const std::string_view all(image);
  int e = write_all(fd, all.substr(0, all.size() / 2));
  if (e == 0) {
    test_pause("TAVIK_TEST_PAUSE_IN_WRITE_MS");
    e = write_all(fd, all.substr(all.size() / 2));
  }
  if (e != 0) {
    ::close(fd);
    fail("write", e, true);
  }
  if (::fsync(fd) != 0) {
    e = errno;
    ::close(fd);
    fail("flush", e, true);
  }
  if (::close(fd) != 0) fail("close", errno, true);
  if (::rename(tmp.c_str(), path_.c_str()) != 0) fail("rename", errno, true);
  // The rename itself reaches the disk with the directory.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  loaded_run_serial_ = machine_->run_serial;
  loaded_ = std::move(image);
}

}  // namespace tavik
