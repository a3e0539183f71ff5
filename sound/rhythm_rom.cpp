/*
 * Chooses where the rhythm ROM lies and loads it into memory. The chosen path may lead to
 * anything, so the reader checks the opened file's type and length itself. It returns an empty
 * string on success and a message otherwise, and replaces the caller's vector only on success.
 */
#include "sound/rhythm_rom.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sound/rhythm.h"

namespace tavik::sound {

std::optional<std::filesystem::path> rhythm_rom_path() {
  // Returned without an existence check, so a wrong path surfaces later as a read error; an empty
  // value counts as unset.
  if (const char* named = std::getenv("TAVIK_RHYTHM_ROM"); named && *named) return named;
  std::filesystem::path data;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
    data = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home)
    data = std::filesystem::path(home) / ".local" / "share";
  else
    return std::nullopt;
  std::filesystem::path file = data / "tavik" / "ym2608_adpcm_rom.bin";
  std::error_code ec;
  // With `ec` a failed lookup doesn't throw and counts as no file.
  if (!std::filesystem::exists(file, ec)) return std::nullopt;
  return file;
}

std::string read_rhythm_rom(const std::filesystem::path& path, std::vector<uint8_t>& rom) {
  const std::string name = path.string();
  // Only a regular file: a FIFO would block, a device would never end.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return "cannot read " + name + ": " + std::strerror(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return name + " is not a rhythm ROM: it is not a regular file";
  }
  // One byte more than a ROM tells a longer file without reading it all.
  std::vector<uint8_t> bytes(kRhythmRomBytes + 1);
  size_t got = 0;
  // A read may return fewer bytes than asked, so this repeats until end of file or a full buffer.
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close() may change errno.
      const int error = errno;
      ::close(fd);
      return "cannot read " + name + ": " + std::strerror(error);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got != kRhythmRomBytes)
    return name + " is not a rhythm ROM: it holds " +
           (got > kRhythmRomBytes ? "more than 8192 bytes"
                                  : std::to_string(got) + " bytes, not 8192");
  bytes.resize(got);
  rom = std::move(bytes);
  return {};
}

}  // namespace tavik::sound
