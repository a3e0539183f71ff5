// DOS names and the host files they map to (3Dh, 3Eh, 3Fh, 42h, 43h, 47h): CP932 names
// resolved component by component through the host file system interface.
#include <algorithm>
#include <span>

#include "machine/dos/dos.h"
#include "machine/kernel/machine.h"
#include "machine/text/cp932.h"

namespace tavik {

namespace {

// Tests a single byte and cannot tell a separator from the 5Ch that ends a double-byte character,
// so callers may pass only a byte that starts a character.
bool is_separator(uint8_t c) {
  return c == '\\' || c == '/';
}

// Splits a CP932 path into its components. A second byte of a double-byte character is
// never a separator, although 5Ch is a valid second byte ("ソ" is 83h 5Ch).
std::vector<std::string> split_components(std::string_view path) {
  // Empty components are dropped: "\A\\B\" gives "A" and "B", and "\" gives none. A leading
  // separator therefore leaves no trace here, and resolve has to test for it itself.
  std::vector<std::string> parts;
  std::string cur;
  for (size_t i = 0; i < path.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(path[i]);
    // A lead byte at the very end has no partner and is kept as a single byte, which avoids
    // reading past the path.
    if (is_cp932_lead(c) && i + 1 < path.size()) {
      cur.push_back(path[i]);
      cur.push_back(path[++i]);
    } else if (is_separator(c)) {
      if (!cur.empty()) parts.push_back(std::move(cur));
      // A moved-from string has no guaranteed content, so it is cleared before the next component
      // is collected.
      cur.clear();
    } else {
      cur.push_back(path[i]);
    }
  }
  if (!cur.empty()) parts.push_back(std::move(cur));
  return parts;
}

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Equal apart from the case of ASCII letters. Compared in UTF-8, where every byte of a
// non-ASCII character is 80h or above, so only real ASCII letters are folded.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// The root already ends in "/", so it is joined without a second one.
std::string join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// Works on the text alone: "/a/b" gives "/a", and both "/a" and "/" give "/", so ".." can never
// climb above the root.
std::string parent_of(const std::string& dir) {
  const size_t slash = dir.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return dir.substr(0, slash);
}

// The entry of `dir` that matches `name` regardless of ASCII case; the first in byte order
// when several do, so the choice does not depend on the directory's order.
std::optional<std::string> find_folded(HostFiles& host, const std::string& dir,
                                       const std::string& name) {
  // A directory that cannot be listed counts as one without a match.
  const std::optional<std::vector<std::string>> entries = host.list(dir);
  if (!entries) return std::nullopt;
  std::optional<std::string> best;
  for (const std::string& entry : *entries)
    if (ascii_iequal(entry, name) && (!best || entry < *best)) best = entry;
  return best;
}

// The current directory in CP932 when it has no exact form: each character that does not
// convert becomes "?", so the text keeps its shape.
std::string cp932_best_effort(std::string_view utf8) {
  if (auto whole = utf8_to_cp932(utf8)) return *whole;
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    const uint8_t c = static_cast<uint8_t>(utf8[i]);
    // The lead byte gives the length of the UTF-8 sequence, e.g. E3h >> 4 = Eh means 3 bytes. A
    // stray continuation byte counts as 1, so the loop moves forward on any input.
    size_t len = c < 0x80           ? 1
                 : (c >> 5) == 0x6  ? 2
                 : (c >> 4) == 0xE  ? 3
                 : (c >> 3) == 0x1E ? 4
                                    : 1;
    len = std::min(len, utf8.size() - i);
    auto one = utf8_to_cp932(utf8.substr(i, len));
    out += one ? *one : std::string("?");
    i += len;
  }
  return out;
}

}  // namespace

// --- files -----------------------------------------------------------------------------------

Dos::~Dos() {
  close_all_files();
}

void Dos::set_host_files(HostFiles& files) {
  close_all_files();
  host_ = &files;
}

