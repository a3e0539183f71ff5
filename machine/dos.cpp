#include "machine/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <span>

#include "machine/cp932.h"
#include "machine/machine.h"
#include "machine/program.h"

namespace tavik {

namespace {

// --- the memory control block --------------------------------------------------------------
// The 16 bytes in the paragraph before each block, as DOS lays them out. Bytes 5 to 7 are
// unused by DOS; this machine keeps the owner's requested byte count there.
struct McbLayout {
  static constexpr uint16_t kType = 0;       // 'M', or 'Z' for the last block
  static constexpr uint16_t kOwner = 1;      // owner PSP segment, 0 = free
  static constexpr uint16_t kSize = 3;       // paragraphs of the block
  static constexpr uint16_t kRequested = 5;  // 24 bits, little-endian
  static constexpr uint16_t kName = 8;       // the owner's program name, NUL-padded
  static constexpr uint16_t kNameLength = 8;
  static constexpr uint16_t kBytes = 16;
};
static_assert(McbLayout::kRequested + 3 == McbLayout::kName);
static_assert(McbLayout::kName + McbLayout::kNameLength == McbLayout::kBytes);

constexpr uint8_t kTypeMiddle = 'M';
constexpr uint8_t kTypeLast = 'Z';
constexpr uint32_t kRequestedMax = 0xFFFFFF;
// Owner of blocks that DOS itself holds (a block allocated with no program running).
constexpr uint16_t kSystemOwner = 0x0008;

// A typed view of one control block in guest memory. Writes to it are the kernel's own
// bookkeeping, not program data, so they are not journalled.
class McbView {
 public:
  McbView(Memory& mem, uint16_t mcb) : mem_(mem), mcb_(mcb) {}

  void set_type(bool last) { put8(McbLayout::kType, last ? kTypeLast : kTypeMiddle); }
  void set_owner(uint16_t owner) { put16(McbLayout::kOwner, owner); }
  void set_size(uint16_t paragraphs) { put16(McbLayout::kSize, paragraphs); }
  void set_requested(uint32_t bytes) {
    bytes = std::min(bytes, kRequestedMax);
    const uint8_t b[3] = {static_cast<uint8_t>(bytes), static_cast<uint8_t>(bytes >> 8),
                          static_cast<uint8_t>(bytes >> 16)};
    mem_.write_block_untracked(at(McbLayout::kRequested), b);
  }
  void set_name(std::string_view name) {
    std::array<uint8_t, McbLayout::kNameLength> b{};
    for (size_t i = 0; i < b.size() && i < name.size(); ++i) b[i] = static_cast<uint8_t>(name[i]);
    mem_.write_block_untracked(at(McbLayout::kName), b);
  }
  // A fresh control block: free, nothing requested, no name.
  void init(bool last, uint16_t paragraphs) {
    set_type(last);
    set_owner(0);
    set_size(paragraphs);
    set_requested(0);
    set_name("");
  }

 private:
  FarPtr at(uint16_t offset) const { return FarPtr(mcb_, offset); }
  void put8(uint16_t offset, uint8_t v) {
    const uint8_t b[1] = {v};
    mem_.write_block_untracked(at(offset), b);
  }
  void put16(uint16_t offset, uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    mem_.write_block_untracked(at(offset), b);
  }

