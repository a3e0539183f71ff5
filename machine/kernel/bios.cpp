#include "machine/kernel/bios.h"

#include <ctime>

#include "machine/kernel/guest.h"
#include "machine/kernel/machine.h"
#include "machine/kernel/program.h"

namespace tavik {

namespace {

struct BiosVector {
  uint8_t int_no;
  void (*serve)(Machine& m, Regs& r);
};

uint8_t bcd(int v) {
  return static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10));
}

// INT 18h: no key is ever waiting; screen settings are accepted and change nothing.
void keyboard_and_screen(Machine&, Regs& r) {
  switch (r.ah()) {
    case 0x00:  // read a key: none comes, so the answer is an empty key
      r.ax = 0;
      break;
    case 0x01:  // is a key waiting: no
      r.bx = static_cast<uint16_t>(r.bx & 0x00FF);
      break;
    case 0x02:  // shift keys: none held
      r.set_al(0);
      break;
    default:
      break;
  }
}

// INT 1Ch AH=00h: the date and time as six BCD bytes at ES:BX (year, month and weekday,
// day, hours, minutes, seconds). Setting the clock or its interval timer changes nothing.
void calendar_clock(Machine& m, Regs& r) {
  if (r.ah() != 0x00) return;
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  const uint8_t bytes[6] = {
      bcd(t.tm_year % 100), static_cast<uint8_t>((t.tm_mon + 1) << 4 | t.tm_wday),
      bcd(t.tm_mday),       bcd(t.tm_hour),
      bcd(t.tm_min),        bcd(t.tm_sec)};
  m.mem.write_block(FarPtr(r.es, r.bx), bytes);
}

// Exception 0, the divide error, as DOS handles it: "Divide overflow" on the console and
// the running program ended as Ctrl+C ends it (return code 0). With no program running
// (a resident's interrupt handler while machine time passes) it is that code's fault.
void divide_overflow(Machine& m, Regs&) {
  if (Program* p = m.current_program) {
    p->print("\r\nDivide overflow\r\n");
    p->exit(0);
  }
  throw_guest_fault(m.divide_error.program, m.divide_error.at,
                    "a divide error (a division by zero, or a quotient too large for its "
                    "register)");
}

// INT DCh: none of the extension's settings (function keys, RS-232C, the screen's last
// line) exists here; calls return with the registers as they were.
void dos_extension(Machine&, Regs&) {}

constexpr BiosVector kVectors[] = {
    {0x00, divide_overflow},
    {0x18, keyboard_and_screen},
    {0x1C, calendar_clock},
    {0xDC, dos_extension},
};

// The end of a hardware interrupt: a non-specific EOI to the slave (for its lines), then to
// the master (for the line itself, or the slave's cascade line), and IRET.
constexpr uint8_t kMasterIrqEndCode[] = {
    0x50,        // PUSH AX
    0xB0, 0x20,  // MOV AL, 20h
    0xE6, 0x00,  // OUT 00h, AL
    0x58,        // POP AX
    0xCF,        // IRET
};
constexpr uint8_t kSlaveIrqEndCode[] = {
    0x50,        // PUSH AX
    0xB0, 0x20,  // MOV AL, 20h
    0xE6, 0x08,  // OUT 08h, AL
    0xE6, 0x00,  // OUT 00h, AL
    0x58,        // POP AX
    0xCF,        // IRET
};
static_assert(kMasterIrqEnd.off + sizeof kMasterIrqEndCode <= kSlaveIrqEnd.off);
constexpr uint8_t kLinesPerController = 8;

}  // namespace

bool unclaimed_vector(FarPtr target) {
  const Linear at = target.linear();
  return at == kIretStub.linear() || at == kMasterIrqEnd.linear() || at == kSlaveIrqEnd.linear();
}

void boot_bios(Machine& m) {
  m.mem.write_block_untracked(kMasterIrqEnd, kMasterIrqEndCode);
  m.mem.write_block_untracked(kSlaveIrqEnd, kSlaveIrqEndCode);
  for (uint8_t line = 0; line < kLinesPerController; ++line) {
    m.set_vector(static_cast<uint8_t>(kMasterIrqVectors + line), kMasterIrqEnd);
    m.set_vector(static_cast<uint8_t>(kSlaveIrqVectors + line), kSlaveIrqEnd);
  }
  uint16_t at = kBiosStubs.off;
  for (const BiosVector& v : kVectors) {
    const FarPtr stub(kBiosStubs.seg, at);
    write_routine_stub(m, stub, v.int_no);
    m.register_routine(stub.linear(), std::string(kBiosRoutine), 0);
    m.set_vector(v.int_no, stub);
    at = static_cast<uint16_t>(at + 4);
  }
}

void bios_service(Machine& m, uint16_t, uint8_t int_no, Regs& r) {
  for (const BiosVector& v : kVectors)
    if (v.int_no == int_no) v.serve(m, r);
}

}  // namespace tavik