std::optional<std::string> Dos::resolve(std::string_view name, DosError* error) const {
  // The name ends at its first NUL; without one, find gives npos and min keeps the whole length.
  name = name.substr(0, std::min(name.find('\0'), name.size()));
  if (name.empty()) {
    set_error(error, DosError::kFileNotFound);
    return std::nullopt;
  }
  bool absolute = false;
  // 3Ah is not a valid second byte in CP932, so a colon here is a real one.
  if (name.size() >= 2 && name[1] == ':') {
    if (ascii_lower(name[0]) != 'c') {  // C: is the only drive
      set_error(error, DosError::kPathNotFound);
      return std::nullopt;
    }
    name.remove_prefix(2);
  }
  // "C:\X" starts at the root, while "C:X" is relative to the current directory. A bare "C:" is
  // empty by now and resolves to the current directory itself.
  if (!name.empty() && is_separator(static_cast<uint8_t>(name[0]))) absolute = true;

  std::string host;
  if (absolute) {
    host = "/";
  } else if (auto cwd = host_->current_directory()) {
    host = *cwd;
  } else {
    set_error(error, DosError::kPathNotFound);
    return std::nullopt;
  }

  const std::vector<std::string> parts = split_components(name);
  for (size_t k = 0; k < parts.size(); ++k) {
    const bool last = k + 1 == parts.size();
    // For "A\B\C", a missing A or B is a path not found (3), and only a missing C is a file not
    // found (2).
    const DosError missing = last ? DosError::kFileNotFound : DosError::kPathNotFound;
    const std::string& part = parts[k];
    if (part == ".") continue;
    if (part == "..") {
      host = parent_of(host);
      continue;
    }
    // Converted only after the split, which depends on CP932 lead bytes; joining and comparing are
    // then done in UTF-8.
    std::optional<std::string> utf8 = cp932_to_utf8(part);
    if (!utf8 || utf8->find('\0') != std::string::npos) {
      set_error(error, missing);
      return std::nullopt;
    }
    // The exact spelling is tried first, so the directory is listed only on a miss and an exact
    // match wins over other spellings.
    std::string next = join(host, *utf8);
    std::optional<HostEntry> entry = host_->stat(next);
    if (!entry) {
      std::optional<std::string> folded = find_folded(*host_, host, *utf8);
      if (folded) entry = host_->stat(join(host, *folded));
      if (!entry) {
        set_error(error, missing);
        return std::nullopt;
      }
      // Reached only if the second stat succeeded, so folded holds a value here.
      next = join(host, *folded);
    }
    if (!last && !entry->directory) {
      set_error(error, DosError::kPathNotFound);
      return std::nullopt;
    }
    host = std::move(next);
  }
  set_error(error, DosError::kNone);
  return host;
}

std::optional<std::string> Dos::host_path(std::string_view name_cp932) const {
  return resolve(name_cp932, nullptr);
}

std::optional<uint16_t> Dos::open(std::string_view name_cp932, DosError* error) {
  std::optional<std::string> path = resolve(name_cp932, error);
  if (!path) return std::nullopt;
  // Takes the lowest free handle from 5 to 254, so a closed handle is reused first and at most 250
  // files are open at once.
  uint16_t handle = kFirstFileHandle;
  while (handle < kHandleLimit && files_.count(handle) != 0) ++handle;
  if (handle >= kHandleLimit) {
    set_error(error, DosError::kTooManyOpenFiles);
    return std::nullopt;
  }
  // resolve also accepts directories, so refusing one is left to the host's open, as is storing
  // the error for a failed open.
  std::unique_ptr<HostFile> opened = host_->open(*path, error);
  if (!opened) return std::nullopt;
  files_[handle] = OpenFile{std::move(opened), 0};
  return handle;
}

// The pointer stays valid while other files are opened or closed, as map entries do not move, but
// not after this handle is closed.
Dos::OpenFile* Dos::file(uint16_t handle) {
  auto it = files_.find(handle);
  return it == files_.end() ? nullptr : &it->second;
}

// Handles 0 to 4 are never in files_, so closing one succeeds without effect, while an unopened 7
// is an invalid handle.
DosError Dos::close(uint16_t handle) {
  auto it = files_.find(handle);
  if (it == files_.end())
    return handle < kFirstFileHandle ? DosError::kNone : DosError::kInvalidHandle;
  files_.erase(it);
  return DosError::kNone;
}

