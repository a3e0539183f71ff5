// The rows of INT 21h: each service is a function of the machine and the registers that
// returns its DOS error, and one row says under which AH it runs and whether it reports
// through the carry flag. Services kept in files of their own declare their functions in
// a header of their own and add their row to the table in dos_services.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "machine/dos/dos_error.h"
#include "machine/memory/far_ptr.h"
#include "machine/memory/regs.h"

namespace tavik {

class Machine;

struct DosService {
  uint8_t ah;
  // Whether the service reports through the carry flag (and AX on failure); the others
  // leave the flags as they were.
  bool reports_carry;
  DosError (*fn)(Machine& m, Regs& r);
};

// Every row, in the order INT 21h looks them up.
std::span<const DosService> dos_services();

// The longest file name a program may hand over, as DOS reads it.
inline constexpr uint32_t kDosMaxPath = 128;

inline FarPtr ds_dx(const Regs& r) {
  return FarPtr(r.ds, r.dx);
}

// The file name at DS:DX. A name with no NUL within the longest path is refused rather
// than cut, so that a cut name can never open some other file.
std::optional<std::string> dos_name_at(const Machine& m, const Regs& r);

}  // namespace tavik
