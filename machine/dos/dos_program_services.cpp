#include "machine/dos/dos_program_services.h"

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "machine/dos/dos_services.h"
#include "machine/dos/dos_tables.h"
#include "machine/kernel/guest.h"
#include "machine/kernel/machine.h"
#include "machine/kernel/program.h"

namespace tavik {

namespace {

constexpr uint16_t kZero = 0x0040;  // ZF

// The kernel's stubs for the interrupts besides INT 21h, beside its entry.
struct KernelStub {
  uint8_t int_no;
  uint16_t offset;  // from kDosEntry
};
constexpr KernelStub kStubs[] = {{0x21, 0}, {0x20, 4}, {0x27, 8}, {0x2F, 12}};

std::tm local_now() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}

void print(Machine& m, std::string_view text) {
  if (m.current_program != nullptr) m.current_program->print(text);
}

// The standard handles are the console (0 to 2) and the auxiliary and printer devices.
constexpr uint16_t kStandardHandles = 5;

}  // namespace

void boot_dos_program_services(Machine& m) {
  for (const KernelStub& s : kStubs) {
    const FarPtr at = kDosEntry + s.offset;
    write_routine_stub(m, at, s.int_no);
    m.register_routine(at.linear(), std::string(kDosRoutine), 0);
    m.set_vector(s.int_no, at);
  }
}

void dos_other_interrupt(Machine& m, uint8_t int_no, Regs& r) {
  Program* p = m.current_program;
  switch (int_no) {
    case 0x20:  // the old end of a program
      if (p != nullptr) p->exit(0);
      break;
    case 0x27:  // the old stay-resident: DX bytes from the PSP, rounded up to paragraphs
      if (p != nullptr) p->stay_resident(0, static_cast<uint16_t>((uint32_t{r.dx} + 15) / 16));
      break;
    case 0x2F:
      // The multiplex interrupt: nobody has installed anything (AL = 00h: not installed),
      // and AX = 1600h, whether Windows runs, is answered so (no) by leaving AL at 00h.
      if (r.al() == 0x00) r.set_al(0x00);
      break;
    default:
      break;
  }
}

DosError svc_end_old(Machine& m, Regs&) {
  if (m.current_program != nullptr) m.current_program->exit(0);
  return DosError::kNone;
}

DosError svc_read_char(Machine&, Regs& r) {
  // No keyboard: every read gets Enter at once rather than waiting for ever.
  r.set_al(0x0D);
  return DosError::kNone;
}

DosError svc_char_out(Machine& m, Regs& r) {
  const char c = static_cast<char>(r.dx & 0xFF);
  print(m, std::string_view(&c, 1));
  r.set_al(static_cast<uint8_t>(c));
  return DosError::kNone;
}

DosError svc_direct_console(Machine& m, Regs& r) {
  if ((r.dx & 0xFF) == 0xFF) {  // input: no key waiting
    r.set_al(0);
    r.flags = static_cast<uint16_t>(r.flags | kZero);
    return DosError::kNone;
  }
  return svc_char_out(m, r);
}

DosError svc_input_status(Machine&, Regs& r) {
  r.set_al(0x00);  // no character waiting
  return DosError::kNone;
}

DosError svc_flush_input(Machine& m, Regs& r) {
  switch (r.al()) {
    case 0x01:
    case 0x07:
    case 0x08:
      return svc_read_char(m, r);
    case 0x06:
      return svc_direct_console(m, r);
    default:
      r.set_al(0);
      return DosError::kNone;
  }
}

DosError svc_select_drive(Machine&, Regs& r) {
  r.set_al(5);  // drives A: to E: exist as far as the count goes
  return DosError::kNone;
}

DosError svc_set_dta(Machine& m, Regs& r) {
  if (m.current_program != nullptr) m.current_program->dta = ds_dx(r);
  return DosError::kNone;
}

DosError svc_get_dta(Machine& m, Regs& r) {
  const FarPtr dta = m.current_program != nullptr ? m.current_program->dta : FarPtr();
  r.es = dta.seg;
  r.bx = dta.off;
  return DosError::kNone;
}

DosError svc_date(Machine&, Regs& r) {
  const std::tm t = local_now();
  r.cx = static_cast<uint16_t>(t.tm_year + 1900);
  r.dx = static_cast<uint16_t>((t.tm_mon + 1) << 8 | t.tm_mday);
  r.set_al(static_cast<uint8_t>(t.tm_wday));
  return DosError::kNone;
}

