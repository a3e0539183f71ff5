// The machine's one flat 1 MiB real-mode memory. Every access by a DOS program, the DOS
// kernel or a stand-in driver goes through this type, so nothing can reach host memory
// outside the machine: linear addresses wrap at 1 MiB, far offsets wrap in their segment.
//
// Writes are journalled for the length of one run (the journal is not saved), so that a
// stand-in can tell how far a song was written into its buffer since it was last stopped.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "machine/memory/far_ptr.h"

namespace tavik {

class Memory {
 public:
  Memory();  // all zero
  ~Memory();
  Memory(const Memory& other);
  Memory& operator=(const Memory& other);

  uint8_t read8(Linear a) const { return bytes_[a.value]; }
  uint8_t read8(FarPtr p) const { return bytes_[p.linear().value]; }
  uint16_t read16(FarPtr p) const;  // little-endian, the second byte at offset + 1 (wraps)
  uint32_t read32(FarPtr p) const;
  void write8(FarPtr p, uint8_t v);
  void write16(FarPtr p, uint16_t v);

  // Block moves with the CPU's wrap rules: the offset wraps within the segment.
  void read_block(FarPtr src, std::span<uint8_t> out) const;
  std::vector<uint8_t> read_vector(FarPtr src, uint32_t count) const;
  void write_block(FarPtr dst, std::span<const uint8_t> in);
  // Fills that are not a song being written (zeroing a buffer or a work block) are not
  // journalled.
  void fill_untracked(FarPtr dst, uint32_t count, uint8_t value);
  void write_block_untracked(FarPtr dst, std::span<const uint8_t> in);

  // A NUL-terminated text at p, at most max_len bytes (the NUL not included).
  std::string read_cstring(FarPtr p, uint32_t max_len = 255) const;
  bool equals(FarPtr p, std::span<const uint8_t> expected) const;

  // --- the write journal of the current run -----------------------------------------
  // A moment in the run; every journalled write after it is later than it.
  uint64_t now() const { return clock_; }
  // One past the highest linear address in [lo, hi) written after `since`, or 0 if none.
  uint32_t written_end_since(uint64_t since, Linear lo, uint32_t hi) const;
  void clear_journal();

  // Whole memory, for saving and loading the machine.
  std::span<uint8_t> raw() { return {bytes_, kMemorySize}; }
  std::span<const uint8_t> raw() const { return {bytes_, kMemorySize}; }
  // Makes all of memory zero again (the journal is kept). Cheap: the pages are handed back
  // and come back zero when next touched, so a run pays only for the memory it uses.
  void zero_all();

 private:
  struct Written {
    uint32_t lo, hi;  // linear [lo, hi)
    uint64_t last;    // moment of the write that reached hi
  };
  void journal(uint32_t lo, uint32_t count);

  // One private anonymous mapping of kMemorySize bytes: zero without being written.
  uint8_t* bytes_;
  std::vector<Written> journal_;
  uint64_t clock_ = 0;
};

}  // namespace tavik
