// The one line a host program prints for a failure of the host, whatever its kind.
#include <gtest/gtest.h>

#include <new>
#include <system_error>

#include "machine/memory/host_error.h"

namespace tavik::test {
namespace {

TEST(HostFailureLine, NamesTheProgramAndTheProblem) {
  struct Case {
    std::exception_ptr failure;
    std::string expected;
  };
  const Case cases[] = {
      {std::make_exception_ptr(HostError("the saved machine m is damaged (truncated)")),
       "tavikbox: the saved machine m is damaged (truncated)\n"},
      {std::make_exception_ptr(std::bad_alloc()),
       "tavikbox: out of memory; the saved machine is unchanged (raise the memory limit, "
       "ulimit -v)\n"},
      // A file that cannot be opened for lack of descriptors is no missing file.
      {std::make_exception_ptr(std::system_error(EMFILE, std::generic_category(), "open a.m")),
       "tavikbox: out of file descriptors (open a.m: Too many open files); the saved machine "
       "is unchanged (raise the limit, ulimit -n)\n"},
      {std::make_exception_ptr(std::system_error(ENFILE, std::system_category(), "open")),
       "tavikbox: out of file descriptors (open: Too many open files in system); the saved "
       "machine is unchanged (raise the limit, ulimit -n)\n"},
      {std::make_exception_ptr(std::system_error(EIO, std::generic_category(), "read a.m")),
       "tavikbox: a host error: read a.m: Input/output error; the saved machine is "
       "unchanged\n"},
      {std::make_exception_ptr(std::logic_error("bad state")),
       "tavikbox: internal error (bad state); the saved machine is unchanged\n"},
  };
  for (const Case& c : cases) {
    try {
      std::rethrow_exception(c.failure);
    } catch (const std::exception& e) {
      EXPECT_EQ(host_failure_line("tavikbox", e), c.expected);
    }
  }
}

}  // namespace
}  // namespace tavik::test