  Memory& mem_;
  uint16_t mcb_;
};

McbInfo read_mcb(const Memory& mem, uint16_t mcb) {
  McbInfo b;
  b.mcb = mcb;
  b.segment = static_cast<uint16_t>(mcb + 1);
  b.owner = mem.read16(FarPtr(mcb, McbLayout::kOwner));
  b.paragraphs = mem.read16(FarPtr(mcb, McbLayout::kSize));
  b.requested_bytes = uint32_t{mem.read8(FarPtr(mcb, McbLayout::kRequested))} |
                      uint32_t{mem.read8(FarPtr(mcb, McbLayout::kRequested + 1))} << 8 |
                      uint32_t{mem.read8(FarPtr(mcb, McbLayout::kRequested + 2))} << 16;
  b.last = mem.read8(FarPtr(mcb, McbLayout::kType)) == kTypeLast;
  b.name = mem.read_cstring(FarPtr(mcb, McbLayout::kName), McbLayout::kNameLength);
  return b;
}

uint32_t block_lo(const McbInfo& b) {
  return uint32_t{b.segment} * 16;
}
uint32_t block_hi(const McbInfo& b) {
  return (uint32_t{b.segment} + b.paragraphs) * 16;
}

// --- file names ------------------------------------------------------------------------------
bool is_lead_byte(uint8_t c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}
bool is_separator(uint8_t c) {
  return c == '\\' || c == '/';
}

// Splits a CP932 path into its components. A second byte of a double-byte character is
// never a separator, although 5Ch is a valid second byte ("ソ" is 83h 5Ch).
std::vector<std::string> split_components(std::string_view path) {
  std::vector<std::string> parts;
  std::string cur;
  for (size_t i = 0; i < path.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(path[i]);
    if (is_lead_byte(c) && i + 1 < path.size()) {
      cur.push_back(path[i]);
      cur.push_back(path[++i]);
    } else if (is_separator(c)) {
      if (!cur.empty()) parts.push_back(std::move(cur));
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

std::string join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

std::string parent_of(const std::string& dir) {
  const size_t slash = dir.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return dir.substr(0, slash);
}

// The entry of `dir` that matches `name` regardless of ASCII case; the first in byte order
// when several do, so the choice does not depend on the directory's order.
std::optional<std::string> find_folded(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* e = ::readdir(d)) {
    std::string_view entry(e->d_name);
    if (entry == "." || entry == "..") continue;
    if (ascii_iequal(entry, name) && (!best || entry < *best)) best = std::string(entry);
  }
  ::closedir(d);
  return best;
}

std::optional<std::string> host_cwd() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::current_path(ec);
  if (ec) return std::nullopt;
  return p.string();
}

void set_error(DosError* out, DosError e) {
  if (out != nullptr) *out = e;
}

// The current directory in CP932 when it has no exact form: each character that does not
// convert becomes "?", so the text keeps its shape.
std::string cp932_best_effort(std::string_view utf8) {
  if (auto whole = utf8_to_cp932(utf8)) return *whole;
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    const uint8_t c = static_cast<uint8_t>(utf8[i]);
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

// --- the arena -------------------------------------------------------------------------------

struct Dos::Walk {
  std::vector<McbInfo> blocks;
  bool damaged = false;
};

// Follows the chain from the first control block. Each step moves strictly upward and no
// block may reach past the arena's end, so a damaged chain ends the walk instead of looping
// or leaving the arena.
Dos::Walk Dos::walk() const {
  Walk w;
  uint32_t mcb = kArenaFirstMcb;
  for (;;) {
    if (mcb >= kArenaEnd) {
      w.damaged = true;  // ran to the end without a last block
      break;
    }
    const uint8_t type = m_.mem.read8(FarPtr(static_cast<uint16_t>(mcb), McbLayout::kType));
    if (type != kTypeMiddle && type != kTypeLast) {
      w.damaged = true;
      break;
    }
    McbInfo b = read_mcb(m_.mem, static_cast<uint16_t>(mcb));
    const uint32_t next = mcb + 1 + b.paragraphs;
    if (next > kArenaEnd) {
      w.damaged = true;
      break;
    }
    w.blocks.push_back(std::move(b));
    if (type == kTypeLast) break;
    mcb = next;
  }
  return w;
}

void Dos::boot() {
  McbView(m_.mem, kArenaFirstMcb).init(true, static_cast<uint16_t>(kArenaEnd - kArenaFirstMcb - 1));
  const uint8_t iret[1] = {0xCF};
  m_.mem.write_block_untracked(kDosEntry, iret);
  m_.register_routine(kDosEntry.linear(), std::string(kDosRoutine), 0);
  m_.set_vector(0x21, kDosEntry);
}

Dos::~Dos() {
  close_all_files();
}

std::vector<McbInfo> Dos::arena() const {
  return walk().blocks;
}

std::optional<McbInfo> Dos::block_of(uint16_t segment) const {
  for (McbInfo& b : walk().blocks)
    if (b.segment == segment) return b;
  return std::nullopt;
}

std::optional<McbInfo> Dos::block_containing(Linear address) const {
  for (McbInfo& b : walk().blocks)
    if (address.value >= block_lo(b) && address.value < block_hi(b)) return b;
  return std::nullopt;
}

void Dos::set_block_name(uint16_t segment, std::string_view name) {
  if (auto b = block_of(segment)) McbView(m_.mem, b->mcb).set_name(name);
}

std::optional<uint16_t> Dos::allocate(uint16_t paragraphs, uint16_t owner, uint32_t requested_bytes,
                                      DosError* error, uint16_t* largest) {
  if (largest != nullptr) *largest = 0;
  const Walk w = walk();
  if (w.damaged) {
    set_error(error, DosError::kArenaTrashed);
    return std::nullopt;
  }
  if (owner == 0) owner = kSystemOwner;  // owner 0 would mark the block free
  uint16_t best = 0;
  for (const McbInfo& b : w.blocks) {
    if (b.owner != 0) continue;
    if (b.paragraphs < paragraphs) {
      best = std::max(best, b.paragraphs);
      continue;
    }
    // First fit: take the front of the block, the rest stays free behind it.
    if (b.paragraphs > paragraphs) {
      const uint16_t rest_mcb = static_cast<uint16_t>(b.segment + paragraphs);
      McbView(m_.mem, rest_mcb).init(b.last, static_cast<uint16_t>(b.paragraphs - paragraphs - 1));
      McbView(m_.mem, b.mcb).set_type(false);
    }
    McbView v(m_.mem, b.mcb);
    v.set_size(paragraphs);
    v.set_owner(owner);
    v.set_requested(requested_bytes);
    v.set_name("");
    set_error(error, DosError::kNone);
    return b.segment;
  }
  if (largest != nullptr) *largest = best;
  set_error(error, DosError::kInsufficientMemory);
  return std::nullopt;
}

void Dos::release(const McbInfo& b) {
  McbView v(m_.mem, b.mcb);
  v.set_owner(0);
  v.set_requested(0);
  v.set_name("");
  m_.remove_routines_in(Linear(block_lo(b)), block_hi(b));
}

// Merges every run of adjacent free blocks into one.
void Dos::coalesce() {
  const Walk w = walk();
  const auto& bs = w.blocks;
  for (size_t i = 0; i < bs.size();) {
    if (bs[i].owner != 0) {
      ++i;
      continue;
    }
    size_t j = i;
    uint32_t total = bs[i].paragraphs;
    while (j + 1 < bs.size() && bs[j + 1].owner == 0) {
      ++j;
      total += 1u + bs[j].paragraphs;
    }
    if (j > i) {
      McbView v(m_.mem, bs[i].mcb);
      v.set_size(static_cast<uint16_t>(total));  // within the arena, so below 10000h
      v.set_type(bs[j].last);
    }
    i = j + 1;
  }
}

DosError Dos::free(uint16_t segment) {
  const Walk w = walk();
  for (const McbInfo& b : w.blocks) {
    if (b.segment != segment) continue;
    release(b);
    coalesce();
    return DosError::kNone;
  }
  return w.damaged ? DosError::kArenaTrashed : DosError::kInvalidBlock;
}

DosError Dos::resize(uint16_t segment, uint16_t paragraphs, uint16_t* largest) {
  if (largest != nullptr) *largest = 0;
  coalesce();
  const Walk w = walk();
  size_t i = 0;
  while (i < w.blocks.size() && w.blocks[i].segment != segment) ++i;
  if (i == w.blocks.size()) return w.damaged ? DosError::kArenaTrashed : DosError::kInvalidBlock;
  const McbInfo& b = w.blocks[i];
  McbView v(m_.mem, b.mcb);

  if (paragraphs <= b.paragraphs) {
    if (paragraphs < b.paragraphs) {
      // The tail becomes a free block of its own; what ran there is gone.
      McbView(m_.mem, static_cast<uint16_t>(segment + paragraphs))
          .init(b.last, static_cast<uint16_t>(b.paragraphs - paragraphs - 1));
      v.set_type(false);
      v.set_size(paragraphs);
      m_.remove_routines_in(Linear((uint32_t{segment} + paragraphs) * 16), block_hi(b));
      coalesce();
    }
    v.set_requested(uint32_t{paragraphs} * 16);
    return DosError::kNone;
  }

  const bool next_free = i + 1 < w.blocks.size() && w.blocks[i + 1].owner == 0;
  const uint32_t available = b.paragraphs + (next_free ? 1u + w.blocks[i + 1].paragraphs : 0u);
  if (paragraphs > available) {
    if (largest != nullptr) *largest = static_cast<uint16_t>(available);
    return DosError::kInsufficientMemory;
  }
  const bool last = next_free ? w.blocks[i + 1].last : b.last;
  if (paragraphs < available) {
    McbView(m_.mem, static_cast<uint16_t>(segment + paragraphs))
        .init(last, static_cast<uint16_t>(available - paragraphs - 1));
    v.set_type(false);
  } else {
    v.set_type(last);
  }
  v.set_size(paragraphs);
  v.set_requested(uint32_t{paragraphs} * 16);
  return DosError::kNone;
}

void Dos::free_all_owned_by(uint16_t psp) {
  if (psp == 0) return;
  for (const McbInfo& b : walk().blocks)
    if (b.owner == psp) release(b);
  coalesce();
}

// --- files -----------------------------------------------------------------------------------

std::optional<std::string> Dos::resolve(std::string_view name, DosError* error) const {
  name = name.substr(0, std::min(name.find('\0'), name.size()));
  if (name.empty()) {
    set_error(error, DosError::kFileNotFound);
    return std::nullopt;
  }
  bool absolute = false;
  if (name.size() >= 2 && name[1] == ':') {
    if (ascii_lower(name[0]) != 'c') {  // C: is the only drive
      set_error(error, DosError::kPathNotFound);
      return std::nullopt;
    }
    name.remove_prefix(2);
  }
  if (!name.empty() && is_separator(static_cast<uint8_t>(name[0]))) absolute = true;

  std::string host;
  if (absolute) {
    host = "/";
  } else if (auto cwd = host_cwd()) {
    host = *cwd;
  } else {
    set_error(error, DosError::kPathNotFound);
    return std::nullopt;
  }

  const std::vector<std::string> parts = split_components(name);
  for (size_t k = 0; k < parts.size(); ++k) {
    const bool last = k + 1 == parts.size();
    const DosError missing = last ? DosError::kFileNotFound : DosError::kPathNotFound;
    const std::string& part = parts[k];
    if (part == ".") continue;
    if (part == "..") {
      host = parent_of(host);
      continue;
    }
    std::optional<std::string> utf8 = cp932_to_utf8(part);
    if (!utf8 || utf8->find('\0') != std::string::npos) {
      set_error(error, missing);
      return std::nullopt;
    }
    struct stat st {};
    std::string next = join(host, *utf8);
    if (::stat(next.c_str(), &st) != 0) {
      std::optional<std::string> folded = find_folded(host, *utf8);
      if (!folded || ::stat(join(host, *folded).c_str(), &st) != 0) {
        set_error(error, missing);
        return std::nullopt;
      }
      next = join(host, *folded);
    }
    if (!last && !S_ISDIR(st.st_mode)) {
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
  uint16_t handle = kFirstFileHandle;
  while (handle < kHandleLimit && files_.count(handle) != 0) ++handle;
  if (handle >= kHandleLimit) {
    set_error(error, DosError::kTooManyOpenFiles);
    return std::nullopt;
  }
  // Non-blocking, so that a named pipe cannot hang the run; only regular files are opened.
  const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    set_error(error, errno == ENOENT   ? DosError::kFileNotFound
                     : errno == EMFILE ? DosError::kTooManyOpenFiles
                                       : DosError::kAccessDenied);
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    set_error(error, DosError::kAccessDenied);  // a directory or a device
    return std::nullopt;
  }
  files_[handle] = OpenFile{fd, 0};
  set_error(error, DosError::kNone);
  return handle;
}

Dos::OpenFile* Dos::file(uint16_t handle) {
  auto it = files_.find(handle);
  return it == files_.end() ? nullptr : &it->second;
}

DosError Dos::close(uint16_t handle) {
  auto it = files_.find(handle);
  if (it == files_.end())
    return handle < kFirstFileHandle ? DosError::kNone : DosError::kInvalidHandle;
  ::close(it->second.fd);
  files_.erase(it);
  return DosError::kNone;
}

void Dos::close_all_files() {
  for (auto& [handle, f] : files_) ::close(f.fd);
  files_.clear();
}

uint16_t Dos::read(uint16_t handle, FarPtr dst, uint16_t count, DosError* error) {
  OpenFile* f = file(handle);
  if (f == nullptr) {
    set_error(error, DosError::kInvalidHandle);
    return 0;
  }
  std::vector<uint8_t> buf(count);
  size_t got = 0;
  while (got < buf.size()) {
    const ssize_t n =
        ::pread(f->fd, buf.data() + got, buf.size() - got, static_cast<off_t>(f->position + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (got == 0) {
        set_error(error, DosError::kAccessDenied);
        return 0;
      }
      break;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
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
    struct stat st {};
    if (::fstat(f->fd, &st) != 0) {
      set_error(error, DosError::kAccessDenied);
      return std::nullopt;
    }
    base = st.st_size;
  } else if (whence != 0) {
    set_error(error, DosError::kInvalidFunction);
    return std::nullopt;
  }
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
  return seek_wide(handle, offset, whence, error);
}

std::optional<uint32_t> Dos::file_length(uint16_t handle) {
  OpenFile* f = file(handle);
  struct stat st {};
  if (f == nullptr || ::fstat(f->fd, &st) != 0) return std::nullopt;
  return static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), 0xFFFFFFFF));
}

std::optional<uint16_t> Dos::attributes(std::string_view name_cp932, DosError* error) {
  std::optional<std::string> path = resolve(name_cp932, error);
  if (!path) return std::nullopt;
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0) {
    set_error(error, DosError::kFileNotFound);
    return std::nullopt;
  }
  constexpr uint16_t kDirectory = 0x10, kArchive = 0x20;
  return S_ISDIR(st.st_mode) ? kDirectory : kArchive;
}

std::string Dos::current_directory() const {
  std::string cwd = host_cwd().value_or("/");
  size_t start = cwd.find_first_not_of('/');
  cwd = start == std::string::npos ? std::string() : cwd.substr(start);
  std::replace(cwd.begin(), cwd.end(), '/', '\\');
  return cp932_best_effort(cwd);
}

// --- INT 21h ---------------------------------------------------------------------------------

namespace {

// The longest file name a program may hand over, as DOS reads it.
constexpr uint32_t kMaxPath = 128;
// AH=47h fills a buffer of 64 bytes: at most 63 characters and the NUL.
constexpr size_t kCurdirBuffer = 64;

FarPtr ds_dx(const Regs& r) {
  return FarPtr(r.ds, r.dx);
}

// The file name at DS:DX. A name with no NUL within the longest path is refused rather
// than cut, so that a cut name can never open some other file.
std::optional<std::string> name_at(const Machine& m, const Regs& r) {
  std::string name = m.mem.read_cstring(ds_dx(r), kMaxPath + 1);
  if (name.size() > kMaxPath) return std::nullopt;
  return name;
}

DosError svc_print(Machine& m, Regs& r) {
  // The text ends at "$"; a text without one stops after one segment.
  std::string text;
  for (uint32_t i = 0; i < 0x10000; ++i) {
    const uint8_t c = m.mem.read8(ds_dx(r) + static_cast<uint16_t>(i));
    if (c == '$') break;
    text.push_back(static_cast<char>(c));
  }
  if (m.current_program != nullptr) m.current_program->print(text);
  r.set_al('$');
  return DosError::kNone;
}

DosError svc_current_drive(Machine& m, Regs& r) {
  r.set_al(m.dos.current_drive());
  return DosError::kNone;
}

DosError svc_set_vector(Machine& m, Regs& r) {
  m.set_vector(r.al(), ds_dx(r));
  return DosError::kNone;
}

DosError svc_get_vector(Machine& m, Regs& r) {
  const FarPtr v = m.vector(r.al());
  r.es = v.seg;
  r.bx = v.off;
  return DosError::kNone;
}

DosError svc_open(Machine& m, Regs& r) {
  // Only read access: the machine's programs never write files.
  const uint8_t access = r.al() & 0x07;
  if (access == 1 || access == 2) return DosError::kAccessDenied;
  if (access != 0) return DosError::kInvalidFunction;
  const std::optional<std::string> name = name_at(m, r);
  if (!name) return DosError::kPathNotFound;
  DosError e = DosError::kNone;
  auto h = m.dos.open(*name, &e);
  if (!h) return e;
  r.ax = *h;
  return DosError::kNone;
}

DosError svc_close(Machine& m, Regs& r) {
  return m.dos.close(r.bx);
}

DosError svc_read(Machine& m, Regs& r) {
  DosError e = DosError::kNone;
  const uint16_t n = m.dos.read(r.bx, ds_dx(r), r.cx, &e);
  if (e != DosError::kNone) return e;
  r.ax = n;
  return DosError::kNone;
}

DosError svc_seek(Machine& m, Regs& r) {
  const uint32_t raw = (uint32_t{r.cx} << 16) | r.dx;
  const int whence = r.al();
  // From the start the offset is a position; from the current place or the end it is signed.
  const int64_t offset = whence == 0 ? int64_t{raw} : int64_t{static_cast<int32_t>(raw)};
  DosError e = DosError::kNone;
  auto pos = m.dos.seek_wide(r.bx, offset, whence, &e);
  if (!pos) return e;
  r.ax = static_cast<uint16_t>(*pos);
  r.dx = static_cast<uint16_t>(*pos >> 16);
  return DosError::kNone;
}

DosError svc_attributes(Machine& m, Regs& r) {
  if (r.al() == 1) return DosError::kAccessDenied;  // setting attributes: files are read-only
  if (r.al() != 0) return DosError::kInvalidFunction;
  const std::optional<std::string> name = name_at(m, r);
  if (!name) return DosError::kPathNotFound;
  DosError e = DosError::kNone;
  auto a = m.dos.attributes(*name, &e);
  if (!a) return e;
  r.cx = *a;
  return DosError::kNone;
}

DosError svc_current_directory(Machine& m, Regs& r) {
  const uint8_t drive = static_cast<uint8_t>(r.dx & 0xFF);
  if (drive != 0 && drive != m.dos.current_drive() + 1) return DosError::kInvalidDrive;
  std::string dir = m.dos.current_directory();
  // Cut to the buffer, never in the middle of a double-byte character.
  size_t keep = 0;
  for (size_t i = 0; i < dir.size();) {
    const size_t len = is_lead_byte(static_cast<uint8_t>(dir[i])) && i + 1 < dir.size() ? 2 : 1;
    if (i + len > kCurdirBuffer - 1) break;
    i += len;
    keep = i;
  }
  dir.resize(keep);
  dir.push_back('\0');
  m.mem.write_block(FarPtr(r.ds, r.si),
                    std::span(reinterpret_cast<const uint8_t*>(dir.data()), dir.size()));
  return DosError::kNone;
}

DosError svc_allocate(Machine& m, Regs& r) {
  DosError e = DosError::kNone;
  uint16_t largest = 0;
  auto seg = m.dos.allocate(r.bx, m.dos.current_psp(), uint32_t{r.bx} * 16, &e, &largest);
  if (!seg) {
    r.bx = largest;
    return e;
  }
  r.ax = *seg;
  return DosError::kNone;
}

DosError svc_free(Machine& m, Regs& r) {
  return m.dos.free(r.es);
}

DosError svc_resize(Machine& m, Regs& r) {
  uint16_t largest = 0;
  const DosError e = m.dos.resize(r.es, r.bx, &largest);
  if (e == DosError::kInsufficientMemory) r.bx = largest;
  return e;
}

DosError svc_terminate(Machine& m, Regs& r) {
  if (m.current_program != nullptr) m.current_program->exit(r.al());
  return DosError::kNone;  // no program runs: nothing to end
}

DosError svc_keep(Machine& m, Regs& r) {
  if (m.current_program != nullptr) m.current_program->stay_resident(r.al(), r.dx);
  return DosError::kNone;
}

struct Service {
  uint8_t ah;
  // Whether the service reports through the carry flag (and AX on failure); the others
  // leave the flags as they were.
  bool reports_carry;
  DosError (*fn)(Machine& m, Regs& r);
};

constexpr Service kServices[] = {
    {0x09, false, svc_print},
    {0x19, false, svc_current_drive},
    {0x25, false, svc_set_vector},
    {0x31, false, svc_keep},
    {0x35, false, svc_get_vector},
    {0x3D, true, svc_open},
    {0x3E, true, svc_close},
    {0x3F, true, svc_read},
    {0x42, true, svc_seek},
    {0x43, true, svc_attributes},
    {0x47, true, svc_current_directory},
    {0x48, true, svc_allocate},
    {0x49, true, svc_free},
    {0x4A, true, svc_resize},
    {0x4C, false, svc_terminate},
};

}  // namespace

void Dos::int21(Machine& m, uint16_t /*instance*/, uint8_t /*int_no*/, Regs& r) {
  const Service* row = std::find_if(std::begin(kServices), std::end(kServices),
                                    [&](const Service& s) { return s.ah == r.ah(); });
  DosError e = DosError::kInvalidFunction;
  bool reports_carry = true;
  if (row != std::end(kServices)) {
    e = row->fn(m, r);
    reports_carry = row->reports_carry;
  }
  if (!reports_carry) return;
  r.set_carry(e != DosError::kNone);
  if (e != DosError::kNone) r.ax = static_cast<uint16_t>(e);
}

}  // namespace tavik
