#include "machine/memory/memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace tavik {

namespace {

// Journal entries beyond this are folded into the last one; a run never needs so many.
constexpr size_t kJournalLimit = 1u << 16;

uint8_t* map_memory() {
  void* p =
      ::mmap(nullptr, kMemorySize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return static_cast<uint8_t*>(p);
}

// Calls fn(linear, offset_in_block, length) for each piece of a block of `count` bytes at
// `at` that neither wraps its segment nor the end of memory, in order.
template <typename Fn>
void for_each_run(FarPtr at, size_t count, Fn fn) {
  size_t done = 0;
  while (done < count) {
    const FarPtr p = at + static_cast<uint16_t>(done);
    const uint32_t lo = p.linear().value;
    const size_t run = std::min({count - done, size_t{0x10000} - p.off, size_t{kMemorySize} - lo});
    fn(lo, done, run);
    done += run;
  }
}

}  // namespace

Memory::Memory() : bytes_(map_memory()) {}

Memory::~Memory() {
  ::munmap(bytes_, kMemorySize);
}

Memory::Memory(const Memory& other)
    : bytes_(map_memory()), journal_(other.journal_), clock_(other.clock_) {
  std::memcpy(bytes_, other.bytes_, kMemorySize);
}

Memory& Memory::operator=(const Memory& other) {
  if (this != &other) {
    std::memcpy(bytes_, other.bytes_, kMemorySize);
    journal_ = other.journal_;
    clock_ = other.clock_;
  }
  return *this;
}

void Memory::zero_all() {
  // Private anonymous pages read as zero again after MADV_DONTNEED.
  if (::madvise(bytes_, kMemorySize, MADV_DONTNEED) != 0) std::memset(bytes_, 0, kMemorySize);
}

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
  for_each_run(src, out.size(), [&](uint32_t lo, size_t at, size_t n) {
    std::memcpy(out.data() + at, bytes_ + lo, n);
  });
}

std::vector<uint8_t> Memory::read_vector(FarPtr src, uint32_t count) const {
  std::vector<uint8_t> v(count);
  read_block(src, v);
  return v;
}

void Memory::write_block_untracked(FarPtr dst, std::span<const uint8_t> in) {
  for_each_run(dst, in.size(), [&](uint32_t lo, size_t at, size_t n) {
    std::memcpy(bytes_ + lo, in.data() + at, n);
  });
}

void Memory::write_block(FarPtr dst, std::span<const uint8_t> in) {
  // Journalled in runs that do not wrap, so a block that wraps its segment stays exact.
  for_each_run(dst, in.size(), [&](uint32_t lo, size_t at, size_t n) {
    std::memcpy(bytes_ + lo, in.data() + at, n);
    journal(lo, static_cast<uint32_t>(n));
  });
}

void Memory::fill_untracked(FarPtr dst, uint32_t count, uint8_t value) {
  for_each_run(dst, count,
               [&](uint32_t lo, size_t, size_t n) { std::memset(bytes_ + lo, value, n); });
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
  bool same = true;
  for_each_run(p, expected.size(), [&](uint32_t lo, size_t at, size_t n) {
    same = same && std::memcmp(bytes_ + lo, expected.data() + at, n) == 0;
  });
  return same;
}

void Memory::journal(uint32_t lo, uint32_t count) {
  if (count == 0) return;
  ++clock_;
  uint32_t hi = lo + count;
  if (!journal_.empty()) {
    Written& last = journal_.back();
    // A write that continues the last one (the usual byte-by-byte decoder) extends it.
    if (lo >= last.lo && lo <= last.hi) {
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
    last.lo = std::min(last.lo, lo);
    last.hi = std::max(last.hi, hi);
    last.last = clock_;
  }
}

uint32_t Memory::written_end_since(uint64_t since, Linear lo, uint32_t hi) const {
  uint32_t end = 0;
  for (const Written& w : journal_) {
    if (w.last <= since) continue;
    if (w.hi <= lo.value || w.lo >= hi) continue;
    end = std::max(end, std::min(w.hi, hi));
  }
  return end;
}

void Memory::clear_journal() {
  journal_.clear();
}

}  // namespace tavik
