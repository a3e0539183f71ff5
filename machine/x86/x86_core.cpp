#include "machine/x86/x86_core.h"

#include <x86emu.h>

#include <array>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

namespace tavik {

namespace {
std::atomic<uint64_t> g_cores_made{0};
}  // namespace

// The library's C macros for register names stay inside this file.
struct X86Core::Impl {
  X86Core& owner;
  uint8_t* memory;  // the machine's kMemorySize bytes
  X86CoreHost* host = nullptr;
  x86emu_t* emu = nullptr;
  bool faulted = false;
  std::vector<x86emu_regs_t> frames;  // the outer runs' states, innermost last

  Impl(X86Core& o, Memory& mem) : owner(o), memory(mem.raw().data()) {}

  static Impl& of(x86emu_t* e) { return *static_cast<Impl*>(e->_private); }

  // Memory as the processor sees it: 20-bit linear addresses, little-endian, each byte of
  // a wider access wrapped on its own. Guest stores are the guest's own data, not songs a
  // DOS program of ours writes, so they bypass the write journal.
  static unsigned memio(x86emu_t* e, u32 addr, u32* val, unsigned type) {
    Impl& self = of(e);
    const unsigned kind = type & ~0xFFu;
    const unsigned size = type & 0xFFu;
    const unsigned bytes = size == X86EMU_MEMIO_16 ? 2 : size == X86EMU_MEMIO_32 ? 4 : 1;
    // Nearly every access is to memory and lies whole below its top (a store below the ROM
    // area too): its bytes need no wrapping and no check of their own. The rest goes out
    // of line, so that this path stays a leaf.
    if (addr <= kAddressMask - 3) {
      if (kind == X86EMU_MEMIO_R || kind == X86EMU_MEMIO_X) {
        *val = load(self.memory + addr, bytes);
        return 0;
      }
      if (kind == X86EMU_MEMIO_W && addr + bytes <= self.owner.read_only_from_) {
        ++self.owner.stores_;
        store(self.memory + addr, *val, bytes);
        return 0;
      }
    }
    self.other_access(addr, val, kind, size, bytes);
    return 0;
  }

  [[gnu::noinline]] void other_access(u32 addr, u32* val, unsigned kind, unsigned size,
                                      unsigned bytes) {
    if (kind == X86EMU_MEMIO_I) {
      *val = port_in(addr, size);
      return;
    }
    if (kind == X86EMU_MEMIO_O) {
      port_out(addr, *val, size);
      return;
    }
    uint8_t* m = memory;
    if (kind == X86EMU_MEMIO_W) {
      ++owner.stores_;
      for (unsigned i = 0; i < bytes; ++i) {
        const uint32_t at = (addr + i) & kAddressMask;
        if (at < owner.read_only_from_) m[at] = static_cast<uint8_t>(*val >> (8 * i));
      }
    } else {
      u32 v = 0;
      for (unsigned i = 0; i < bytes; ++i) v |= u32{m[(addr + i) & kAddressMask]} << (8 * i);
      *val = v;
    }
  }

  // Little-endian 1, 2 or 4 bytes at p.
  static u32 load(const uint8_t* p, unsigned bytes) {
    u32 v = p[0];
    if (bytes >= 2) v |= u32{p[1]} << 8;
    if (bytes == 4) v |= u32{p[2]} << 16 | u32{p[3]} << 24;
    return v;
  }
  static void store(uint8_t* p, u32 v, unsigned bytes) {
    p[0] = static_cast<uint8_t>(v);
    if (bytes >= 2) p[1] = static_cast<uint8_t>(v >> 8);
    if (bytes == 4) {
      p[2] = static_cast<uint8_t>(v >> 16);
      p[3] = static_cast<uint8_t>(v >> 24);
    }
  }

  // Wider port accesses are their bytes at consecutive ports, as on the 8-bit bus.
  u32 port_in(u32 port, unsigned size) {
    const unsigned bytes = size == X86EMU_MEMIO_16 ? 2 : size == X86EMU_MEMIO_32 ? 4 : 1;
    u32 v = 0;
    for (unsigned i = 0; i < bytes; ++i)
      v |= u32{host->port_in(static_cast<uint16_t>(port + i))} << (8 * i);
    return v;
  }
  void port_out(u32 port, u32 v, unsigned size) {
    const unsigned bytes = size == X86EMU_MEMIO_16 ? 2 : size == X86EMU_MEMIO_32 ? 4 : 1;
    for (unsigned i = 0; i < bytes; ++i)
      host->port_out(static_cast<uint16_t>(port + i), static_cast<uint8_t>(v >> (8 * i)));
  }

