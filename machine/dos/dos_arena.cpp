// The memory arena of the machine's DOS: memory control blocks from a low segment up to
// the arena's end, allocated first fit, freed and resized as DOS does (48h, 49h, 4Ah).
#include <algorithm>
#include <cstdio>

#include "machine/dos/dos.h"
#include "machine/kernel/machine.h"
#include "machine/memory/guest_layouts.h"
#include "machine/text/readable_text.h"

namespace tavik {

namespace {

McbInfo read_mcb(Memory& mem, uint16_t mcb) {
  const McbView v(mem, mcb);
  McbInfo b;
  b.mcb = mcb;
  b.segment = static_cast<uint16_t>(mcb + 1);
  b.owner = v.owner();
  b.paragraphs = v.size();
  b.requested_bytes = v.requested();
  b.last = v.last();
  b.name = v.name();
  return b;
}

uint32_t block_lo(const McbInfo& b) {
  return uint32_t{b.segment} * 16;
}
uint32_t block_hi(const McbInfo& b) {
  return (uint32_t{b.segment} + b.paragraphs) * 16;
}

}  // namespace

// --- the arena -------------------------------------------------------------------------------

struct Dos::Walk {
  std::vector<McbInfo> blocks;
  bool damaged = false;
  uint32_t broken_at = 0;  // the segment where the chain stopped being whole
};

// Follows the chain from the first control block. Each step moves strictly upward and no
// block may reach past the arena's end, so a damaged chain ends the walk instead of looping
// or leaving the arena.
Dos::Walk Dos::walk() const {
  Walk w;
  uint32_t mcb = kArenaFirstMcb;
  for (;;) {
    w.broken_at = mcb;
    if (mcb >= kArenaEnd) {
      w.damaged = true;  // ran to the end without a last block
      break;
    }
    if (!McbView(m_.mem, static_cast<uint16_t>(mcb)).valid()) {
      w.damaged = true;
      break;
    }
    McbInfo b = read_mcb(m_.mem, static_cast<uint16_t>(mcb));
    const uint32_t next = mcb + 1 + b.paragraphs;
    if (next > kArenaEnd) {
      w.damaged = true;
      break;
    }
    w.blocks.push_back(std::move(b));
    if (w.blocks.back().last) break;
    mcb = next;
  }
  return w;
}

void Dos::boot() {
  McbView(m_.mem, kArenaFirstMcb).init(true, static_cast<uint16_t>(kArenaEnd - kArenaFirstMcb - 1));
  const uint8_t iret[1] = {0xCF};
  m_.mem.write_block_untracked(kDosEntry, iret);
  m_.register_routine(kDosEntry.linear(), std::string(kDosRoutine), 0);
  m_.set_vector(0x21, kDosEntry);
}

std::string Dos::arena_damage() const {
  const Walk w = walk();
  if (!w.damaged) return "";
  char b[96];
  if (w.broken_at >= kArenaEnd)
    std::snprintf(b, sizeof b, "the chain of memory control blocks has no last block");
  else
    std::snprintf(b, sizeof b, "the memory control block at %04Xh is broken",
                  static_cast<unsigned>(w.broken_at));
  std::string text = b;
  // The block before the break is where an overrun most likely came from.
  if (!w.blocks.empty() && w.blocks.back().owner != 0) {
    const std::optional<McbInfo> owner = block_of(w.blocks.back().owner);
    const std::string name = owner ? readable_line(owner->name) : "";
    if (!name.empty()) text += ", after a block of " + name;
  }
  return text;
}

std::vector<McbInfo> Dos::arena() const {
  return walk().blocks;
}

std::optional<McbInfo> Dos::block_of(uint16_t segment) const {
  for (McbInfo& b : walk().blocks)
    if (b.segment == segment) return b;
  return std::nullopt;
}

std::optional<McbInfo> Dos::block_containing(Linear address) const {
  for (McbInfo& b : walk().blocks)
    if (address.value >= block_lo(b) && address.value < block_hi(b)) return b;
  return std::nullopt;
}

void Dos::set_block_name(uint16_t segment, std::string_view name) {
  if (auto b = block_of(segment)) McbView(m_.mem, b->mcb).set_name(name);
}

void Dos::set_block_owner(uint16_t segment, uint16_t owner) {
  if (auto b = block_of(segment)) McbView(m_.mem, b->mcb).set_owner(owner);
}

std::optional<uint16_t> Dos::allocate(uint16_t paragraphs, uint16_t owner, uint32_t requested_bytes,
                                      DosError* error, uint16_t* largest) {
  if (largest != nullptr) *largest = 0;
  const Walk w = walk();
  if (w.damaged) {
    set_error(error, DosError::kArenaTrashed);
    return std::nullopt;
  }
  if (owner == 0) owner = kSystemOwner;  // owner 0 would mark the block free
  uint16_t best = 0;
  for (const McbInfo& b : w.blocks) {
    if (b.owner != 0) continue;
    if (b.paragraphs < paragraphs) {
      best = std::max(best, b.paragraphs);
      continue;
    }
    // First fit: take the front of the block, the rest stays free behind it.
    if (b.paragraphs > paragraphs) {
      const uint16_t rest_mcb = static_cast<uint16_t>(b.segment + paragraphs);
      McbView(m_.mem, rest_mcb).init(b.last, static_cast<uint16_t>(b.paragraphs - paragraphs - 1));
      McbView(m_.mem, b.mcb).set_type(false);
    }
    McbView v(m_.mem, b.mcb);
    v.set_size(paragraphs);
    v.set_owner(owner);
    v.set_requested(requested_bytes);
    v.set_name("");
    set_error(error, DosError::kNone);
    return b.segment;
  }
  if (largest != nullptr) *largest = best;
  set_error(error, DosError::kInsufficientMemory);
  return std::nullopt;
}

void Dos::release(const McbInfo& b) {
  McbView v(m_.mem, b.mcb);
  v.set_owner(0);
  v.set_requested(0);
  v.set_name("");
  m_.remove_routines_in(Linear(block_lo(b)), block_hi(b));
}

// Merges every run of adjacent free blocks into one.
void Dos::coalesce() {
  const Walk w = walk();
  const auto& bs = w.blocks;
  for (size_t i = 0; i < bs.size();) {
    if (bs[i].owner != 0) {
      ++i;
      continue;
    }
    size_t j = i;
    uint32_t total = bs[i].paragraphs;
    while (j + 1 < bs.size() && bs[j + 1].owner == 0) {
      ++j;
      total += 1u + bs[j].paragraphs;
    }
    if (j > i) {
      McbView v(m_.mem, bs[i].mcb);
      v.set_size(static_cast<uint16_t>(total));  // within the arena, so below 10000h
      v.set_type(bs[j].last);
    }
    i = j + 1;
  }
}

DosError Dos::free(uint16_t segment) {
  const Walk w = walk();
  for (const McbInfo& b : w.blocks) {
    if (b.segment != segment) continue;
    release(b);
    coalesce();
    return DosError::kNone;
  }
  return w.damaged ? DosError::kArenaTrashed : DosError::kInvalidBlock;
}

DosError Dos::resize(uint16_t segment, uint16_t paragraphs, uint16_t* largest) {
  if (largest != nullptr) *largest = 0;
  coalesce();
  const Walk w = walk();
  size_t i = 0;
  while (i < w.blocks.size() && w.blocks[i].segment != segment) ++i;
  if (i == w.blocks.size()) return w.damaged ? DosError::kArenaTrashed : DosError::kInvalidBlock;
  const McbInfo& b = w.blocks[i];
  McbView v(m_.mem, b.mcb);

  if (paragraphs <= b.paragraphs) {
    if (paragraphs < b.paragraphs) {
      // The tail becomes a free block of its own; what ran there is gone.
      McbView(m_.mem, static_cast<uint16_t>(segment + paragraphs))
          .init(b.last, static_cast<uint16_t>(b.paragraphs - paragraphs - 1));
      v.set_type(false);
      v.set_size(paragraphs);
      m_.remove_routines_in(Linear((uint32_t{segment} + paragraphs) * 16), block_hi(b));
      coalesce();
    }
    v.set_requested(uint32_t{paragraphs} * 16);
    return DosError::kNone;
  }

  const bool next_free = i + 1 < w.blocks.size() && w.blocks[i + 1].owner == 0;
  const uint32_t available = b.paragraphs + (next_free ? 1u + w.blocks[i + 1].paragraphs : 0u);
  if (paragraphs > available) {
    if (largest != nullptr) *largest = static_cast<uint16_t>(available);
    return DosError::kInsufficientMemory;
  }
  const bool last = next_free ? w.blocks[i + 1].last : b.last;
  if (paragraphs < available) {
    McbView(m_.mem, static_cast<uint16_t>(segment + paragraphs))
        .init(last, static_cast<uint16_t>(available - paragraphs - 1));
    v.set_type(false);
  } else {
    v.set_type(last);
  }
  v.set_size(paragraphs);
  v.set_requested(uint32_t{paragraphs} * 16);
  return DosError::kNone;
}

void Dos::free_all_owned_by(uint16_t psp) {
  if (psp == 0) return;
  for (const McbInfo& b : walk().blocks)
    if (b.owner == psp) release(b);
  coalesce();
}
}  // namespace tavik
