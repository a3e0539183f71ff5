/*
 * Runs a DOS .COM or .EXE file from the host inside the emulated machine, and unloads the
 * residents such programs leave behind. A run reads the file, takes one block for the environment
 * and one for the PSP and image, then starts the guest with the registers load_image worked out. A
 * snapshot of the interrupt vectors taken just before the start shows afterwards which ones the
 * program hooked. Both blocks are owned by the PSP's segment, so one call can free them together,
 * at the program's end or on unload. Unusable files and damaged memory are reported as HostError,
 * while unload_genuine returns its refusal as text.
 */
#include "machine/kernel/genuine_program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "machine/dos/dos_tables.h"
#include "machine/kernel/guest.h"
#include "machine/kernel/machine.h"
#include "machine/kernel/program.h"
#include "machine/memory/guest_layouts.h"
#include "machine/memory/host_error.h"
#include "machine/text/cp932.h"

namespace tavik {

namespace {

// load_image counts the PSP in paragraphs and write_psp clears it in bytes, so the two constants
// must describe the same size.
static_assert(PspLayout::kBytes == kPspParagraphs * 16);
// A .COM image is at most one segment less its PSP and the stack word.
constexpr uint32_t kComMax = 0x10000 - PspLayout::kBytes - 2;

// Fills fields of one PSP by their offset. It holds a reference to the machine, so it must not
// outlive it.
class PspWriter {
 public:
  PspWriter(Machine& m, uint16_t psp) : m_(m), psp_(psp) {}
  void bytes(uint16_t at, std::span<const uint8_t> b) {
    m_.mem.write_block_untracked(FarPtr(psp_, at), b);
  }
  // The low byte goes first, as the guest's processor reads a word.
  void u16(uint16_t at, uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    bytes(at, b);
  }
  // A far pointer is stored offset first: 1234h:0100h becomes the bytes 00 01 34 12.
  void far(uint16_t at, FarPtr p) {
    u16(at, p.off);
    u16(static_cast<uint16_t>(at + 2), p.seg);
  }

