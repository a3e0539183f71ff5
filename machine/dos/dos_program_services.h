// The INT 21h services that genuine DOS programs ask for beyond what the machine's own
// programs use (version, list of lists, character output, writing to the console, the
// disk transfer area, process and IOCTL queries), the old ends of a program (INT 20h and
// INT 27h) and the multiplex interrupt (INT 2Fh). Their rows stand in the INT 21h table.
#pragma once

#include <cstdint>

#include "machine/dos/dos_error.h"
#include "machine/memory/regs.h"

namespace tavik {

class Machine;

// Points INT 20h, 27h and 2Fh at the kernel's stubs and makes the INT 21h entry a stub.
void boot_dos_program_services(Machine& m);
// INT 20h, INT 27h and INT 2Fh, which reach the kernel's routine with their own numbers.
void dos_other_interrupt(Machine& m, uint8_t int_no, Regs& r);

DosError svc_end_old(Machine& m, Regs& r);         // 00h
DosError svc_read_char(Machine& m, Regs& r);       // 01h, 07h, 08h
DosError svc_char_out(Machine& m, Regs& r);        // 02h
DosError svc_direct_console(Machine& m, Regs& r);  // 06h
DosError svc_input_status(Machine& m, Regs& r);    // 0Bh
DosError svc_flush_input(Machine& m, Regs& r);     // 0Ch
DosError svc_select_drive(Machine& m, Regs& r);    // 0Eh
DosError svc_set_dta(Machine& m, Regs& r);         // 1Ah
DosError svc_date(Machine& m, Regs& r);            // 2Ah
DosError svc_time(Machine& m, Regs& r);            // 2Ch
DosError svc_get_dta(Machine& m, Regs& r);         // 2Fh
DosError svc_version(Machine& m, Regs& r);         // 30h
DosError svc_break(Machine& m, Regs& r);           // 33h
DosError svc_indos(Machine& m, Regs& r);           // 34h
DosError svc_create(Machine& m, Regs& r);          // 3Ch
DosError svc_write(Machine& m, Regs& r);           // 40h
DosError svc_ioctl(Machine& m, Regs& r);           // 44h
DosError svc_return_code(Machine& m, Regs& r);     // 4Dh
DosError svc_set_psp(Machine& m, Regs& r);         // 50h
DosError svc_get_psp(Machine& m, Regs& r);         // 51h, 62h
DosError svc_list_of_lists(Machine& m, Regs& r);   // 52h
DosError svc_file_time(Machine& m, Regs& r);       // 57h
DosError svc_strategy(Machine& m, Regs& r);        // 58h
DosError svc_extended_error(Machine& m, Regs& r);  // 59h

}  // namespace tavik
