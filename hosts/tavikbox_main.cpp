#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iostream>
#include <streambuf>

#include "box/box.h"
#include "machine/memory/host_error.h"

namespace {

// Standard output, written straight to its descriptor. When the reader has gone (a closed
// pipe: `tavikbox list -r . | head`), the program ends at once, quietly and with exit code
// 0: the reader had what it wanted. Other write failures leave the stream failed, for the
// command that checks it to say so.
class StandardOutput : public std::streambuf {
 public:
  StandardOutput() { setp(buffer_, buffer_ + sizeof buffer_); }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return drain() ? 0 : -1; }

 private:
  bool drain() {
    bool ok = true;
    for (const char* at = pbase(); ok && at < pptr();) {
      const ssize_t n = ::write(STDOUT_FILENO, at, static_cast<size_t>(pptr() - at));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EPIPE) _exit(0);
      ok = n > 0;
      if (ok) at += n;
    }
    setp(buffer_, buffer_ + sizeof buffer_);
    return ok;
  }

  char buffer_[1 << 16];
};

// std::cout writes through `output` while it lives, and is flushed before it goes.
class StandardOutputInUse {
 public:
  explicit StandardOutputInUse(StandardOutput& output) : old_(std::cout.rdbuf(&output)) {}
  ~StandardOutputInUse() {
    std::cout.flush();
    std::cout.rdbuf(old_);
  }

 private:
  std::streambuf* old_;
};

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe is seen as a failed write (see StandardOutput), not as a signal.
  std::signal(SIGPIPE, SIG_IGN);
  StandardOutput output;
  StandardOutputInUse in_use(output);
  try {
    return tavik::tavikbox_main(argc, argv, std::cout, std::cerr);
  } catch (const std::exception& e) {
    // What fails before a command runs (out of memory while the options are set up).
    std::cerr << tavik::host_failure_line("tavikbox", e) << std::flush;
    return tavik::kHostErrorExit;
  }
}
