/*
 * Turns a whole Machine into one byte string and back, and keeps that string in a file shared by
 * successive runs. The constructor of SavedMachine takes a lock, then loads the file or leaves the
 * machine fresh; save() replaces the file, and the destructor gives the lock up. In between,
 * serialize_machine builds each section in a Writer of its own, and deserialize_machine has
 * parse() check the entire image before it touches the machine. Writer and Reader mirror each
 * other field by field, so the order of the calls on both sides is the file format.
 */
#include "machine/saved_machine.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace tavik {

namespace {

// An image is these 8 bytes, a 4-byte format number, the five sections and a 4-byte CRC.
constexpr std::string_view kMagic = "TAVIKMCH";

// Sections, in the order they stand in the file.
constexpr uint32_t tag(const char (&t)[5]) {
  // The first letter lands in the lowest byte, and u32() writes the lowest byte first, so the
  // letters stand readable in the file: "MEM " is 0x204D454D, stored as 4D 45 4D 20.
  return uint32_t{static_cast<uint8_t>(t[0])} | uint32_t{static_cast<uint8_t>(t[1])} << 8 |
         uint32_t{static_cast<uint8_t>(t[2])} << 16 | uint32_t{static_cast<uint8_t>(t[3])} << 24;
}
constexpr uint32_t kMemoryTag = tag("MEM ");
constexpr uint32_t kStateTag = tag("STAT");
constexpr uint32_t kRoutinesTag = tag("ROUT");
constexpr uint32_t kResidentsTag = tag("RESI");
constexpr uint32_t kCallsTag = tag("CALL");

// --- writing -----------------------------------------------------------------------------------

class Writer {
 public:
  void u8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  // Low byte first, whatever the host's own byte order: 0x1234 is stored as 34 12. The wider
  // writers build on this one.
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  }
  void u64(uint64_t v) {
    u32(static_cast<uint32_t>(v));
    u32(static_cast<uint32_t>(v >> 32));
  }
  void raw(std::string_view s) { out_.append(s); }
  void str(std::string_view s) {
    u32(static_cast<uint32_t>(s.size()));
    raw(s);
  }
  void bytes(const std::vector<uint8_t>& b) {
    str(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
  }
  void regs(const Regs& r) {
    // Nine registers, 18 bytes. Reader::regs() must list them in the same order.
    for (uint16_t v : {r.ax, r.bx, r.cx, r.dx, r.si, r.di, r.ds, r.es, r.flags}) u16(v);
  }
  // The length stands before the body, so the body has to be complete in its own Writer first.
  void section(uint32_t t, const Writer& body) {
    u32(t);
    str(body.out_);
  }
  std::string& out() { return out_; }

 private:
  std::string out_;
};

// --- reading -----------------------------------------------------------------------------------

[[noreturn]] void damaged(const std::string& reason) {
  throw MachineImageError(reason, false);
}

// Reads fields from a span; every length is checked against what remains before use.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}

  // Cannot wrap below zero: only take() moves pos_, and only after checking n against this.
  size_t remaining() const { return in_.size() - pos_; }
  bool done() const { return pos_ == in_.size(); }