 private:
  Machine& m_;
  uint16_t psp_;
};

std::span<const uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Changes only the bytes a to z, so the multi-byte characters of UTF-8 pass through whole. Call it
// before the conversion to CP932, where the second byte of a character can have the value of a
// lowercase letter and would be altered.
std::string upper_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

std::string base_name(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file's bytes; HostError when it cannot be read or is far too large to be a program.
std::vector<uint8_t> read_program_file(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one; the S_ISREG test below then refuses both.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0)
    throw HostError("cannot read the program " + path + " (" + std::strerror(errno) + ")");
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw HostError("" + path + " is not a program file");
  }
  // Tested before the buffer is allocated, so that a huge file costs no memory.
  if (st.st_size > static_cast<off_t>(kMemorySize)) {
    ::close(fd);
    throw HostError("" + path + " is larger than the machine's memory");
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // A file that shrank after fstat yields fewer bytes than its size said; the zeros left in the
  // buffer must not be loaded as part of the program.
  bytes.resize(got);
  return bytes;
}

// The environment DOS gives a program: the variables, an empty string, the count of
// strings that follow (1), and the program's own full path.
std::string environment_for(std::string_view dos_path) {
  std::string env;
  env += "COMSPEC=C:\\COMMAND.COM";
  env.push_back('\0');
  env += "PATH=C:\\";
  env.push_back('\0');
  env.push_back('\0');
  // The count is a word, low byte first: 01 00.
  env.push_back('\x01');
  env.push_back('\0');
  env += dos_path;
  env.push_back('\0');
  return env;
}

// "PMD     COM": the name as a directory entry holds it.
std::string name_8_3(std::string_view dos_name) {
  // A byte search is enough in CP932, because the second byte of a double-byte character is never
  // a dot. Without a dot, npos is cut to 8 by the min below and the extension becomes three
  // spaces.
  const size_t dot = dos_name.find('.');
  std::string stem(dos_name.substr(0, std::min<size_t>(dot, 8)));
  std::string ext = dot == std::string_view::npos ? "" : std::string(dos_name.substr(dot + 1, 3));
  stem.resize(8, ' ');
  ext.resize(3, ' ');
  return stem + ext;
}

// Owner 0 marks a free block. With nothing free the result is 0, which load_image refuses, since
// every program needs at least the PSP's paragraphs.
uint16_t largest_free_block(const Machine& m) {
  uint16_t best = 0;
  for (const McbInfo& b : m.dos.arena())
    if (b.owner == 0) best = std::max(best, b.paragraphs);
  return best;
}

void write_psp(Machine& m, uint16_t psp, uint16_t top, uint16_t env, const std::string& tail) {
  // The clearing has to come first; the fields set below would be lost otherwise, and those not
  // set stay zero.
  m.mem.fill_untracked(FarPtr(psp, 0), PspLayout::kBytes, 0);
  PspView view(m.mem, psp);
  view.set_header(top);
  view.set_environment(env);
  view.set_tail(tail);
  // The rest of what DOS's loader (DOS 5) fills in.
  PspWriter w(m, psp);
  // The terminate, Ctrl+C and critical error vectors go into three consecutive far pointers: 22h
  // at kTerminate, 23h four bytes on, 24h eight bytes on.
  for (uint8_t v = 0x22; v <= 0x24; ++v)
    w.far(static_cast<uint16_t>(PspLayout::kTerminate + (v - 0x22) * 4), m.vector(v));
  // The program is its own parent, as the root process of a DOS machine is.
  w.u16(PspLayout::kParent, psp);
  // Standard input, output and error share one entry of the system file table, AUX and PRN have
  // their own, and FFh marks a closed handle.
  const uint8_t handles[20] = {0x01, 0x01, 0x01, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  w.bytes(PspLayout::kHandles, handles);
  w.u16(PspLayout::kHandleCount, 20);
  w.far(PspLayout::kHandleTable, FarPtr(psp, PspLayout::kHandles));
  w.far(PspLayout::kPreviousPsp, FarPtr(0xFFFF, 0xFFFF));
  // The major version is in the low byte, so this reads as 5.0.
  w.u16(PspLayout::kDosVersion, 0x0005);
  // INT 21h followed by RETF: a program may make a DOS call by a far call to this place.
  const uint8_t dos_call[3] = {0xCD, 0x21, 0xCB};
  w.bytes(PspLayout::kDosCall, dos_call);
  // Unopened FCBs: drive 0 and a blank name each.
  const uint8_t blank_fcb[12] = {0, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  w.bytes(PspLayout::kFcb1, blank_fcb);
  w.bytes(PspLayout::kFcb2, blank_fcb);
}

// Joins the arguments from index 1 on, each with a space before it, as DOS passes them: "/a" and
// "b" give " /a b". With no arguments the tail is empty.
std::string command_tail(const std::vector<std::string>& args) {
  std::string tail;
  for (size_t i = 1; i < args.size(); ++i) tail += " " + args[i];
  if (tail.size() > PspLayout::kTailMax)
    throw HostError("the arguments are longer than the 126 bytes DOS passes to a program");
  return tail;
}

// The loaded image: where it starts and the registers it starts with.
struct Loaded {
  uint16_t block = 0;  // the PSP and the program's block
  uint16_t paragraphs = 0;
  CpuRegs start;
};

// Chooses the format by the first two bytes and not by the extension, so a file named .COM that
// begins with MZ is loaded as an .EXE. It allocates and clears the block, copies the image behind
// the PSP and works out the start registers; the PSP itself is left for write_psp.
Loaded load_image(Machine& m, const std::vector<uint8_t>& file, const std::string& name) {
  const bool exe = file.size() >= 2 &&
                   ((file[0] == 'M' && file[1] == 'Z') || (file[0] == 'Z' && file[1] == 'M'));
  std::optional<ExeHeader> header;
  std::span<const uint8_t> image(file);
  uint32_t needed = 0, wanted = 0;  // paragraphs of the block, PSP included
  if (exe) {
    header = ExeHeader::parse(file);
    if (!header || header->image_start() > file.size())
      throw HostError("" + name + " has a damaged .EXE header");
    // image_size is limited to what the file holds past the header, so this subspan stays within
    // the file whatever the header claims.
    image = image.subspan(header->image_start(), header->image_size(file.size()));
    const uint32_t image_paras = (static_cast<uint32_t>(image.size()) + 15) / 16;
    needed = kPspParagraphs + image_paras + header->min_extra;
    // With max_extra at FFFFh the sum no longer fits 16 bits, hence the 32-bit arithmetic; the
    // limit to the largest block comes below.
    wanted = kPspParagraphs + image_paras + header->max_extra;
  } else {
    if (file.size() > kComMax) throw HostError("" + name + " is too large for a .COM program");
    // The 2 is the stack word and the 15 rounds up: a 100-byte file needs 117 / 16 = 7 paragraphs
    // besides the PSP. The largest file allowed comes to exactly 1000h paragraphs, one full
    // segment.
    needed = kPspParagraphs + (static_cast<uint32_t>(file.size()) + 2 + 15) / 16;
    wanted = 0xFFFF;  // DOS gives a .COM program all the memory there is
  }
  const uint16_t largest = largest_free_block(m);
  if (needed > largest)
    throw HostError("the machine has not enough free memory to run " + name +
                    "; unload a resident with `tavikbox unload NAME` or run `tavikbox reset`");
  // At least the minimum, at most the largest free block. The inner max covers a header whose
  // max_extra is below its min_extra.
  const uint16_t paragraphs =
      static_cast<uint16_t>(std::min<uint32_t>(std::max(needed, wanted), largest));
  // A block of this size was just seen to be free, so a failure here can only mean a broken chain.
  std::optional<uint16_t> block = m.dos.allocate(paragraphs, 0, uint32_t{paragraphs} * 16);
  if (!block) throw HostError("the machine's memory arena is damaged; run `tavikbox reset`");
  const uint16_t psp = *block;
  // Leaves nothing of earlier programs in the block. This covers the PSP too, so write_psp has to
  // run after this function.
  m.mem.fill_untracked(FarPtr(psp, 0), uint32_t{paragraphs} * 16, 0);

  Loaded out;
  out.block = psp;
  out.paragraphs = paragraphs;
  CpuRegs& r = out.start;
  r.ds = r.es = psp;
  // Interrupts enabled, plus bit 1, which always reads as set on this processor.
  r.flags = 0x0202;
  const uint16_t start_seg = static_cast<uint16_t>(psp + kPspParagraphs);
  // The image, paragraph by paragraph, so that it may exceed one segment.
  for (size_t done = 0; done < image.size(); done += 0x8000) {
    const size_t n = std::min<size_t>(0x8000, image.size() - done);
    // Each step of 8000h bytes moves the segment on by 800h, with the offset always 0, so no
    // single write crosses a segment's end.
    m.mem.write_block_untracked(FarPtr(static_cast<uint16_t>(start_seg + done / 16), 0),
                                image.subspan(done, n));
  }
  if (exe) {
    // Each relocation names a word of the image (segment:offset from its start) that
    // gets the start segment added.
    const ExeHeader& h = *header;
    for (uint32_t i = 0; i < h.relocations; ++i) {
      const size_t at = size_t{h.relocation_table} + i * 4;
      if (at + 4 > file.size()) throw HostError("" + name + " has a relocation table past its end");
      const uint16_t off = static_cast<uint16_t>(file[at] | file[at + 1] << 8);
      const uint16_t seg = static_cast<uint16_t>(file[at + 2] | file[at + 3] << 8);
      const FarPtr word(static_cast<uint16_t>(start_seg + seg), off);
      const uint32_t lin = word.linear().value;
      // The word must lie between the start of the image and the end of the block, so that a bad
      // entry cannot change another program's memory.
      if (lin < uint32_t{start_seg} * 16 || lin + 2 > (uint32_t{psp} + paragraphs) * 16)
        throw HostError("" + name + " has a relocation outside its image");
      // With the image at segment 1010h, a stored 0020h becomes 1030h.
      const uint16_t v = static_cast<uint16_t>(m.mem.read16(word) + start_seg);
      const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
      m.mem.write_block_untracked(word, b);
    }
    r.cs = static_cast<uint16_t>(start_seg + h.cs);
    r.ip = h.ip;
    r.ss = static_cast<uint16_t>(start_seg + h.ss);
    r.sp = h.sp;
  } else {
    r.cs = r.ss = psp;
    r.ip = 0x0100;
    // The stack at the top of the segment (or of a smaller block), with a zero word on it,
    // so that a RET reaches the INT 20h at the start of the PSP.
    r.sp = paragraphs >= 0x1000 ? 0xFFFE : static_cast<uint16_t>(uint32_t{paragraphs} * 16 - 2);
    const uint8_t zero[2] = {0, 0};
    m.mem.write_block_untracked(FarPtr(psp, r.sp), zero);
  }
  return out;
}

// The vectors the program points into its own memory at its end, with what they held
// before it ran.
void note_vectors(const Machine& m, uint16_t psp, const std::array<FarPtr, 256>& before,
                  ResidentRecord& rec) {
  // vectors and saved_vectors grow together, so equal indexes belong to the same interrupt;
  // unload_genuine depends on this. A changed vector that leads outside the program's own blocks
  // is not recorded.
  for (int n = 0; n < 256; ++n) {
    const uint8_t v = static_cast<uint8_t>(n);
    const FarPtr now = m.vector(v);
    if (now == before[n]) continue;
    std::optional<McbInfo> b = m.dos.block_containing(now.linear());
    if (!b || b->owner != psp) continue;
    rec.vectors.push_back(v);
    rec.saved_vectors.push_back(before[n]);
  }
}

char hex_digit(unsigned v) {
  return "0123456789ABCDEF"[v & 15];
}

std::string vector_text(uint8_t v) {
  return std::string("INT ") + hex_digit(v >> 4) + hex_digit(v) + "h";
}

// The machine as a run left it must be one that later runs can use: a whole chain of
// control blocks, and no vector into memory that nobody owns (the run ended without
// unhooking, or freed a resident's memory under its vectors). Throws HostError naming the
// program.
void check_after_run(const Machine& m, const std::string& name) {
  const std::string shown = shown_program_name(name);
  if (const std::string damage = m.dos.arena_damage(); !damage.empty())
    throw HostError(shown + " damaged DOS's memory arena (" + damage +
                    "); the saved machine is unchanged (`tavikbox reset` makes a fresh one)");
  for (int n = 0; n < 256; ++n) {
    const uint8_t v = static_cast<uint8_t>(n);
    const std::optional<McbInfo> b = m.dos.block_containing(m.vector(v).linear());
    // A vector that lies in no block of the arena passes; only one into a free block is refused.
    if (b && b->owner == 0)
      throw HostError("after " + shown + ", " + vector_text(v) +
                      " points into memory that no program owns (freed under a resident, or "
                      "left hooked at the program's end); the saved machine is unchanged");
  }
}

// A genuine resident whose own block a run freed (it removed itself, or another program
// removed it as DOS lets one do) is resident no more.
void forget_freed_residents(Machine& m) {
  // erase returns the next element, so the iterator moves on by itself in that case only. A block
  // that now has another owner counts as freed too.
  for (auto it = m.residents.begin(); it != m.residents.end();) {
    const std::optional<McbInfo> b = m.dos.block_of(it->second.segment);
    if (it->second.genuine && (!b || b->owner != it->second.segment))
      it = m.residents.erase(it);
    else
      ++it;
  }
}

// The first copy keeps the plain name; later ones become PMD.COM~2, PMD.COM~3 and so on, taking
// the lowest number not in use.
std::string unique_key(const Machine& m, const std::string& name) {
  if (m.residents.count(name) == 0) return name;
  for (int k = 2;; ++k) {
    std::string key = name + "~" + std::to_string(k);
    if (m.residents.count(key) == 0) return key;
  }
}

}  // namespace

// The signature is not looked at here; load_image has done that. The length test must precede the
// reads, since w checks no bounds and reaches up to byte 19h.
std::optional<ExeHeader> ExeHeader::parse(std::span<const uint8_t> f) {
  if (f.size() < kBytes) return std::nullopt;
  auto w = [&](size_t at) { return static_cast<uint16_t>(f[at] | f[at + 1] << 8); };
  ExeHeader h;
  h.last_page_bytes = w(0x02);
  h.pages = w(0x04);
  h.relocations = w(0x06);
  h.header_paragraphs = w(0x08);
  h.min_extra = w(0x0A);
  h.max_extra = w(0x0C);
  h.ss = w(0x0E);
  h.sp = w(0x10);
  h.ip = w(0x14);
  h.cs = w(0x16);
  h.relocation_table = w(0x18);
  return h;
}

// The last page may be partly used, and 0 there means a full one. With 3 pages, 100 bytes in the
// last and the image starting at 32, the total is 1536 - 412 = 1124 and the image has 1092 bytes.
// A header longer than the total gives 0 instead of wrapping around.
uint32_t ExeHeader::image_size(size_t file_size) const {
  uint32_t total = uint32_t{pages} * 512;
  if (last_page_bytes != 0 && pages != 0) total -= 512 - (last_page_bytes & 0x1FF);
  total = std::min<uint32_t>(total, static_cast<uint32_t>(file_size));
  return total > image_start() ? total - image_start() : 0;
}

std::string genuine_name(const std::string& host_path) {
  return upper_ascii(base_name(host_path));
}

// Ignores the case of ASCII letters and returns the key as stored, which is the form
// unload_genuine needs.
std::optional<std::string> find_genuine(const Machine& m, const std::string& name) {
  const std::string wanted = upper_ascii(name);
  for (const auto& [key, rec] : m.residents)
    if (rec.genuine && upper_ascii(key) == wanted) return key;
  return std::nullopt;
}

GenuineResult run_genuine_program(Machine& m, const std::string& host_path,
                                  const std::vector<std::string>& args_cp932) {
  const std::string name = genuine_name(host_path);
  const std::vector<uint8_t> file = read_program_file(host_path);
  const std::optional<std::string> dos_name = utf8_to_cp932(name);
  // A full path is wanted because the program finds its own location in its environment:
  // /games/pmd.com becomes C:\GAMES\PMD.COM. If realpath fails, the path is used as given.
  char* full = ::realpath(host_path.c_str(), nullptr);
  std::string absolute = full != nullptr ? full : host_path;
  std::free(full);
  std::replace(absolute.begin(), absolute.end(), '/', '\\');
  const std::optional<std::string> dos_path = utf8_to_cp932("C:" + upper_ascii(absolute));
  if (!dos_name || !dos_path)
    throw HostError("the program's path " + host_path +
                    " has no Shift-JIS form; give it a name made of characters that Shift-JIS has");
  const std::string tail = command_tail(args_cp932);

  // Everything that can be refused from the file, its name and its arguments has been refused by
  // now, before the machine is changed.
  ++m.run_serial;
  m.mem.clear_journal();
  m.call_log.clear();

  // The environment first, then the program's block, as DOS's loader takes them.
  const std::string env = environment_for(*dos_path);
  // Rounded up to whole paragraphs: with the path C:\GAMES\PMD.COM the environment has 52 bytes
  // and takes 4.
  const uint16_t env_paras = static_cast<uint16_t>((env.size() + 15) / 16);
  std::optional<uint16_t> env_seg = m.dos.allocate(env_paras, 0, static_cast<uint32_t>(env.size()));
  if (!env_seg)
    throw HostError("the machine has not enough free memory to run " + name +
                    "; unload a resident with `tavikbox unload NAME` or run `tavikbox reset`");
  Loaded loaded;
  try {
    loaded = load_image(m, file, name);
  } catch (...) {
    m.dos.free(*env_seg);
    throw;
  }
  const uint16_t psp = loaded.block;
  const std::string mcb_name = dos_name->substr(0, std::min(dos_name->find('.'), size_t{8}));
  // Both blocks get the PSP as owner, so free_all_owned_by(psp) later releases the environment
  // along with the program.
  for (uint16_t seg : {*env_seg, psp}) {
    m.dos.set_block_owner(seg, psp);
    m.dos.set_block_name(seg, mcb_name);
  }
  m.mem.fill_untracked(FarPtr(*env_seg, 0), uint32_t{env_paras} * 16, 0);
  m.mem.write_block_untracked(FarPtr(*env_seg, 0), bytes_of(env));
  write_psp(m, psp, static_cast<uint16_t>(psp + loaded.paragraphs), *env_seg, tail);
  note_loaded_file(m, name_8_3(*dos_name), static_cast<uint32_t>(file.size()), psp);

  // Must be taken before the program runs; note_vectors compares against it, and unloading puts
  // these values back.
  std::array<FarPtr, 256> before;
  for (int n = 0; n < 256; ++n) before[n] = m.vector(static_cast<uint8_t>(n));

  Program program(m, args_cp932);
  program.psp = psp;
  program.env = *env_seg;
  program.data_seg = psp;
  // DOS's default transfer area begins at the command tail's length byte, so a program's file
  // calls may overwrite its tail.
  program.dta = FarPtr(psp, PspLayout::kTailCount);
  const uint16_t previous_psp = m.dos.current_psp();
  Program* const previous_program = m.current_program;
  m.dos.set_current_psp(psp);
  m.current_program = &program;
  // Needed on both ways out: program is a local object, and the machine must not keep a pointer to
  // it after this function ends.
  auto restore = [&] {
    m.current_program = previous_program;
    m.dos.set_current_psp(previous_psp);
    m.dos.close_all_files();
  };

  ProgramExit end{0};
  try {
    // A program's exit arrives as a ProgramExit exception; if the call simply returns, the code
    // stays 0.
    run_guest_program(m, loaded.start);
  } catch (const ProgramExit& e) {
    end = e;
  } catch (...) {
    restore();
    throw;
  }
  restore();
  notify_end_of_run(m);

  GenuineResult result;
  // DOS return codes are one byte: 0103h is reported as 3.
  result.code = end.code & 0xFF;
  result.console = std::move(program.console);
  if (end.resident) {
    // The PSP is kept even if the program asked for less, since its segment identifies the
    // resident.
    m.dos.resize(psp, std::max(end.paragraphs, kPspParagraphs));
    ResidentRecord rec;
    rec.name = unique_key(m, name);
    rec.genuine = true;
    rec.segment = psp;
    rec.state = ResidentState::kResident;
    // Done after the resize, so that ownership is judged by the memory the program keeps.
    note_vectors(m, psp, before, rec);
    result.resident = true;
    result.name = rec.name;
    m.residents[rec.name] = std::move(rec);
  } else {
    m.dos.free_all_owned_by(psp);
  }
  // Has to follow the freeing above: a vector left pointing into an ended program is recognised by
  // its block being free now.
  check_after_run(m, name);
  forget_freed_residents(m);
  return result;
}

// Returns an empty string on success, otherwise the reason for refusing, with nothing changed.
std::string unload_genuine(Machine& m, const std::string& key) {
  auto it = m.residents.find(key);
  if (it == m.residents.end() || !it->second.genuine)
    return shown_program_name(key) + " is not resident";
  const ResidentRecord& rec = it->second;
  // Another resident that took a vector after this one chains to it through what it
  // found there: freeing this one would leave that chain pointing into free memory.
  for (const auto& [other_key, other] : m.residents) {
    if (other_key == key) continue;
    for (size_t i = 0; i < other.vectors.size() && i < other.saved_vectors.size(); ++i) {
      const std::optional<McbInfo> chained =
          m.dos.block_containing(other.saved_vectors[i].linear());
      const std::optional<McbInfo> hook =
          m.dos.block_containing(m.vector(other.vectors[i]).linear());
      // Both halves are needed: the other resident saved an address inside this one, and its own
      // hook is still in place. If A hooks INT 60h and B hooks it afterwards, A is refused until B
      // is gone.
      if (chained && chained->owner == rec.segment && hook && hook->owner == other.segment)
        return shown_program_name(key) + " cannot be unloaded: " + shown_program_name(other.name) +
               " chains into it on " + vector_text(other.vectors[i]) + "; unload " +
               shown_program_name(other.name) + " first";
    }
  }
  for (size_t i = 0; i < rec.vectors.size() && i < rec.saved_vectors.size(); ++i) {
    std::optional<McbInfo> b = m.dos.block_containing(m.vector(rec.vectors[i]).linear());
    // A vector that something else has since taken over is left alone. The test reads block
    // ownership, so it must come before the blocks are freed.
    if (b && b->owner == rec.segment) m.set_vector(rec.vectors[i], rec.saved_vectors[i]);
  }
  // rec refers into the map, so its segment has to be used before the erase.
  m.dos.free_all_owned_by(rec.segment);
  m.residents.erase(it);
  return "";
}

}  // namespace tavik
