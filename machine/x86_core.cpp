/*
 * Wraps the x86emu library as a real-mode processor bound to the machine's memory and its host.
 * Once the constructor has installed the callbacks, run() hands control to the library, which
 * comes back through them for each memory or port access, interrupt and instruction. A fault is
 * passed out of the callbacks through Impl's flag and the owner's fault_, which run() turns into a
 * stop reason. The register and stack methods work directly on the library's state, so the host
 * can call them from inside a callback.
 */
#include "machine/x86_core.h"

#include <x86emu.h>

#include <cstring>
#include <new>

namespace tavik {

// The library's C macros for register names stay inside this file.
struct X86Core::Impl {
  X86Core& owner;
  uint8_t* memory;  // the machine's kMemorySize bytes
  X86CoreHost& host;
  x86emu_t* emu = nullptr;
  bool faulted = false;

  Impl(X86Core& o, Memory& mem, X86CoreHost& h) : owner(o), memory(mem.raw().data()), host(h) {}

  static Impl& of(x86emu_t* e) { return *static_cast<Impl*>(e->_private); }

  // Memory as the processor sees it: 20-bit linear addresses, little-endian, each byte of
  // a wider access wrapped on its own. Guest stores are the guest's own data, not songs a
  // DOS program of ours writes, so they bypass the write journal.
  static unsigned memio(x86emu_t* e, u32 addr, u32* val, unsigned type) {
    Impl& self = of(e);
    // The library packs the kind of access above the low eight bits of type and the width into
    // those bits.
    const unsigned kind = type & ~0xFFu;
    const unsigned size = type & 0xFFu;
    if (kind == X86EMU_MEMIO_I) {
      *val = self.port_in(addr, size);
      return 0;
    }
    if (kind == X86EMU_MEMIO_O) {
      self.port_out(addr, *val, size);
      return 0;
    }
    const unsigned bytes = size == X86EMU_MEMIO_16 ? 2 : size == X86EMU_MEMIO_32 ? 4 : 1;
    uint8_t* m = self.memory;
    if (kind == X86EMU_MEMIO_W) {
      // A 16-bit store of 1234h at FFFFFh puts 34h there and 12h at address 0.
      for (unsigned i = 0; i < bytes; ++i)
        m[(addr + i) & kAddressMask] = static_cast<uint8_t>(*val >> (8 * i));
    } else {
      // Reads and instruction fetches both end up here.
      u32 v = 0;
      for (unsigned i = 0; i < bytes; ++i) v |= u32{m[(addr + i) & kAddressMask]} << (8 * i);
      *val = v;
    }
    return 0;
  }

  // Wider port accesses are their bytes at consecutive ports, as on the 8-bit bus.
  u32 port_in(u32 port, unsigned size) {
    const unsigned bytes = size == X86EMU_MEMIO_16 ? 2 : size == X86EMU_MEMIO_32 ? 4 : 1;
    u32 v = 0;
    for (unsigned i = 0; i < bytes; ++i)
      v |= u32{host.port_in(static_cast<uint16_t>(port + i))} << (8 * i);
    return v;
  }
  void port_out(u32 port, u32 v, unsigned size) {
    const unsigned bytes = size == X86EMU_MEMIO_16 ? 2 : size == X86EMU_MEMIO_32 ? 4 : 1;
    for (unsigned i = 0; i < bytes; ++i)
      host.port_out(static_cast<uint16_t>(port + i), static_cast<uint8_t>(v >> (8 * i)));
  }

  static int intr(x86emu_t* e, u8 num, unsigned type) {
    Impl& self = of(e);
    // Only processor exceptions end the run; other interrupts go to the host, and a 0 return
    // leaves them to the guest's vector table.
    if ((type & 0xFF) == INTR_TYPE_FAULT) {
      self.faulted = true;
      // The saved CS:EIP is the start of the instruction, whereas the current IP may already have
      // moved past its opcode bytes.
      self.owner.fault_ =
          CoreFault{num, FarPtr(e->x86.saved_cs, static_cast<uint16_t>(e->x86.saved_eip))};
      x86emu_stop(e);
      return 1;
    }
    return self.host.software_interrupt(num) ? 1 : 0;
  }

  static int code(x86emu_t* e) { return of(e).host.before_instruction() ? 0 : 1; }
};

X86Core::X86Core(Memory& mem, X86CoreHost& host) : impl_(std::make_unique<Impl>(*this, mem, host)) {
  x86emu_t* e = x86emu_new(X86EMU_PERM_RWX, X86EMU_PERM_RW);
  if (e == nullptr) throw std::bad_alloc();
  // Set before any callback can run, because of() casts this pointer without a check.
  e->_private = impl_.get();
  x86emu_set_memio_handler(e, &Impl::memio);
  x86emu_set_intr_handler(e, &Impl::intr);
  x86emu_set_code_handler(e, &Impl::code);
  impl_->emu = e;
}

X86Core::~X86Core() {
  // Runs before impl_ is destroyed, so _private still points at a live Impl here.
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
  // Bit 1 of the x86 flags register always reads as 1, so flags of 0000h are stored as 0002h.
  e->x86.R_EFLG = r.flags | 0x0002u;
  // The library keeps a cached base beside each selector; this call updates both, where a plain
  // assignment would leave the old base in use.
  x86emu_set_seg_register(e, e->x86.R_CS_SEL, r.cs);
  x86emu_set_seg_register(e, e->x86.R_DS_SEL, r.ds);
  x86emu_set_seg_register(e, e->x86.R_ES_SEL, r.es);
  x86emu_set_seg_register(e, e->x86.R_SS_SEL, r.ss);
  // CpuRegs has no FS or GS, so they are zeroed rather than kept from an earlier run.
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
  // SP wraps within the segment: a push at SP 0000h stores its word at FFFEh.
  const uint16_t sp = static_cast<uint16_t>(this->sp() - 2);
  set_sp(sp);
  const uint32_t at = uint32_t{ss()} * 16;
  impl_->memory[(at + sp) & kAddressMask] = static_cast<uint8_t>(v);
  // The offset is cut to 16 bits before the base is added, so with SP at FFFFh the high byte lands
  // at offset 0 of the same segment.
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

CoreStop X86Core::run() {
  x86emu_t* e = impl_->emu;
  // fault_ itself is not cleared, so it describes this run only when kFault is returned.
  impl_->faulted = false;
  e->x86.mode &= ~static_cast<u32>(_MODE_HALTED);
  // With no limit flags, the run lasts until a callback stops it or the guest halts.
  x86emu_run(e, 0);
  // Tested before the halted bit, so a fault is reported as one whatever that bit holds.
  if (impl_->faulted) return CoreStop::kFault;
  if ((e->x86.mode & _MODE_HALTED) != 0) {
    e->x86.mode &= ~static_cast<u32>(_MODE_HALTED);
    return CoreStop::kHalted;
  }
  return CoreStop::kHost;
}

}  // namespace tavik
