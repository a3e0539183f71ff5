// The floor that a run of tavik is measured against: a plain program that does what a
// crash-safe update of a 1 MiB state file must do, and nothing else. It reads the file,
// changes a byte, writes a temporary file beside it, flushes it, renames it over the old
// one and flushes the directory.
//   naive_floor FILE
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  std::vector<char> data(1u << 20);
  const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return 1;
  size_t got = 0;
  while (got < data.size()) {
    const ssize_t n = ::read(in, data.data() + got, data.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(in);
  if (got == 0) return 1;
  data[got / 2] = static_cast<char>(data[got / 2] + 1);

  const std::string tmp = path + ".tmp";
  const int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return 1;
  size_t done = 0;
  while (done < got) {
    const ssize_t n = ::write(out, data.data() + done, got - done);
    if (n <= 0) return 1;
    done += static_cast<size_t>(n);
  }
  if (::fsync(out) != 0 || ::close(out) != 0) return 1;
  if (::rename(tmp.c_str(), path.c_str()) != 0) return 1;
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return 1;
  ::fsync(d);
  ::close(d);
  return 0;
}
