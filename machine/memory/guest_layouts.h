// The DOS structures in guest memory as typed views: the memory control block in the
// paragraph before each block of the arena, and the program segment prefix at the start
// of a program's (or a resident's) block. Every offset into them is named here and
// nowhere else. Writes through a view are the kernel's bookkeeping, not program data, so
// they are not journalled.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "machine/memory/memory.h"

namespace tavik {

// --- the memory control block ----------------------------------------------------------
// 16 bytes. Bytes 5 to 7 are unused by DOS; this machine keeps the owner's requested byte
// count there, which the stand-ins need to know how much of a block is meant.
struct McbLayout {
  static constexpr uint16_t kType = 0;       // 'M', or 'Z' for the last block
  static constexpr uint16_t kOwner = 1;      // owner PSP segment, 0 = free
  static constexpr uint16_t kSize = 3;       // paragraphs of the block
  static constexpr uint16_t kRequested = 5;  // 24 bits, little-endian
  static constexpr uint16_t kName = 8;       // the owner's program name, NUL-padded
  static constexpr uint16_t kNameLength = 8;
  static constexpr uint16_t kBytes = 16;

  static constexpr uint8_t kTypeMiddle = 'M';
  static constexpr uint8_t kTypeLast = 'Z';
  static constexpr uint32_t kRequestedMax = 0xFFFFFF;
};
static_assert(McbLayout::kOwner + 2 == McbLayout::kSize);
static_assert(McbLayout::kSize + 2 == McbLayout::kRequested);
static_assert(McbLayout::kRequested + 3 == McbLayout::kName);
static_assert(McbLayout::kName + McbLayout::kNameLength == McbLayout::kBytes);

// One control block, by the segment of the control block itself (the block's segment
// minus one).
class McbView {
 public:
  McbView(Memory& mem, uint16_t mcb) : mem_(mem), mcb_(mcb) {}

  uint8_t type() const { return mem_.read8(at(McbLayout::kType)); }
  bool valid() const { return type() == McbLayout::kTypeMiddle || type() == McbLayout::kTypeLast; }
  bool last() const { return type() == McbLayout::kTypeLast; }
  uint16_t owner() const { return mem_.read16(at(McbLayout::kOwner)); }
  uint16_t size() const { return mem_.read16(at(McbLayout::kSize)); }
  uint32_t requested() const {
    return uint32_t{mem_.read8(at(McbLayout::kRequested))} |
           uint32_t{mem_.read8(at(McbLayout::kRequested + 1))} << 8 |
           uint32_t{mem_.read8(at(McbLayout::kRequested + 2))} << 16;
  }
  std::string name() const {
    return mem_.read_cstring(at(McbLayout::kName), McbLayout::kNameLength);
  }

  void set_type(bool last) {
    put8(McbLayout::kType, last ? McbLayout::kTypeLast : McbLayout::kTypeMiddle);
  }
  void set_owner(uint16_t owner) { put16(McbLayout::kOwner, owner); }
  void set_size(uint16_t paragraphs) { put16(McbLayout::kSize, paragraphs); }
  void set_requested(uint32_t bytes) {
    bytes = std::min(bytes, McbLayout::kRequestedMax);
    const uint8_t b[3] = {static_cast<uint8_t>(bytes), static_cast<uint8_t>(bytes >> 8),
                          static_cast<uint8_t>(bytes >> 16)};
    mem_.write_block_untracked(at(McbLayout::kRequested), b);
  }
  void set_name(std::string_view name) {
    std::array<uint8_t, McbLayout::kNameLength> b{};
    for (size_t i = 0; i < b.size() && i < name.size(); ++i) b[i] = static_cast<uint8_t>(name[i]);
    mem_.write_block_untracked(at(McbLayout::kName), b);
  }
  // A fresh control block: free, nothing requested, no name.
  void init(bool last, uint16_t paragraphs) {
    set_type(last);
    set_owner(0);
    set_size(paragraphs);
    set_requested(0);
    set_name("");
  }