  static int intr(x86emu_t* e, u8 num, unsigned type) {
    Impl& self = of(e);
    if ((type & 0xFF) == INTR_TYPE_FAULT) {
      self.faulted = true;
      self.owner.fault_ =
          CoreFault{num, FarPtr(e->x86.saved_cs, static_cast<uint16_t>(e->x86.saved_eip))};
      x86emu_stop(e);
      return 1;
    }
    // A divide error the library caught itself comes as a software interrupt that
    // restarts its instruction.
    if (num == 0 && (type & INTR_MODE_RESTART) != 0) {
      self.host->divide_error(FarPtr(e->x86.saved_cs, static_cast<uint16_t>(e->x86.saved_eip)));
      return 1;
    }
    return self.host->software_interrupt(num) ? 1 : 0;
  }

  static int code(x86emu_t* e) { return of(e).host->before_instruction() ? 0 : 1; }
};

X86Core::X86Core(Memory& mem) : impl_(std::make_unique<Impl>(*this, mem)) {
  x86emu_t* e = x86emu_new(X86EMU_PERM_RWX, X86EMU_PERM_RW);
  if (e == nullptr) throw std::bad_alloc();
  e->_private = impl_.get();
  x86emu_set_memio_handler(e, &Impl::memio);
  x86emu_set_intr_handler(e, &Impl::intr);
  x86emu_set_code_handler(e, &Impl::code);
  impl_->emu = e;
  g_cores_made.fetch_add(1, std::memory_order_relaxed);
}

uint64_t X86Core::made() {
  return g_cores_made.load(std::memory_order_relaxed);
}

X86CoreHost* X86Core::set_host(X86CoreHost* host) {
  X86CoreHost* const previous = impl_->host;
  impl_->host = host;
  return previous;
}

void X86Core::push_frame() {
  impl_->frames.push_back(impl_->emu->x86);
  // The outer run may be inside an interrupt the library is taking: the inner run starts
  // with none pending, or it would take that one again.
  impl_->emu->x86.intr_type = 0;
}

void X86Core::pop_frame() {
  impl_->emu->x86 = impl_->frames.back();
  impl_->frames.pop_back();
}

X86Core::~X86Core() {
  x86emu_done(impl_->emu);
}

CpuRegs X86Core::regs() const {
  const x86emu_regs_t& x = impl_->emu->x86;
  CpuRegs r;
  r.ax = x.R_AX;
  r.bx = x.R_BX;
  r.cx = x.R_CX;
  r.dx = x.R_DX;
  r.si = x.R_SI;
  r.di = x.R_DI;
  r.bp = x.R_BP;
  r.sp = x.R_SP;
  r.cs = x.R_CS;
  r.ds = x.R_DS;
  r.es = x.R_ES;
  r.ss = x.R_SS;
  r.ip = x.R_IP;
  r.flags = static_cast<uint16_t>(x.R_FLG);
  return r;
}

void X86Core::set_regs(const CpuRegs& r) {
  x86emu_t* e = impl_->emu;
  // Whole 32-bit registers, so that no upper half from an earlier run leaks in.
  e->x86.R_EAX = r.ax;
  e->x86.R_EBX = r.bx;
  e->x86.R_ECX = r.cx;
  e->x86.R_EDX = r.dx;
  e->x86.R_ESI = r.si;
  e->x86.R_EDI = r.di;
  e->x86.R_EBP = r.bp;
  e->x86.R_ESP = r.sp;
  e->x86.R_EIP = r.ip;
  e->x86.R_EFLG = r.flags | 0x0002u;
  x86emu_set_seg_register(e, e->x86.R_CS_SEL, r.cs);
  x86emu_set_seg_register(e, e->x86.R_DS_SEL, r.ds);
  x86emu_set_seg_register(e, e->x86.R_ES_SEL, r.es);
  x86emu_set_seg_register(e, e->x86.R_SS_SEL, r.ss);
  x86emu_set_seg_register(e, e->x86.R_FS_SEL, 0);
  x86emu_set_seg_register(e, e->x86.R_GS_SEL, 0);
}

FarPtr X86Core::code() const {
  const x86emu_regs_t& x = impl_->emu->x86;
  return FarPtr(x.R_CS, x.R_IP);
}

void X86Core::set_code(FarPtr at) {
  x86emu_t* e = impl_->emu;
  x86emu_set_seg_register(e, e->x86.R_CS_SEL, at.seg);
  e->x86.R_EIP = at.off;
}

uint16_t X86Core::flags() const {
  return static_cast<uint16_t>(impl_->emu->x86.R_FLG);
}

void X86Core::set_flags(uint16_t flags) {
  impl_->emu->x86.R_EFLG = flags | 0x0002u;
}

uint16_t X86Core::sp() const {
  return impl_->emu->x86.R_SP;
}

void X86Core::set_sp(uint16_t sp) {
  impl_->emu->x86.R_ESP = sp;
}

uint16_t X86Core::ss() const {
  return impl_->emu->x86.R_SS;
}

void X86Core::push16(uint16_t v) {
  const uint16_t sp = static_cast<uint16_t>(this->sp() - 2);
  set_sp(sp);
  const uint32_t at = uint32_t{ss()} * 16;
  impl_->memory[(at + sp) & kAddressMask] = static_cast<uint8_t>(v);
  impl_->memory[(at + static_cast<uint16_t>(sp + 1)) & kAddressMask] = static_cast<uint8_t>(v >> 8);
}

uint16_t X86Core::pop16() {
  const uint16_t sp = this->sp();
  const uint32_t at = uint32_t{ss()} * 16;
  const uint16_t v = static_cast<uint16_t>(
      impl_->memory[(at + sp) & kAddressMask] |
      impl_->memory[(at + static_cast<uint16_t>(sp + 1)) & kAddressMask] << 8);
  set_sp(static_cast<uint16_t>(sp + 2));
  return v;
}

namespace {

constexpr uint8_t kOperandSize = 0x66, kAddressSize = 0x67;
constexpr uint8_t kAam = 0xD4, kGroup3Word = 0xF7, kIdivReg = 7;
constexpr uint32_t kMaxPrefixes = 14;  // an instruction is at most 15 bytes

constexpr bool is_prefix(uint8_t b) {
  switch (b) {
    case 0x26:
    case 0x2E:
    case 0x36:
    case 0x3E:
    case 0x64:
    case 0x65:
    case 0x66:
    case 0x67:
    case 0xF0:
    case 0xF2:
    case 0xF3:
      return true;
    default:
      return false;
  }
}

// The first bytes of an instruction that hazard() must decode further.
constexpr std::array<bool, 256> kMayTrap = [] {
  std::array<bool, 256> t{};
  for (unsigned b = 0; b < 256; ++b)
    t[b] = b == kAam || b == kGroup3Word || is_prefix(static_cast<uint8_t>(b));
  return t;
}();

// Reads the operand of a ModRM byte: a register, or memory through the segment's base.
struct OperandReader {
  const x86emu_regs_t& x;
  const uint8_t* memory;
  bool addr32;
  int segment;  // an override's index, or -1

