#include "residents/standin.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "machine/dos/dos.h"
#include "machine/memory/guest_layouts.h"
#include "machine/text/cp932.h"

namespace tavik {

namespace {

// The limits in this help text are typed out, so they must be kept in step with
// kDefaultBufferBytes, which load_standin enforces.
constexpr StandinOption kBufferOption{"buffer", "BYTES",
                                      "size of its buffer in bytes, 1 to 65520 (default 65520)"};

std::string hex2(uint8_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02Xh", v);
  return b;
}

// The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
// from 80h up are where char is signed.
std::string lower(std::string_view s) {
  std::string r(s);
  for (char& ch : r) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return r;
}

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& ch : r) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return r;
}

// Parses a plain decimal number in [lo, hi].
std::optional<uint32_t> parse_count(std::string_view s, uint32_t lo, uint32_t hi) {
  // Nine digits at most keep v below 1,000,000,000, so the arithmetic below cannot wrap; ten
  // digits such as 4294967297 would come out as 1.
  if (s.empty() || s.size() > 9) return std::nullopt;
  uint32_t v = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
    v = v * 10 + static_cast<uint32_t>(ch - '0');
  }
  if (v < lo || v > hi) return std::nullopt;
  return v;
}

// Rounds up to whole 16-byte paragraphs: 17 bytes take 2, 4096 take 256 and 65520 take 4095.
uint16_t paragraphs_for(uint32_t bytes) {
  return static_cast<uint16_t>((bytes + 15) / 16);
}

// The linear range [lo, hi) of a block as its owner asked for it.
struct Extent {
  uint32_t lo = 0, hi = 0;
};
// Leaves out the padding that rounding to paragraphs adds. A request for 100 bytes gets 7
// paragraphs (112 bytes), and the extent ends after 100. When the request is unknown (0) or larger
// than the block, the whole block counts.
Extent asked_extent(const McbInfo& b) {
  uint32_t lo = uint32_t{b.segment} * 16;
  uint32_t whole = uint32_t{b.paragraphs} * 16;
  uint32_t asked = b.requested_bytes;
  if (asked == 0 || asked > whole) asked = whole;
  return {lo, lo + asked};
}

// The segment identifies a resident because each has an allocated block of its own. The pointer
// leads into m.residents, so changes made through it last.
ResidentRecord* record_at(Machine& m, uint16_t segment) {
  for (auto& [name, rec] : m.residents)
    if (rec.segment == segment) return &rec;
  return nullptr;
}

}  // namespace

// --- context ----------------------------------------------------------------------------

std::string StandinContext::option(std::string_view name, std::string_view fallback) const {
  // Presence decides, not content: an option given with an empty value returns that empty value,
  // not the fallback.
  auto it = rec.options.find(std::string(name));
  return it == rec.options.end() ? std::string(fallback) : it->second;
}

bool StandinContext::flag(std::string_view name) const {
  return rec.options.count(std::string(name)) != 0;
}

