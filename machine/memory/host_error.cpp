/*
 * Turns an exception that ended a program into one printable line, choosing the wording by the
 * exception's dynamic type.
 */
#include "machine/memory/host_error.h"

#include <new>
#include <system_error>

namespace tavik {

std::string host_failure_line(std::string_view program, const std::exception& e,
                              std::string_view unchanged) {
  std::string line(program);
  line += ": ";
  if (dynamic_cast<const HostError*>(&e) != nullptr) {
    // `unchanged` is not added here, so a HostError's own text must say anything the user needs
    // about what was kept.
    line += e.what();
  } else if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) {
    line += "out of memory; ";
    line += unchanged;
    line += " (raise the memory limit, ulimit -v)";
  } else if (const auto* s = dynamic_cast<const std::system_error*>(&e);
             s != nullptr && (s->code() == std::errc::too_many_files_open ||
                              s->code() == std::errc::too_many_files_open_in_system)) {
    line += "out of file descriptors (";
    line += e.what();
    line += "); ";
    line += unchanged;
    line += " (raise the limit, ulimit -n)";
  } else if (dynamic_cast<const std::system_error*>(&e) != nullptr) {
    // Reached only when the descriptor test above has failed; with this broader test first, the
    // ulimit -n hint would never be printed.
    line += "a host error: ";
    line += e.what();
    line += "; ";
    line += unchanged;
  } else {
    // A fault of this program, not of the DOS program or its data.
    line += "internal error (";
    line += e.what();
    line += "); ";
    line += unchanged;
  }
  line += "\n";
  return line;
}

}  // namespace tavik