  std::string_view take(size_t n) {
    // Compares with what is left instead of computing pos_ + n, which could overflow for a huge n.
    if (n > remaining()) damaged("truncated");
    std::string_view s = in_.substr(pos_, n);
    pos_ += n;
    // A view into the caller's bytes, not a copy, so the image must outlive the readers made from
    // it.
    return s;
  }
  uint8_t u8() { return static_cast<uint8_t>(take(1)[0]); }
  uint16_t u16() {
    // The low half is read in a statement of its own because C++ leaves the order in which the
    // operands of | are evaluated open. The wider readers do the same.
    const uint16_t lo = u8();
    return static_cast<uint16_t>(lo | (u8() << 8));
  }
  uint32_t u32() {
    const uint32_t lo = u16();
    return lo | (uint32_t{u16()} << 16);
  }
  uint64_t u64() {
    const uint64_t lo = u32();
    return lo | (uint64_t{u32()} << 32);
  }
  std::string str() { return std::string(take(u32())); }
  std::vector<uint8_t> bytes() {
    std::string_view s = take(u32());
    return std::vector<uint8_t>(s.begin(), s.end());
  }
  bool flag() {
    const uint8_t v = u8();
    if (v > 1) damaged("a flag is neither 0 nor 1");
    return v == 1;
  }
  // A count of elements of at least `min_bytes` each, which must fit in what remains.
  uint32_t count(size_t min_bytes) {
    // Stops a corrupt count before its loop starts. The product is taken in 64 bits: 0xFFFFFFFF
    // calls of 37 bytes would wrap in 32. This is only a lower bound; longer elements are still
    // checked by take() as they are read.
    const uint32_t n = u32();
    if (uint64_t{n} * min_bytes > remaining()) damaged("truncated");
    return n;
  }
  Regs regs() {
    Regs r;
    for (uint16_t* v : {&r.ax, &r.bx, &r.cx, &r.dx, &r.si, &r.di, &r.ds, &r.es, &r.flags})
      *v = u16();
    return r;
  }
  // The returned reader sees this section's bytes alone, so a bad length inside cannot run into
  // the next section. This reader has already moved past it. Sections have a fixed order, so one
  // out of place is reported as missing.
  Reader section(uint32_t expected, const char* name) {
    if (u32() != expected) damaged(std::string("the ") + name + " section is missing");
    return Reader(take(u32()));
  }
  void end(const char* name) {
    if (!done()) damaged(std::string("the ") + name + " section has bytes left over");
  }

 private:
  std::string_view in_;
  size_t pos_ = 0;
};

uint32_t crc_of(std::string_view s) {
  // Yields zlib's starting value, which is also the result for empty input.
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes lengths as uInt; images are far below 4 GiB but feed it in pieces anyway.
  size_t done = 0;
  while (done < s.size()) {
    const size_t n = std::min<size_t>(s.size() - done, 1u << 30);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(s.data() + done), static_cast<uInt>(n));
    done += n;
  }
  return static_cast<uint32_t>(crc);
}

// read_resident() must take the fields in exactly this order. A change here needs the same change
// there and a new kMachineFormat, or older images would be read with the wrong layout.
void write_resident(Writer& w, const std::string& key, const ResidentRecord& r) {
  w.str(key);
  w.str(r.name);
  w.u16(r.segment);
  w.u16(r.buffer_segment);
  w.u32(r.buffer_bytes);
  w.bytes(r.vectors);
  w.u32(static_cast<uint32_t>(r.saved_vectors.size()));
  for (FarPtr p : r.saved_vectors) {
    w.u16(p.seg);
    w.u16(p.off);
  }
  w.str(r.state);
  w.bytes(r.song);
  // The flag keeps a missing file apart from one whose name is empty.
  w.u8(r.file ? 1 : 0);
  if (r.file) w.str(*r.file);
  w.u8(r.cut ? 1 : 0);
  w.u32(static_cast<uint32_t>(r.options.size()));
  for (const auto& [k, v] : r.options) {
    w.str(k);
    w.str(v);
  }
  w.u32(static_cast<uint32_t>(r.extras.size()));
  for (const auto& [k, v] : r.extras) {
    w.str(k);
    w.bytes(v);
  }
  w.u32(r.stop_run);
  w.u64(r.stop_moment);
}

std::pair<std::string, ResidentRecord> read_resident(Reader& in) {
  std::string key = in.str();
  ResidentRecord r;
  r.name = in.str();
  r.segment = in.u16();
  r.buffer_segment = in.u16();
  r.buffer_bytes = in.u32();
  r.vectors = in.bytes();
  // Each saved vector takes 4 bytes, segment and offset. The count is read once, when the loop
  // starts.
  for (uint32_t n = in.count(4); n > 0; --n) {
    const uint16_t seg = in.u16();
    r.saved_vectors.emplace_back(seg, in.u16());
  }
  r.state = in.str();
  r.song = in.bytes();
  if (in.flag()) r.file = in.str();
  r.cut = in.flag();
  for (uint32_t n = in.count(8); n > 0; --n) {
    // The key must be read before the assignment: C++ evaluates the right side of = first, so
    // reading both in one expression would take the value for the key.
    std::string k = in.str();
    r.options[std::move(k)] = in.str();
  }
  for (uint32_t n = in.count(8); n > 0; --n) {
    std::string k = in.str();
    r.extras[std::move(k)] = in.bytes();
  }
  r.stop_run = in.u32();
  r.stop_moment = in.u64();
  return {std::move(key), std::move(r)};
}

