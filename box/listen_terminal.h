// The terminal side of `listen`: single keys without echo while it plays, the terminal's
// own settings given back however it ends (a quit, the last song, SIGINT, SIGTERM, SIGHUP),
// and the signals turned into events that the main loop reads from a pipe.
#pragma once

#include <signal.h>
#include <termios.h>

#include <optional>
#include <string>

namespace tavik {

enum class Key { kPause, kFade, kNext, kPrevious, kBack, kForward, kQuit };

// Turns the bytes typed into keys; an arrow key's escape sequence may come split across
// reads.
class KeyDecoder {
 public:
  // The key that `byte` completes, if any.
  std::optional<Key> feed(unsigned char byte);

 private:
  int escape_ = 0;  // 0, 1 after ESC, 2 after ESC [ or ESC O
};

// Keys without echo or line editing, and no cursor, for as long as it lives.
class RawTerminal {
 public:
  // `fd` is the terminal keys are read from; the display goes to standard output.
  explicit RawTerminal(int fd);
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

 private:
  int fd_;
  termios saved_{};
  bool changed_ = false;
};

// SIGINT, SIGTERM and SIGHUP while it lives: each writes its number to a pipe instead of
// ending the process, so that the terminal can be given back first.
class SignalPipe {
 public:
  SignalPipe();
  ~SignalPipe();
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;
  int fd() const { return read_fd_; }
  // The signal that arrived, if one did (does not wait).
  std::optional<int> take();
  // Ends the process by `signal` as its default action would.
  [[noreturn]] static void die_by(int signal);

 private:
  int read_fd_ = -1;
  struct ::sigaction old_[3]{};
};

// The terminal's width in columns, 80 when it does not say.
int terminal_columns(int fd);

}  // namespace tavik
