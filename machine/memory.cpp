/*
 * Holds the machine's memory as one flat byte array, reached through far pointers whose offsets
 * wrap within their segment. Tracked writes also go through journal(), which stamps each written
 * linear range with a rising clock; untracked writes change the bytes alone. written_end_since()
 * then answers from those ranges how far an area was written after a given moment.
 */
#include "machine/memory.h"

#include <algorithm>

namespace tavik {

namespace {
// Journal entries beyond this are folded into the last one; a run never needs so many.
constexpr size_t kJournalLimit = 1u << 16;
}  // namespace

Memory::Memory() : bytes_(kMemorySize, 0) {}

uint16_t Memory::read16(FarPtr p) const {
  return static_cast<uint16_t>(read8(p) | (read8(p + 1) << 8));
}

uint32_t Memory::read32(FarPtr p) const {
  return uint32_t{read16(p)} | (uint32_t{read16(p + 2)} << 16);
}

void Memory::write8(FarPtr p, uint8_t v) {
  uint32_t a = p.linear().value;
  bytes_[a] = v;
  journal(a, 1);
}

void Memory::write16(FarPtr p, uint16_t v) {
  write8(p, static_cast<uint8_t>(v & 0xFF));
  write8(p + 1, static_cast<uint8_t>(v >> 8));
}

void Memory::read_block(FarPtr src, std::span<uint8_t> out) const {
  for (size_t i = 0; i < out.size(); ++i) out[i] = read8(src + static_cast<uint16_t>(i));
}

std::vector<uint8_t> Memory::read_vector(FarPtr src, uint32_t count) const {
  std::vector<uint8_t> v(count);
  read_block(src, v);
  return v;
}

void Memory::write_block_untracked(FarPtr dst, std::span<const uint8_t> in) {
  for (size_t i = 0; i < in.size(); ++i)
    bytes_[(dst + static_cast<uint16_t>(i)).linear().value] = in[i];
}

void Memory::write_block(FarPtr dst, std::span<const uint8_t> in) {
  write_block_untracked(dst, in);
  // Journal in runs that do not wrap, so a block that wraps its segment stays exact.
  size_t done = 0;
  while (done < in.size()) {
    FarPtr at = dst + static_cast<uint16_t>(done);
    size_t run = std::min<size_t>(in.size() - done, 0x10000u - at.off);
    uint32_t lo = at.linear().value;
    // Linear addresses wrap at 1 MiB too: 32 bytes at FFFF:0000 are journalled as 16 at FFFF0h,
    // then 16 at 0.
    run = std::min<size_t>(run, kMemorySize - lo);
    journal(lo, static_cast<uint32_t>(run));
    done += run;
  }
}

void Memory::fill_untracked(FarPtr dst, uint32_t count, uint8_t value) {
  for (uint32_t i = 0; i < count; ++i)
    bytes_[(dst + static_cast<uint16_t>(i)).linear().value] = value;
}

std::string Memory::read_cstring(FarPtr p, uint32_t max_len) const {
  std::string s;
  for (uint32_t i = 0; i < max_len; ++i) {
    uint8_t c = read8(p + static_cast<uint16_t>(i));
    if (c == 0) break;
    s.push_back(static_cast<char>(c));
  }
  return s;
}

bool Memory::equals(FarPtr p, std::span<const uint8_t> expected) const {
  for (size_t i = 0; i < expected.size(); ++i)
    if (read8(p + static_cast<uint16_t>(i)) != expected[i]) return false;
  return true;
}

void Memory::journal(uint32_t lo, uint32_t count) {
  if (count == 0) return;
  // One tick per journalled range, so write16 advances the clock by two.
  ++clock_;
  uint32_t hi = lo + count;
  if (!journal_.empty()) {
    Written& last = journal_.back();
    // A write that continues the last one (the usual byte-by-byte decoder) extends it.
    if (lo >= last.lo && lo <= last.hi) {
      // Appending at 104 to [100,104) gives [100,105), and the whole range takes the new time.
      // Rewriting [100,102) gets its own entry instead, so a later query ends at 102, not 104.
      if (hi >= last.hi) {
        last.hi = hi;
        last.last = clock_;
      } else {
        // Inside the last run: it is written later than the run's end.
        if (journal_.size() < kJournalLimit) journal_.push_back({lo, hi, clock_});
      }
      return;
    }
  }
  if (journal_.size() < kJournalLimit) {
    journal_.push_back({lo, hi, clock_});
  } else {
    Written& last = journal_.back();
    // The widened entry also spans any gap between the two ranges.
    last.lo = std::min(last.lo, lo);
    last.hi = std::max(last.hi, hi);
    last.last = clock_;
  }
}

uint32_t Memory::written_end_since(uint64_t since, Linear lo, uint32_t hi) const {
  uint32_t end = 0;
  for (const Written& w : journal_) {
    // A write stamped exactly `since` counts as old.
    if (w.last <= since) continue;
    if (w.hi <= lo.value || w.lo >= hi) continue;
    // Clipped to the area asked about: an entry [100,200) queried up to 150 yields 150. Zero means
    // nothing was written there.
    end = std::max(end, std::min(w.hi, hi));
  }
  return end;
}

void Memory::clear_journal() {
  // clock_ keeps running, so moments taken before the clearing still compare correctly with later
  // writes.
  journal_.clear();
}

}  // namespace tavik
