// The kernel's tables that programs reach through INT 21h 52h (the "list of lists"): the
// first memory control block, the first System File Table, the NUL device, and the InDOS
// flag of INT 21h 34h. A genuine program checks itself through the System File Table,
// where DOS's loader leaves an entry for the file it has just loaded.
#pragma once

#include <cstdint>
#include <string_view>

#include "machine/memory/far_ptr.h"

namespace tavik {

class Machine;

// Places in the kernel's area below the arena.
inline constexpr FarPtr kListOfLists{0x0060, 0x0010};
inline constexpr FarPtr kInDosFlag{0x0060, 0x0008};
inline constexpr FarPtr kFirstSft{0x0080, 0x0000};

// The System File Table entry for the program file being loaded: the standard devices
// fill the first three entries, the program the fourth.
inline constexpr int kProgramSftEntry = 3;

void boot_dos_tables(Machine& m);

// What DOS's loader leaves in the table for the file it loaded: its name (blank-padded
// 8.3, as in a directory entry), its size, and the program that loaded it.
void note_loaded_file(Machine& m, std::string_view name_8_3, uint32_t size, uint16_t psp);

}  // namespace tavik
