/*
 * Reads keys and signals for a program that takes over the terminal. KeyDecoder is a small state
 * machine fed one byte at a time, RawTerminal changes the terminal's settings and restores them in
 * its destructor, and SignalPipe carries signal numbers from the handler to the main loop. The
 * handler finds its pipe through one global descriptor, so only one SignalPipe may live at a time.
 */
#include "box/listen_terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace tavik {

namespace {

constexpr unsigned char kEscape = 0x1B, kCtrlC = 0x03;
constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
constexpr const char* kHideCursor = "\x1b[?25l";
constexpr const char* kShowCursor = "\x1b[?25h";

// The write end of the signal pipe: a signal handler can reach nothing else.
volatile sig_atomic_t signal_write_fd = -1;

void on_signal(int signal) {
  // The handler may interrupt code that is about to read errno, so write() must not leave its own
  // value there.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  if (signal_write_fd >= 0) [[maybe_unused]]
    ssize_t n = ::write(signal_write_fd, &byte, 1);
  errno = saved;
}

void say(const char* text) {
  [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, text, std::strlen(text));
}

}  // namespace

std::optional<Key> KeyDecoder::feed(unsigned char byte) {
  if (escape_ == 1) {
    // Any other byte after ESC is swallowed with it: ESC then q gives no key.
    escape_ = (byte == '[' || byte == 'O') ? 2 : 0;
    return std::nullopt;
  }
  if (escape_ == 2) {
    // Parameters ("1;5" of a modified arrow) come before the final byte.
    if ((byte >= '0' && byte <= '9') || byte == ';') return std::nullopt;
    escape_ = 0;
    if (byte == 'C') return Key::kForward;
    if (byte == 'D') return Key::kBack;
    return std::nullopt;
  }
  switch (byte) {
    case kEscape:
      escape_ = 1;
      return std::nullopt;
    case ' ':
      return Key::kPause;
    case 'f':
    case 'F':
      return Key::kFade;
    case 'n':
    case 'N':
      return Key::kNext;
    case 'p':
    case 'P':
      return Key::kPrevious;
    case 'q':
    case 'Q':
    case kCtrlC:
      return Key::kQuit;
    default:
      return std::nullopt;
  }
}

RawTerminal::RawTerminal(int fd) : fd_(fd) {
  // When fd_ is not a terminal this fails, changed_ stays false and the destructor leaves
  // everything alone.
  if (::tcgetattr(fd_, &saved_) != 0) return;
  termios raw = saved_;
  // Ctrl-C arrives as a key, so that it quits like q, through the same way out.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
  // Without IXON, Ctrl-S and Ctrl-Q arrive as bytes instead of stopping and resuming the output.
  raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(fd_, TCSANOW, &raw) != 0) return;
  changed_ = true;
  say(kHideCursor);
}

RawTerminal::~RawTerminal() {
  if (!changed_) return;
  say(kShowCursor);
  ::tcsetattr(fd_, TCSANOW, &saved_);
}

SignalPipe::SignalPipe() {
  int fds[2];
  // Non-blocking at both ends: take() returns at once when nothing has arrived, and the handler
  // cannot hang on a full pipe.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  read_fd_ = fds[0];
  // Set before the handlers are installed, so that the first signal already has a pipe to go to.
  signal_write_fd = fds[1];
  struct ::sigaction action {};
  action.sa_handler = &on_signal;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &action, &old_[i]);
}

SignalPipe::~SignalPipe() {
  // The old handlers come back before the pipe closes; otherwise a late signal could write to a
  // closed or reused descriptor.
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &old_[i], nullptr);
  const int write_fd = signal_write_fd;
  signal_write_fd = -1;
  ::close(write_fd);
  ::close(read_fd_);
}

std::optional<int> SignalPipe::take() {
  unsigned char byte = 0;
  if (::read(read_fd_, &byte, 1) == 1) return byte;
  return std::nullopt;
}

void SignalPipe::die_by(int signal) {
  // With the default action back, raise() normally ends the process. If it returns, the exit code
  // follows the shell's convention: SIGINT, 2, gives 130.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  ::_exit(128 + signal);
}

int terminal_columns(int fd) {
  winsize w{};
  if (::ioctl(fd, TIOCGWINSZ, &w) == 0 && w.ws_col > 0) return w.ws_col;
  return 80;
}

}  // namespace tavik
