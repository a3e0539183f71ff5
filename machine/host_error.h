// A host-level failure: one English line for standard error; the tools exit with 125,
// which no DOS program of this project uses.
#pragma once

#include <stdexcept>

namespace tavik {

struct HostError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
inline constexpr int kHostErrorExit = 125;

}  // namespace tavik