// Everything an image holds, parsed in full before any of it reaches a machine.
struct Image {
  std::vector<uint8_t> memory;
  uint32_t run_serial = 0;
  uint16_t current_psp = 0;
  // Keyed by linear address; parse() lets in only addresses below kMemorySize.
  std::map<uint32_t, RoutineRef> routines;
  std::map<std::string, ResidentRecord> residents;
  std::vector<CallRecord> calls;
};

// Throws MachineImageError at the first thing that does not fit, and returns only a complete
// Image.
Image parse(std::string_view image) {
  if (image.size() < kMagic.size() || image.substr(0, kMagic.size()) != kMagic)
    damaged("not a saved machine");
  // Magic, format and checksum make 16 bytes at least. The subtractions and substr() calls below
  // rely on this.
  if (image.size() < kMagic.size() + 4 + 4) damaged("truncated");
  Reader head(image.substr(kMagic.size(), 4));
  const uint32_t version = head.u32();
  // Checked before the checksum and the sections, so that an image of another format is reported
  // as such even if the rest of it is laid out differently.
  if (version != kMachineFormat)
    throw MachineImageError("format " + std::to_string(version) + "; this build reads format " +
                                std::to_string(kMachineFormat),
                            true);
  // The checksum covers everything before it, magic and format number included.
  const std::string_view body = image.substr(0, image.size() - 4);
  Reader tail(image.substr(image.size() - 4));
  if (tail.u32() != crc_of(body)) damaged("checksum mismatch");

  Image out;
  Reader in(body.substr(kMagic.size() + 4));

  Reader mem = in.section(kMemoryTag, "memory");
  const uint32_t size = mem.u32();
  // The stored size is only compared; the buffer below is sized by the constant, so a corrupt file
  // cannot choose how much is allocated.
  if (size != kMemorySize) damaged("the memory is not 1 MiB");
  std::string_view packed = mem.take(mem.remaining());
  out.memory.resize(kMemorySize);
  // Goes in as the room available and comes back as the bytes produced. Both results need
  // checking, since a stream that unpacks to less than 1 MiB still returns Z_OK.
  uLongf out_len = kMemorySize;
  if (uncompress(out.memory.data(), &out_len, reinterpret_cast<const Bytef*>(packed.data()),
                 static_cast<uLong>(packed.size())) != Z_OK ||
      out_len != kMemorySize)
    damaged("the memory does not unpack");

  Reader state = in.section(kStateTag, "state");
  out.run_serial = state.u32();
  out.current_psp = state.u16();
  state.end("state");

  Reader routines = in.section(kRoutinesTag, "routines");
  // At least 10 bytes each: address 4, length of the kind 4, instance 2.
  for (uint32_t n = routines.count(10); n > 0; --n) {
    const uint32_t at = routines.u32();
    if (at >= kMemorySize) damaged("a routine lies outside memory");
    RoutineRef ref;
    ref.kind = routines.str();
    ref.instance = routines.u16();
    out.routines[at] = std::move(ref);
  }
  routines.end("routines");

  Reader residents = in.section(kResidentsTag, "residents");
  // The 4 covers just the key's length prefix, a loose bound that read_resident() tightens field
  // by field. insert() keeps the first of two records with the same key, whereas a repeated
  // routine address above keeps the last.
  for (uint32_t n = residents.count(4); n > 0; --n) out.residents.insert(read_resident(residents));
  residents.end("residents");

  Reader calls = in.section(kCallsTag, "calls");
  // 37 is the interrupt number plus two register sets: 1 + 18 + 18.
  for (uint32_t n = calls.count(37); n > 0; --n) {
    CallRecord c;
    c.int_no = calls.u8();
    c.in = calls.regs();
    c.out = calls.regs();
    out.calls.push_back(c);
  }
  calls.end("calls");

  if (!in.done()) damaged("bytes left over after the last section");
  return out;
}

// --- files -------------------------------------------------------------------------------------

std::string errno_text(int e) {
  return std::strerror(e);
}

