#include "common/gateway.h"

#include <algorithm>
#include <array>
#include <span>

namespace tavik {

namespace {

// The probe's work area: signatures longer than this are refused rather than compared.
constexpr size_t kMaxSignature = 20;

Regs regs_from_input(const DriverRegs& r) {
  Regs x;
  x.ax = r.input.ax;
  x.bx = r.input.bx;
  x.cx = r.input.cx;
  x.dx = r.input.dx;
  x.si = r.input.si;
  x.di = r.input.di;
  x.es = r.segments.es;
  x.ds = r.segments.ds;
  x.set_carry(false);
  return x;
}

}  // namespace

void gateway_call(DriverAccess& d, uint8_t int_no) {
  Regs in = regs_from_input(d.regs);
  Regs out = in;
  d.machine.interrupt(int_no, out);

  DriverRegs::Words& o = d.regs.output;
  o.ax = out.ax;
  o.bx = out.bx;
  o.cx = out.cx;
  o.dx = out.dx;
  o.si = out.si;
  o.di = out.di;
  o.cflag = out.carry() ? 1 : 0;
  o.flags = out.flags;
  d.regs.segments.es = out.es;
  d.regs.segments.ds = out.ds;

  d.machine.call_log.push_back(CallRecord{int_no, in, out});
}

void call_driver(DriverAccess& d, uint8_t int_no, uint8_t ah, uint8_t al) {
  d.regs.input.ax = static_cast<uint16_t>((ah << 8) | al);
  gateway_call(d, int_no);
}

FarPtr call_driver_far(DriverAccess& d, uint8_t int_no, uint8_t al) {
  call_driver(d, int_no, 0x1D, al);
  return FarPtr(d.regs.segments.ds, d.regs.output.dx);
}

FarPtr probe_place(const Machine& m, uint8_t int_no, int16_t offset, bool relative) {
  // The vector as the table holds it at 0000:n*4: the offset word, then the segment word.
  const FarPtr slot(0, static_cast<uint16_t>(int_no * 4));
  const uint16_t vec_off = m.mem.read16(slot);
  const uint16_t vec_seg = m.mem.read16(slot + 2);
  // The place stays in the vector's segment: offsets wrap at 64 KB instead of carrying
  // into the segment. For the vectors drivers really have (offset below 8000h, the sum
  // inside the segment) this is the same place either way.
  const uint16_t base = relative ? vec_off : 0;
  return FarPtr(vec_seg, base) + static_cast<uint16_t>(offset);
}

int probe_resident(const Machine& m, uint8_t int_no, int16_t offset, bool relative,
                   std::string_view signature) {
  // The signature is a NUL-terminated text: only the bytes before a NUL count.
  signature = signature.substr(0, std::min(signature.find('\0'), signature.size()));
  // An empty signature would match anything and a longer one does not fit the work area.
  if (signature.empty() || signature.size() > kMaxSignature) return 1;

  std::array<uint8_t, kMaxSignature> work{};
  const std::span<uint8_t> copied(work.data(), signature.size());
  m.mem.read_block(probe_place(m, int_no, offset, relative), copied);
  for (size_t i = 0; i < copied.size(); ++i)
    if (copied[i] != static_cast<uint8_t>(signature[i])) return 1;
  return 0;
}

}  // namespace tavik
