// DOS error codes as INT 21h returns them in AX with the carry flag.
#pragma once

#include <cstdint>

namespace tavik {

enum class DosError : uint16_t {
  kNone = 0,
  kInvalidFunction = 1,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kArenaTrashed = 7,
  kInsufficientMemory = 8,
  kInvalidBlock = 9,
  kInvalidDrive = 15,
};

// Stores an error where the caller asked for one.
inline void set_error(DosError* out, DosError e) {
  if (out != nullptr) *out = e;
}

}  // namespace tavik