// "machine" gives ".", "/machine" gives "/" and "/a/b" gives "/a". As "." and "/" give themselves,
// make_directories() can tell where to stop climbing.
std::string directory_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Creates the directory and its missing parents, the new ones private to the user.
void make_directories(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode))
      throw HostError("tavik: " + dir +
                      " is not a directory; set TAVIK_MACHINE to a file in a "
                      "writable directory");
    return;
  }
  const std::string parent = directory_of(dir);
  // mkdir() makes one level at a time, so the parents come first.
  if (parent != dir) make_directories(parent);
  // EEXIST is no failure: another run may have created the directory since the stat() above.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    throw HostError("tavik: cannot create the state directory " + dir + " (" + errno_text(errno) +
                    "); set TAVIK_MACHINE to a file in a writable directory");
}

// write() may take only part of the data, so the rest is offered again. A result of 0 counts as
// failure, which keeps the loop from spinning.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The whole file, or nullopt when it does not exist.
std::optional<std::string> read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file counts as no saved machine. Any other error throws, so that an
    // unreadable image is not mistaken for a first run and later replaced by save().
    if (errno == ENOENT) return std::nullopt;
    throw HostError("tavik: cannot read the saved machine " + path + " (" + errno_text(errno) +
                    "); check its permissions or set TAVIK_MACHINE");
  }
  std::string data;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Kept aside because close() may change errno.
      const int e = errno;
      ::close(fd);
      throw HostError("tavik: cannot read the saved machine " + path + " (" + errno_text(e) +
                      "); check its permissions or set TAVIK_MACHINE");
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

}  // namespace

std::string serialize_machine(const Machine& m) {
  Writer w;
  w.raw(kMagic);
  w.u32(kMachineFormat);

  Writer mem;
  mem.u32(kMemorySize);
  const std::span<const uint8_t> raw = m.mem.raw();
  // The worst case for this input size, so compress2() does not run out of room. It then sets
  // packed_len to the bytes used, and the resize below cuts off the rest.
  uLongf packed_len = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_len, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_len, raw.data(),
                static_cast<uLong>(raw.size()), 1) != Z_OK)
    throw HostError("tavik: cannot compress the machine's memory");
  packed.resize(packed_len);
  // Carries no length of its own: the section's length marks its end, and parse() takes all that
  // remains after the size.
  mem.raw(packed);
  w.section(kMemoryTag, mem);

  Writer state;
  state.u32(m.run_serial);
  state.u16(m.dos.current_psp());
  w.section(kStateTag, state);

  Writer routines;
  routines.u32(static_cast<uint32_t>(m.routines().size()));
  for (const auto& [at, ref] : m.routines()) {
    routines.u32(at);
    routines.str(ref.kind);
    routines.u16(ref.instance);
  }
  w.section(kRoutinesTag, routines);

  Writer residents;
  residents.u32(static_cast<uint32_t>(m.residents.size()));
  for (const auto& [key, rec] : m.residents) write_resident(residents, key, rec);
  w.section(kResidentsTag, residents);

  Writer calls;
  calls.u32(static_cast<uint32_t>(m.call_log.size()));
  for (const CallRecord& c : m.call_log) {
    calls.u8(c.int_no);
    calls.regs(c.in);
    calls.regs(c.out);
  }
  w.section(kCallsTag, calls);

  // The argument is computed before u32() appends anything, so the checksum does not include
  // itself.
  w.u32(crc_of(w.out()));
  return std::move(w.out());
}

void deserialize_machine(std::string_view image, Machine& m) {
  // Throws before m is changed, so a bad image leaves the machine as it was.
  Image img = parse(image);
  std::copy(img.memory.begin(), img.memory.end(), m.mem.raw().begin());
  m.mem.clear_journal();
  // Clears the routines m already has over all of memory. It must come before the loop, which
  // would otherwise lose what it registers.
  m.remove_routines_in(Linear(0), kMemorySize);
  for (auto& [at, ref] : img.routines)
    m.register_routine(Linear(at), std::move(ref.kind), ref.instance);
  m.residents = std::move(img.residents);
  m.call_log = std::move(img.calls);
  m.run_serial = img.run_serial;
  m.dos.set_current_psp(img.current_psp);
}

std::string default_machine_path() {
  // The first usable source wins: TAVIK_MACHINE, XDG_STATE_HOME, HOME, then the password database.
  // Empty variables count as unset.
  if (const char* p = std::getenv("TAVIK_MACHINE"); p != nullptr && *p != '\0') return p;
  // XDG: a relative value is invalid and is ignored.
  if (const char* x = std::getenv("XDG_STATE_HOME"); x != nullptr && x[0] == '/')
    return std::string(x) + "/tavik/machine";
  std::string home;
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') {
    home = h;
  } else if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    home = pw->pw_dir;
  }
  if (home.empty())
    throw HostError("tavik: no home directory for the saved machine; set TAVIK_MACHINE");
  return home + "/.local/state/tavik/machine";
}