 private:
  FarPtr at(uint16_t offset) const { return FarPtr(mcb_, offset); }
  void put8(uint16_t offset, uint8_t v) {
    const uint8_t b[1] = {v};
    mem_.write_block_untracked(at(offset), b);
  }
  void put16(uint16_t offset, uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    mem_.write_block_untracked(at(offset), b);
  }

  Memory& mem_;
  uint16_t mcb_;
};

// --- the program segment prefix ---------------------------------------------------------
// 256 bytes: the fields this machine fills in and reads (the rest of what DOS's loader
// builds for a genuine program too).
struct PspLayout {
  static constexpr uint16_t kInt20 = 0x00;        // CD 20: INT 20h, the old way to end
  static constexpr uint16_t kTopOfMemory = 0x02;  // first segment beyond its block
  static constexpr uint16_t kTerminate = 0x0A;    // INT 22h, 23h, 24h as they were
  static constexpr uint16_t kParent = 0x16;       // the PSP of the program that ran it
  static constexpr uint16_t kHandles = 0x18;      // the job file table, 20 bytes
  static constexpr uint16_t kEnvironment = 0x2C;  // segment of its environment block
  static constexpr uint16_t kHandleCount = 0x32;  // word
  static constexpr uint16_t kHandleTable = 0x34;  // far pointer to the job file table
  static constexpr uint16_t kPreviousPsp = 0x38;  // far pointer, FFFF:FFFF
  static constexpr uint16_t kDosVersion = 0x40;   // what 30h reports to it
  static constexpr uint16_t kDosCall = 0x50;      // CD 21 CB: INT 21h, RETF
  static constexpr uint16_t kFcb1 = 0x5C;
  static constexpr uint16_t kFcb2 = 0x6C;
  static constexpr uint16_t kTailCount = 0x80;  // length of the command tail, and the DTA
  static constexpr uint16_t kTail = 0x81;       // the tail, ended by CR
  static constexpr uint16_t kBytes = 0x100;
  static constexpr uint16_t kTailMax = 126;  // the CR takes the last byte
};
static_assert(PspLayout::kTopOfMemory + 2 < PspLayout::kEnvironment);
static_assert(PspLayout::kTailCount + 1 == PspLayout::kTail);
static_assert(PspLayout::kTail + PspLayout::kTailMax + 1 == PspLayout::kBytes);

class PspView {
 public:
  PspView(Memory& mem, uint16_t psp) : mem_(mem), psp_(psp) {}

  uint16_t top_of_memory() const { return mem_.read16(at(PspLayout::kTopOfMemory)); }
  uint16_t environment() const { return mem_.read16(at(PspLayout::kEnvironment)); }
  FarPtr tail_address() const { return at(PspLayout::kTail); }

  // INT 20h at its start and the first segment past its block, as every PSP begins.
  void set_header(uint16_t top_of_memory) {
    const uint8_t b[4] = {0xCD, 0x20, static_cast<uint8_t>(top_of_memory),
                          static_cast<uint8_t>(top_of_memory >> 8)};
    mem_.write_block_untracked(at(PspLayout::kInt20), b);
  }
  void set_environment(uint16_t segment) {
    const uint8_t b[2] = {static_cast<uint8_t>(segment), static_cast<uint8_t>(segment >> 8)};
    mem_.write_block_untracked(at(PspLayout::kEnvironment), b);
  }
  // The command tail: its length, the bytes (at most kTailMax) and `end` after them (the
  // CR that DOS puts there, or a NUL where a resident keeps a text in its place).
  void set_tail(std::string_view tail, uint8_t end = 0x0D) {
    tail = tail.substr(0, PspLayout::kTailMax);
    const uint8_t count[1] = {static_cast<uint8_t>(tail.size())};
    const uint8_t last[1] = {end};
    mem_.write_block_untracked(at(PspLayout::kTailCount), count);
    mem_.write_block_untracked(
        at(PspLayout::kTail),
        std::span(reinterpret_cast<const uint8_t*>(tail.data()), tail.size()));
    mem_.write_block_untracked(at(static_cast<uint16_t>(PspLayout::kTail + tail.size())), last);
  }

 private:
  FarPtr at(uint16_t offset) const { return FarPtr(psp_, offset); }

  Memory& mem_;
  uint16_t psp_;
};

}  // namespace tavik