DosError svc_time(Machine&, Regs& r) {
  const std::tm t = local_now();
  r.cx = static_cast<uint16_t>(t.tm_hour << 8 | t.tm_min);
  r.dx = static_cast<uint16_t>(std::min(t.tm_sec, 59) << 8);
  return DosError::kNone;
}

DosError svc_version(Machine&, Regs& r) {
  r.ax = 0x0005;  // 5.00
  r.bx = 0;
  r.cx = 0;
  return DosError::kNone;
}

DosError svc_break(Machine&, Regs& r) {
  switch (r.al()) {
    case 0x00:  // Ctrl-Break checking: off
      r.dx = static_cast<uint16_t>(r.dx & 0xFF00);
      break;
    case 0x05:  // the boot drive: C:
      r.dx = static_cast<uint16_t>((r.dx & 0xFF00) | 3);
      break;
    case 0x06:  // the true version: 5.00
      r.bx = 0x0005;
      r.dx = 0;
      break;
    default:
      break;
  }
  return DosError::kNone;
}

DosError svc_indos(Machine&, Regs& r) {
  r.es = kInDosFlag.seg;
  r.bx = kInDosFlag.off;
  return DosError::kNone;
}

DosError svc_create(Machine&, Regs&) {
  return DosError::kAccessDenied;  // the machine's files are read-only
}

DosError svc_write(Machine& m, Regs& r) {
  if (r.bx == 1 || r.bx == 2) {
    const std::vector<uint8_t> bytes = m.mem.read_vector(ds_dx(r), r.cx);
    print(m, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    r.ax = r.cx;
    return DosError::kNone;
  }
  if (r.bx < kStandardHandles) {  // AUX and PRN take everything and keep nothing
    r.ax = r.cx;
    return DosError::kNone;
  }
  return m.dos.is_open(r.bx) ? DosError::kAccessDenied : DosError::kInvalidHandle;
}

DosError svc_ioctl(Machine& m, Regs& r) {
  switch (r.al()) {
    case 0x00:  // device information
      if (r.bx < 3) {
        r.dx = 0x80D3;  // the console: a device, standard input and output
      } else if (r.bx < kStandardHandles) {
        r.dx = 0x80C0;
      } else if (m.dos.is_open(r.bx)) {
        r.dx = 0x0002;  // a file on drive C:
      } else {
        return DosError::kInvalidHandle;
      }
      r.ax = r.dx;
      return DosError::kNone;
    case 0x01:  // set device information: accepted
      return DosError::kNone;
    case 0x08:  // is the drive removable: no
      r.ax = 1;
      return DosError::kNone;
    default:
      return DosError::kInvalidFunction;
  }
}

DosError svc_return_code(Machine&, Regs& r) {
  r.ax = 0;  // no child program has run
  return DosError::kNone;
}

DosError svc_set_psp(Machine& m, Regs& r) {
  m.dos.set_current_psp(r.bx);
  return DosError::kNone;
}

DosError svc_get_psp(Machine& m, Regs& r) {
  r.bx = m.dos.current_psp();
  return DosError::kNone;
}

DosError svc_list_of_lists(Machine&, Regs& r) {
  r.es = kListOfLists.seg;
  r.bx = kListOfLists.off;
  return DosError::kNone;
}

DosError svc_file_time(Machine& m, Regs& r) {
  if (!m.dos.is_open(r.bx)) return DosError::kInvalidHandle;
  if (r.al() == 0x00) {  // every file carries 1 January 1990, midnight
    r.cx = 0;
    r.dx = static_cast<uint16_t>((1990 - 1980) << 9 | 1 << 5 | 1);
    return DosError::kNone;
  }
  return r.al() == 0x01 ? DosError::kNone : DosError::kInvalidFunction;
}

DosError svc_strategy(Machine&, Regs& r) {
  switch (r.al()) {
    case 0x00:  // first fit
      r.ax = 0;
      return DosError::kNone;
    case 0x01:
    case 0x03:
      return DosError::kNone;
    case 0x02:  // upper memory is not linked
      r.set_al(0);
      return DosError::kNone;
    default:
      return DosError::kInvalidFunction;
  }
}

DosError svc_extended_error(Machine&, Regs& r) {
  r.ax = 0;
  r.bx = 0;
  r.cx = static_cast<uint16_t>(r.cx & 0x00FF);
  return DosError::kNone;
}

}  // namespace tavik