// The lock is taken before the file is read and held until destruction, so no other run can load
// or save between this one's load and its save. A constructor that throws gets no destructor call,
// so each failure after the open closes lock_fd_ itself.
SavedMachine::SavedMachine(std::string path, RoutineKinds kinds, Start start,
                           std::chrono::milliseconds lock_wait)
    : path_(std::move(path)) {
  if (path_.empty()) throw HostError("tavik: TAVIK_MACHINE is empty; set it to a file name");
  make_directories(directory_of(path_));

  // The lock needs a file of its own: save() renames a new file over path_, and a lock on the old
  // one would stay with the replaced file, letting another run lock the new one.
  const std::string lock_path = path_ + ".lock";
  lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd_ < 0)
    throw HostError("tavik: cannot open the lock file " + lock_path + " (" + errno_text(errno) +
                    "); check that its directory is writable");
  // Parallel runs queue up here; a run that holds it does so only for one program run.
  const auto deadline = std::chrono::steady_clock::now() + lock_wait;
  auto pause = std::chrono::milliseconds(1);
  // flock() has no timeout, so it is polled without blocking, with sleeps of 1, 2, 4, 8, 16 and
  // then 20 ms. The deadline is checked after a failed try, so even a wait of zero gets one
  // attempt.
  while (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      const int e = errno;
      ::close(lock_fd_);
      throw HostError("tavik: cannot lock the saved machine " + path_ + " (" + errno_text(e) + ")");
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(lock_fd_);
      throw HostError("tavik: the saved machine " + path_ +
                      " is locked by another run; try again when it has finished");
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }

  try {
    machine_ = std::make_unique<Machine>(kinds);
    // With any other start the existing file is not read, but it stays in place until save()
    // replaces it. When loading, a missing file leaves the fresh machine.
    if (start == Start::kLoad) {
      if (std::optional<std::string> image = read_file(path_)) {
        try {
          deserialize_machine(*image, *machine_);
        } catch (const MachineImageError& e) {
          const std::string what =
              e.other_version ? " was written by another version (" : " is damaged (";
          throw HostError("tavik: the saved machine " + path_ + what + e.what() +
                          "); run `tavikbox reset` to start a fresh one");
        }
      }
    }
  } catch (...) {
    ::close(lock_fd_);
    throw;
  }
}

// Does not save; changes since the last save() are dropped. The lock file is left behind on
// purpose-neutral ground: its name must keep leading to the same file for all runs.
SavedMachine::~SavedMachine() {
  if (lock_fd_ >= 0) ::close(lock_fd_);  // releases the lock
}

// Writes a temporary file and renames it over path_, so the old image stays whole until the new
// one is complete. A failure up to the rename leaves the old file in place.
void SavedMachine::save() {
  const std::string image = serialize_machine(*machine_);
  const std::string dir = directory_of(path_);
  // In the same directory because rename() cannot cross file systems.
  const std::string tmp = path_ + ".tmp." + std::to_string(::getpid());
  // Always throws, so the steps after a failed one do not run. The error number is passed in
  // before unlink() can overwrite errno.
  auto fail = [&](const std::string& what, int e) {
    ::unlink(tmp.c_str());
    throw HostError("tavik: cannot save the machine to " + path_ + " (" + what + ": " +
                    errno_text(e) + "); check that " + dir + " is writable");
  };
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) fail("create", errno);
  if (!write_all(fd, image)) {
    const int e = errno != 0 ? errno : EIO;
    ::close(fd);
    fail("write", e);
  }
  // Must precede the rename; otherwise a crash could leave path_ naming a file whose data never
  // reached the disk.
  if (::fsync(fd) != 0) {
    const int e = errno;
    ::close(fd);
    fail("flush", e);
  }
  if (::close(fd) != 0) fail("close", errno);
  if (::rename(tmp.c_str(), path_.c_str()) != 0) fail("rename", errno);
  // The rename itself reaches the disk with the directory.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Errors are ignored from here on, as the new image already stands under its name.
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace tavik
