// A host-level failure: one English line for standard error; the tools exit with 125,
// which no DOS program of this project uses.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavik {

// Its what() is the line without the program's name, which the program that prints it
// puts in front.
struct HostError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
inline constexpr int kHostErrorExit = 125;

// The line (with its newline) that `program` prints for a failure that ended it: a
// HostError as it stands; running out of memory or of file descriptors, and other
// errors of the host, named as such. `unchanged` says what the failure left as it was.
std::string host_failure_line(std::string_view program, const std::exception& e,
                              std::string_view unchanged = "the saved machine is unchanged");

}  // namespace tavik
