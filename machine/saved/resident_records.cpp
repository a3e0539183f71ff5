/*
 * Writes and reads the residents' records as a plain sequence of fields without tags, so
 * write_resident and read_resident must keep to the same order and widths. write_song decides
 * whether a song is stored in full or as an address and length in the saved memory. read_song
 * turns either form back into bytes, which is why reading needs the memory runs already parsed.
 */
#include "machine/saved/resident_records.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace tavik {

namespace {

// A stand-in's song is kept as its bytes or, when it is what the stand-in's buffer holds
// from its start (a driver copies what it takes into its buffer), as that place in the
// memory of the image, so that a song is not written twice.
constexpr uint8_t kSongBytes = 0;
constexpr uint8_t kSongInMemory = 1;

void write_song(ImageWriter& w, const ResidentRecord& r, const Machine& m,
                const std::vector<MemoryExtent>& free) {
  const uint32_t lo = uint32_t{r.buffer_segment} * 16;
  // 64 bits wide, so that a very long song cannot wrap round to an end that seems to lie inside
  // memory.
  const uint64_t hi = uint64_t{lo} + r.song.size();
  // Both ranges are half-open: a 96-byte song at segment 0x2000 covers 0x20000 to 0x20060, so a
  // free block starting at 0x20060 does not touch it, but one starting at 0x20050 does.
  const bool kept = std::none_of(free.begin(), free.end(), [&](const MemoryExtent& f) {
    return f.lo < hi && lo < f.hi;  // memory there is not saved
  });
  // The range check stands before memcmp, which could otherwise read past the end of memory. When
  // one test fails, for instance because the buffer's contents have changed, the song is written
  // as bytes.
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

std::vector<uint8_t> read_song(ImageReader& in, const MemoryRuns& memory) {
  const uint8_t form = in.u8();
  if (form == kSongBytes) return in.bytes();
  if (form != kSongInMemory) damaged("a song of no known form");
  const uint32_t lo = in.u32();
  const uint32_t len = in.u32();
  // Compares with the room left after lo, since lo + len could overflow 32 bits and pass.
  if (lo >= kMemorySize || len > kMemorySize - lo) damaged("a song lies outside memory");
  return bytes_in_runs(memory, lo, len);
}

void write_resident(ImageWriter& w, const std::string& key, const ResidentRecord& r,
                    const Machine& m, const std::vector<MemoryExtent>& free) {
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
  // The flag keeps a record without a file apart from one whose file name is empty.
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

std::pair<std::string, ResidentRecord> read_resident(ImageReader& in, const MemoryRuns& memory) {
  std::string key = in.str();
  ResidentRecord r;
  r.name = in.str();
  r.segment = in.u16();
  r.buffer_segment = in.u16();
  r.buffer_bytes = in.u32();
  r.vectors = in.bytes();
  for (uint32_t n = in.count(4); n > 0; --n) {
    // Read in a statement of its own: as two arguments of one call, segment and offset could be
    // read in either order.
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
    // The key is read first on its own, because an assignment evaluates its right side first and
    // would take the value from the key's bytes.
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

}  // namespace

void write_residents(ImageWriter& w, const Machine& m, const std::vector<MemoryExtent>& free) {
  w.u32(static_cast<uint32_t>(m.residents.size()));
  for (const auto& [key, rec] : m.residents) write_resident(w, key, rec, m, free);
}

std::map<std::string, ResidentRecord> read_residents(ImageReader& in, const MemoryRuns& memory) {
  std::map<std::string, ResidentRecord> out;
  // insert keeps the first record of a repeated key; a later one is read and dropped.
  for (uint32_t n = in.count(4); n > 0; --n) out.insert(read_resident(in, memory));
  return out;
}

}  // namespace tavik