  uint32_t reg(unsigned n, bool wide) const {
    const uint32_t r[8] = {x.R_EAX, x.R_ECX, x.R_EDX, x.R_EBX, x.R_ESP, x.R_EBP, x.R_ESI, x.R_EDI};
    return wide ? r[n] : r[n] & 0xFFFFu;
  }

  // The operand at `p` (the ModRM byte) in code; `fetch(k)` reads code byte k from there.
  template <typename Fetch>
  uint32_t value(Fetch fetch, bool wide) const {
    const uint8_t modrm = fetch(0);
    const unsigned mod = modrm >> 6, rm = modrm & 7;
    if (mod == 3) return reg(rm, wide);
    auto disp = [&](unsigned at, unsigned bytes) {
      uint32_t v = 0;
      for (unsigned i = 0; i < bytes; ++i) v |= uint32_t{fetch(at + i)} << (8 * i);
      if (bytes == 1) v = static_cast<uint32_t>(static_cast<int8_t>(v));
      if (bytes == 2) v = static_cast<uint32_t>(static_cast<int16_t>(v));
      return v;
    };
    uint32_t ea = 0;
    bool stack = false;
    if (!addr32) {
      static constexpr uint8_t kBase[8] = {3, 3, 5, 5, 8, 8, 5, 3};   // BX BX BP BP - - BP BX
      static constexpr uint8_t kIndex[8] = {6, 7, 6, 7, 6, 7, 8, 8};  // SI DI SI DI SI DI - -
      if (mod == 0 && rm == 6) {
        ea = disp(1, 2);
      } else {
        if (kBase[rm] < 8) ea += reg(kBase[rm], false);
        if (kIndex[rm] < 8) ea += reg(kIndex[rm], false);
        stack = kBase[rm] == 5;
        if (mod == 1) ea += disp(1, 1);
        if (mod == 2) ea += disp(1, 2);
      }
      ea &= 0xFFFFu;
    } else {
      unsigned next = 1;
      if (rm == 4) {
        const uint8_t sib = fetch(next++);
        const unsigned scale = sib >> 6, index = (sib >> 3) & 7, base = sib & 7;
        if (index != 4) ea += reg(index, true) << scale;
        if (base == 5 && mod == 0) {
          ea += disp(next, 4);
          next += 4;
        } else {
          ea += reg(base, true);
          stack = base == 4 || base == 5;
        }
      } else if (rm == 5 && mod == 0) {
        ea = disp(next, 4);
        next += 4;
      } else {
        ea += reg(rm, true);
        stack = rm == 5;
      }
      if (mod == 1) ea += disp(next, 1);
      if (mod == 2) ea += disp(next, 4);
    }
    const int seg = segment >= 0 ? segment : stack ? R_SS_INDEX : R_DS_INDEX;
    const uint32_t base = x.seg[seg].base + ea;
    uint32_t v = 0;
    for (unsigned i = 0; i < (wide ? 4u : 2u); ++i)
      v |= uint32_t{memory[(base + i) & kAddressMask]} << (8 * i);
    return v;
  }
};

}  // namespace

// The prefixes of the instruction at CS:IP and where its opcode is.
struct X86Core::Prefixes {
  uint32_t opcode_at = 0;  // bytes of prefixes before the opcode
  bool op32 = false, addr32 = false, repeat = false;
  int segment = -1;  // an override's segment index, or -1
};

X86Core::Prefixes X86Core::prefixes() const {
  const x86emu_regs_t& x = impl_->emu->x86;
  const bool code32 = ACC_D(x.R_CS_ACC) != 0;
  Prefixes p;
  p.op32 = p.addr32 = code32;
  for (; p.opcode_at < kMaxPrefixes; ++p.opcode_at) {
    const uint8_t b = code_byte(p.opcode_at);
    if (b == kOperandSize) {
      p.op32 = !code32;
    } else if (b == kAddressSize) {
      p.addr32 = !code32;
    } else if (b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E) {
      p.segment = (b >> 3) & 3;  // ES CS SS DS, the library's order
    } else if (b == 0x64 || b == 0x65) {
      p.segment = b == 0x64 ? R_FS_INDEX : R_GS_INDEX;
    } else if (b == 0xF2 || b == 0xF3) {
      p.repeat = true;
    } else if (b != 0xF0) {
      break;
    }
  }
  return p;
}

uint8_t X86Core::code_byte(uint32_t k) const {
  const x86emu_regs_t& x = impl_->emu->x86;
  const uint32_t ip_mask = ACC_D(x.R_CS_ACC) != 0 ? 0xFFFFFFFFu : 0xFFFFu;
  return impl_->memory[(x.R_CS_BASE + ((x.R_EIP + k) & ip_mask)) & kAddressMask];
}

X86Core::Hazard X86Core::hazard() const {
  // Most instructions are neither of the two nor prefixed: one byte tells, and the
  // decoding stays out of this path.
  if (!kMayTrap[code_byte(0)]) return {};
  return decode_hazard();
}

X86Core::Hazard X86Core::decode_hazard() const {
  const x86emu_regs_t& x = impl_->emu->x86;
  const Prefixes p = prefixes();
  const uint32_t k = p.opcode_at;
  const uint8_t op = code_byte(k);
  if (op == kAam) return {code_byte(k + 1) == 0, 0};
  if (op == kGroup3Word) {
    if (((code_byte(k + 1) >> 3) & 7) != kIdivReg) return {};
    if (p.op32 ? (x.R_EDX != 0x80000000u || x.R_EAX != 0) : (x.R_DX != 0x8000u || x.R_AX != 0))
      return {};
    const OperandReader operand{x, impl_->memory, p.addr32, p.segment};
    const uint32_t divisor =
        operand.value([&](uint32_t i) { return code_byte(k + 1 + i); }, p.op32);
    return {divisor == (p.op32 ? 0xFFFFFFFFu : 0xFFFFu), 0};
  }
  const bool string_op =
      (op >= 0x6C && op <= 0x6F) || (op >= 0xA4 && op <= 0xA7) || (op >= 0xAA && op <= 0xAF);
  if (!p.repeat || !p.addr32 || !string_op || x.R_ECX <= 0xFFFFu) return {};
  return {false, x.R_ECX};
}

CoreStop X86Core::run() {
  x86emu_t* e = impl_->emu;
  impl_->faulted = false;
  e->x86.mode &= ~static_cast<u32>(_MODE_HALTED);
  x86emu_run(e, 0);
  if (impl_->faulted) return CoreStop::kFault;
  if ((e->x86.mode & _MODE_HALTED) != 0) {
    e->x86.mode &= ~static_cast<u32>(_MODE_HALTED);
    return CoreStop::kHalted;
  }
  return CoreStop::kHost;
}

}  // namespace tavik