// Writes exactly the view's bytes, without a closing NUL. The caller must keep offset and length
// within the block; nothing is checked here.
void StandinContext::put(uint16_t offset, std::string_view bytes) {
  machine.mem.write_block_untracked(
      own(offset), std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

void StandinContext::put_name_text(std::string_view text) {
  PspView(machine.mem, rec.segment).set_tail(text, 0x00);
}

// The sum is formed as an int, so negative offsets work: with the entry at 0200h, -9 gives 01F7h,
// and an 8-byte mark there ends at 01FEh.
void StandinContext::put_at_entry(int offset, std::string_view bytes) {
  put(static_cast<uint16_t>(def.entry_offset + offset), bytes);
}

void StandinContext::stopped() {
  rec.state = ResidentState::kStopped;
  // Song bytes count from its first stop of the run: the player stops every driver before
  // each copy, so a second copy in the same run (a sample file after the song) stops it
  // again after its song was written.
  if (rec.stop_run != machine.run_serial) {
    // The run number tells whether the stamp is current: a moment left from an earlier run no
    // longer matches run_serial, so it needs no reset.
    rec.stop_run = machine.run_serial;
    rec.stop_moment = machine.mem.now();
  }
}

// Common end of the take_song_* methods. The buffer must be written before the vector is moved
// into the record, and a song shorter than the last one leaves the older bytes behind it in the
// buffer.
void StandinContext::keep_song(std::vector<uint8_t> bytes, bool copy_into_buffer) {
  uint32_t cap = song_cap();
  rec.cut = bytes.size() > cap;
  if (rec.cut) bytes.resize(cap);
  // The driver copies a song it is handed into its own buffer during the call.
  if (copy_into_buffer && rec.buffer_segment != 0)
    machine.mem.write_block_untracked(buffer(), bytes);
  rec.song = std::move(bytes);
  // Drops the former song's name, so a caller that knows the new one has to set rec.file after
  // this.
  rec.file.reset();
}

// Compares linear addresses, since different segment:offset pairs can name the same byte. The end
// is the size asked for, not the rounded block.
bool StandinContext::in_own_buffer(FarPtr p) const {
  if (rec.buffer_segment == 0) return false;
  const uint32_t lo = uint32_t{rec.buffer_segment} * 16;
  return p.linear().value >= lo && p.linear().value < lo + rec.buffer_bytes;
}

// The length is found in steps: the block's extent, then the end of what was written since the
// stop, then the segment, the limit and the capacity. With 3000 bytes written from the start of a
// 10000-byte block since the stop, 3000 are taken; without a stop in this run, all 10000.
void StandinContext::take_song_at(FarPtr from, std::optional<uint32_t> limit) {
  uint32_t lo = from.linear().value;
  // Stays 0 when `from` lies in no block or beyond the bytes its owner asked for; an empty song
  // then replaces the one held.
  uint32_t len = 0;
  bool past_block = false;
  if (auto block = machine.dos.block_containing(from.linear())) {
    Extent e = asked_extent(*block);
    if (lo >= e.lo && lo < e.hi) {
      uint32_t to = e.hi;
      if (rec.stop_run == machine.run_serial) {
        uint32_t written = machine.mem.written_end_since(rec.stop_moment, from.linear(), e.hi);
        // An end at or below the start means nothing was written there since the stop, so the
        // block's end stands.
        if (written > lo) to = written;
        // Writes are journalled as runs, and DOS's own control blocks are not journalled:
        // the byte after the block's end written along with its last byte means that the
        // song went on past the block.
        past_block = to == e.hi && machine.mem.written_end_since(rec.stop_moment, Linear(e.hi - 1),
                                                                 e.hi + 1) == e.hi + 1;
      }
      len = to - lo;
    }
  }
  len = std::min<uint32_t>(len, 0x10000u - from.off);  // a song lies within one segment
  // A limit also bears on the cut flag: writing past the block counts only if the song fell short
  // of the known length. With 300 bytes left in the block, a limit of 500 marks it cut, a limit of
  // 300 does not.
  if (limit) len = std::min(len, *limit);
  // Only what a buffer of song_cap() bytes can take is read: the rest is cut.
  bool over = len > song_cap() || (past_block && (!limit || len < *limit));
  std::vector<uint8_t> bytes = machine.mem.read_vector(from, std::min(len, song_cap()));
  // A song already in the driver's buffer is not copied: one that starts partway in would
  // otherwise be moved to the buffer's start.
  keep_song(std::move(bytes), !in_own_buffer(from));
  // Set after keep_song, which sees bytes already trimmed to capacity and so records the song as
  // uncut.
  rec.cut = over;
}

FarPtr StandinContext::song_area() const {
  if (def.song_area) return def.song_area(*this);
  return rec.buffer_segment != 0 ? buffer() : FarPtr();
}

bool StandinContext::hold_written_song() {
  // Without a stop in this run there is no moment to count writes from, so older buffer contents
  // are not mistaken for a new song.
  if (rec.stop_run != machine.run_serial) return false;
  if (rec.state == "playing" || rec.state == "fading") return false;  // it took it at start
  const FarPtr area = song_area();
  if (area.is_null()) return false;
  const Linear from = area.linear();
  const uint32_t segment_end = from.value + (0x10000u - area.off);
  if (machine.mem.written_end_since(rec.stop_moment, from, segment_end) <= from.value) return false;
  take_song_at(area);
  // Runs after the take because keep_song clears rec.file; PMD's hook puts the told name back
  // here.
  if (def.took_song) def.took_song(*this);
  return true;
}

// Trusts the given length and looks at neither memory blocks nor the stop moment. The segment's
// end still bounds it: 5000 bytes at offset F000h become 4096.
void StandinContext::take_song_bytes(FarPtr from, uint32_t length) {
  uint32_t len = std::min<uint32_t>(length, 0x10000u - from.off);
  bool over = len > song_cap();
  std::vector<uint8_t> bytes = machine.mem.read_vector(from, std::min(len, song_cap()));
  keep_song(std::move(bytes), !in_own_buffer(from));
  rec.cut = over;
}

bool StandinContext::take_song_file(std::string_view name_cp932) {
  std::optional<std::string> path = machine.dos.host_path(name_cp932);
  // Both failures return before keep_song, so the song held so far, its name and its cut flag
  // survive.
  if (!path) return false;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return false;
  // Read one byte past what it can hold, to know whether the song was cut.
  std::vector<uint8_t> bytes(song_cap() + 1);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the vector ends the read early, and gcount gives its true size. With a
  // 65520-byte buffer, a 70000-byte file yields 65521 bytes, which keep_song trims and marks as
  // cut.
  bytes.resize(static_cast<size_t>(in.gcount()));
  keep_song(std::move(bytes), true);
  rec.file = cp932_to_utf8_lossy(name_cp932);
  return true;
}

// --- calls ------------------------------------------------------------------------------

bool dispatch_call(std::span<const StandinCall> calls, uint32_t value, StandinContext& c, Regs& r) {
  for (const StandinCall& row : calls) {
    // The mask decides whether AL takes part: AX=0605h matches on_ah(0x06), leaving 05h for the
    // function to read, while an on_ax row needs all 16 bits equal.
    if ((value & row.mask) != row.key) continue;
    // A row without a function still counts as answered and stops the search.
    if (row.fn) row.fn(c, r);
    return true;
  }
  return false;
}

void standin_end_of_run(Machine& m, uint16_t instance) {
  ResidentRecord* rec = record_at(m, instance);
  if (!rec) return;
  const StandinDef* def = find_standin(rec->name);
  if (!def) return;
  StandinContext c{m, *rec, *def};
  // The row's own hook goes first, so if it leaves the state at playing or fading,
  // hold_written_song takes nothing.
  if (def->after_run) def->after_run(c);
  c.hold_written_song();
}

void answer_stop(StandinContext& c, Regs&) {
  c.stopped();
}
void answer_fade(StandinContext& c, Regs&) {
  c.fading();
}

void standin_routine(Machine& m, uint16_t instance, uint8_t int_no, Regs& r) {
  ResidentRecord* rec = record_at(m, instance);
  if (!rec) return;
  const StandinDef* def = find_standin(rec->name);
  if (!def) return;
  StandinContext c{m, *rec, *def};
  // A row's call function replaces the table altogether. Only it receives int_no, the one thing
  // that tells several vectors apart, since they all lead to the same entry.
  if (def->call)
    def->call(c, int_no, r);
  else
    dispatch_call(def->calls, r.ax, c, r);
}

// --- catalogue --------------------------------------------------------------------------

const StandinDef* find_standin(std::string_view name) {
  for (const StandinDef* d : standin_catalogue())
    if (d->name == name) return d;
  return nullptr;
}

std::vector<StandinOption> standin_options(const StandinDef& def) {
  std::vector<StandinOption> all;
  // Follows has_buffer alone, so --buffer is listed even where wants_buffer may turn the buffer
  // down; load_standin then refuses the option.
  if (def.has_buffer) all.push_back(kBufferOption);
  all.insert(all.end(), def.options.begin(), def.options.end());
  return all;
}

// --- loading ----------------------------------------------------------------------------

std::string vector_owner(const Machine& m, uint8_t int_no) {
  // Tries the most exact match first: the idle stub, registered routines, a resident's segment,
  // the memory block, then the address range. An empty result means the vector is free.
  FarPtr target = m.vector(int_no);
  if (target.linear() == kIretStub.linear()) return "";
  if (const RoutineRef* r = m.routine_at(target.linear())) {
    if (r->kind == kStandinRoutine) {
      for (const auto& [name, rec] : m.residents)
        if (rec.segment == r->instance) return name;
    }
    if (r->kind == "dos") return "DOS";
    return r->kind;
  }
  // Catches a vector that uses a resident's segment with an offset other than its registered
  // entry.
  for (const auto& [name, rec] : m.residents)
    if (target.seg == rec.segment) return name;
  if (auto block = m.dos.block_containing(target.linear())) {
    if (block->owner == 0) return "a free memory block";
    // The name comes from the owner's block, so a vector into a program's data block is still
    // reported under the program's name.
    if (auto owner = m.dos.block_of(block->owner); owner && !owner->name.empty())
      return lower(owner->name);
  }
  if (target.linear().value < uint32_t{kArenaFirstMcb} * 16 || target.seg >= 0xF000) return "DOS";
  char b[40];
  std::snprintf(b, sizeof b, "something at %04X:%04X", target.seg, target.off);
  return b;
}

std::string load_standin(Machine& m, const StandinDef& def,
                         const std::map<std::string, std::string>& options) {
  // Everything that can be refused is checked before the machine is changed, and a failed buffer
  // allocation gives back the first block. An error therefore leaves no resident, vector or memory
  // behind.
  const std::string name(def.name);
  if (m.residents.count(name)) return name + " is already resident";

  std::vector<StandinOption> known = standin_options(def);
  for (const auto& [key, value] : options) {
    auto it = std::find_if(known.begin(), known.end(),
                           [&](const StandinOption& o) { return o.name == key; });
    if (it == known.end())
      return name + " has no option --" + key + " (tavikbox load --help lists its options)";
    if (it->value.empty() && !value.empty()) return "--" + key + " takes no value";
    if (!it->value.empty() && value.empty())
      return "--" + key + " needs a value (" + std::string(it->value) + ")";
  }

  ResidentRecord rec;
  rec.name = name;
  // Has to be filled before wants_buffer and vectors_for are called, as they decide from this
  // record.
  rec.options = options;

  uint32_t buffer_bytes = kDefaultBufferBytes;
  if (auto it = options.find("buffer"); it != options.end()) {
    auto v = parse_count(it->second, 1, kDefaultBufferBytes);
    if (!v) return "--buffer must be a number of bytes from 1 to 65520, not '" + it->second + "'";
    buffer_bytes = *v;
  }
  if (def.check_options) {
    std::string error = def.check_options(options);
    if (!error.empty()) return error;
  }
  bool wants_buffer = def.wants_buffer ? def.wants_buffer(rec) : def.has_buffer;
  if (!wants_buffer && options.count("buffer"))
    return name + " has no buffer of its own with these options, so --buffer does not apply";

  std::vector<uint8_t> vectors = def.vectors_for
                                     ? def.vectors_for(rec)
                                     : std::vector<uint8_t>(def.vectors.begin(), def.vectors.end());
  // One taken vector refuses the whole load. PLAY6 and PMD both use INT 60h, for example, so they
  // cannot be resident together.
  for (uint8_t v : vectors) {
    if (m.vector(v).linear() != kIretStub.linear())
      return "cannot load " + name + ": vector " + hex2(v) + " is already taken by " +
             vector_owner(m, v);
  }

  // Its own block, owned by itself as a resident program's block is owned by its PSP.
  const uint16_t own_paras = paragraphs_for(def.own_bytes);
  DosError error = DosError::kNone;
  // The block's own segment is not known until this returns, so the system owns it until
  // set_block_owner below.
  std::optional<uint16_t> seg = m.dos.allocate(own_paras, Dos::kSystemOwner, def.own_bytes, &error);
  if (!seg) return "cannot load " + name + ": not enough free memory";
  const uint16_t s = *seg;
  m.dos.set_block_owner(s, s);
  m.dos.set_block_name(s, upper(name));
  m.mem.fill_untracked(FarPtr(s, 0), uint32_t{own_paras} * 16, 0);

  uint16_t buffer_seg = 0;
  if (wants_buffer) {
    std::optional<uint16_t> b = m.dos.allocate(paragraphs_for(buffer_bytes), s, buffer_bytes);
    if (!b) {
      m.dos.free(s);
      return "cannot load " + name + ": not enough free memory for a buffer of " +
             std::to_string(buffer_bytes) + " bytes";
    }
    buffer_seg = *b;
    m.dos.set_block_name(buffer_seg, upper(name));
    m.mem.fill_untracked(FarPtr(buffer_seg, 0), uint32_t{paragraphs_for(buffer_bytes)} * 16, 0);
  }

  // A PSP-like header: INT 20h, the top of its memory, no environment, an empty command
  // tail.
  PspView psp(m.mem, s);
  // The top of memory is the first paragraph past the block: segment 1000h with 256 paragraphs
  // gives 1100h.
  psp.set_header(static_cast<uint16_t>(s + own_paras));
  psp.set_tail("");

  rec.segment = s;
  rec.buffer_segment = buffer_seg;
  // Zero here makes song_cap() fall back to a full segment of 65536 bytes.
  rec.buffer_bytes = wants_buffer ? buffer_bytes : 0;
  rec.vectors = vectors;
  // Must be read before set_vector below, and in the order of rec.vectors, because unloading pairs
  // the two lists by index.
  for (uint8_t v : vectors) rec.saved_vectors.push_back(m.vector(v));

  ResidentRecord& kept = m.residents[name] = std::move(rec);
  const FarPtr entry(s, def.entry_offset);
  m.register_routine(entry.linear(), std::string(kStandinRoutine), s);
  for (uint8_t v : vectors) m.set_vector(v, entry);
  // Comes last because marks may overwrite parts of the header just written, as a name text at
  // 0081h does with the empty tail.
  if (def.install) {
    StandinContext c{m, kept, def};
    def.install(c);
  }
  return "";
}

std::string unload_standin(Machine& m, std::string_view name) {
  auto it = m.residents.find(std::string(name));
  if (it == m.residents.end()) return std::string(name) + " is not resident";
  ResidentRecord& rec = it->second;
  const uint16_t s = rec.segment;

  const StandinDef* def = find_standin(name);
  // Without a catalogue row, 0200h is assumed, the default entry_offset of StandinDef.
  const uint32_t entry = FarPtr(s, def ? def->entry_offset : 0x0200).linear().value;
  uint32_t own_lo = uint32_t{s} * 16, own_hi = own_lo + 16;
  if (auto block = m.dos.block_of(s); block && block->owner == s)
    own_hi = own_lo + uint32_t{block->paragraphs} * 16;
  for (size_t i = 0; i < rec.vectors.size(); ++i) {
    uint32_t target = m.vector(rec.vectors[i]).linear().value;
    // A vector that something else has since taken over points elsewhere and is left alone;
    // restoring it would unhook the newcomer.
    bool points_at_it = target == entry || (target >= own_lo && target < own_hi);
    if (points_at_it && i < rec.saved_vectors.size())
      m.set_vector(rec.vectors[i], rec.saved_vectors[i]);
  }
  if (const RoutineRef* r = m.routine_at(Linear(entry));
      r && r->kind == kStandinRoutine && r->instance == s)
    m.remove_routines_in(Linear(entry), entry + 1);
  // Its blocks are owned by its own segment; a block that went elsewhere is left alone.
  m.dos.free_all_owned_by(s);
  // Invalidates rec, so it has to follow the last use of the saved vectors; s is a copy made
  // earlier.
  m.residents.erase(it);
  return "";
}

}  // namespace tavik