void Dos::close_all_files() {
  files_.clear();
}

uint16_t Dos::read(uint16_t handle, FarPtr dst, uint16_t count, DosError* error) {
  OpenFile* f = file(handle);
  if (f == nullptr) {
    set_error(error, DosError::kInvalidHandle);
    return 0;
  }
  std::vector<uint8_t> buf(count);
  const std::optional<size_t> read = f->file->read_at(f->position, buf);
  if (!read) {
    set_error(error, DosError::kAccessDenied);
    return 0;
  }
  const size_t got = *read;
  // Only the bytes actually read are written, so after a short read the rest of the guest's buffer
  // keeps its content. The position advances by the same count and stays put on failure.
  m_.mem.write_block(dst, std::span<const uint8_t>(buf.data(), got));
  f->position += got;
  set_error(error, DosError::kNone);
  return static_cast<uint16_t>(got);
}

std::optional<uint32_t> Dos::seek_wide(uint16_t handle, int64_t offset, int whence,
                                       DosError* error) {
  OpenFile* f = file(handle);
  if (f == nullptr) {
    set_error(error, DosError::kInvalidHandle);
    return std::nullopt;
  }
  int64_t base = 0;
  if (whence == 1) {
    base = static_cast<int64_t>(f->position);
  } else if (whence == 2) {
    const std::optional<uint64_t> size = f->file->size();
    if (!size) {
      set_error(error, DosError::kAccessDenied);
      return std::nullopt;
    }
    base = static_cast<int64_t>(*size);
  } else if (whence != 0) {
    set_error(error, DosError::kInvalidFunction);
    return std::nullopt;
  }
  // With a size of 100 and whence 2, offset -10 gives 90, while -101 gives -1 and is refused with
  // the position unchanged. The target is not compared with the size, so a position past the end
  // is accepted.
  const int64_t target = base + offset;
  // Positions are 32-bit and never before the start of the file.
  if (target < 0 || target > int64_t{0xFFFFFFFF}) {
    set_error(error, DosError::kInvalidFunction);
    return std::nullopt;
  }
  f->position = static_cast<uint64_t>(target);
  set_error(error, DosError::kNone);
  return static_cast<uint32_t>(target);
}

std::optional<uint32_t> Dos::seek(uint16_t handle, int32_t offset, int whence, DosError* error) {
  // Widening keeps the sign, so -1 still means one byte back and not FFFFFFFFh.
  return seek_wide(handle, offset, whence, error);
}

std::optional<uint32_t> Dos::file_length(uint16_t handle) {
  OpenFile* f = file(handle);
  if (f == nullptr) return std::nullopt;
  const std::optional<uint64_t> size = f->file->size();
  if (!size) return std::nullopt;
  // Capped rather than cut to 32 bits, since a size of 100000000h would otherwise read as 0.
  return static_cast<uint32_t>(std::min<uint64_t>(*size, 0xFFFFFFFF));
}

std::optional<uint16_t> Dos::attributes(std::string_view name_cp932, DosError* error) {
  std::optional<std::string> path = resolve(name_cp932, error);
  if (!path) return std::nullopt;
  // resolve returns only the path, and for the root, "." or ".." it has not looked at the result,
  // so the entry is fetched here.
  const std::optional<HostEntry> entry = host_->stat(*path);
  if (!entry) {
    set_error(error, DosError::kFileNotFound);
    return std::nullopt;
  }
  constexpr uint16_t kDirectory = 0x10, kArchive = 0x20;
  return entry->directory ? kDirectory : kArchive;
}

std::string Dos::current_directory() const {
  // "/home/a" becomes "home\a"; the root, also used when the host gives no current directory,
  // becomes an empty string.
  std::string cwd = host_->current_directory().value_or("/");
  size_t start = cwd.find_first_not_of('/');
  cwd = start == std::string::npos ? std::string() : cwd.substr(start);
  std::replace(cwd.begin(), cwd.end(), '/', '\\');
  return cp932_best_effort(cwd);
}
}  // namespace tavik
