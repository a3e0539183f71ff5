// INT 21h as the machine's native routine: a dispatch table keyed by AH over the DOS
// services, with the carry flag and the error code set in one place.
#include "machine/dos/dos_services.h"

#include <algorithm>
#include <span>

#include "machine/dos/dos_program_services.h"
#include "machine/kernel/machine.h"
#include "machine/kernel/program.h"
#include "machine/text/cp932.h"

namespace tavik {

// Reading one byte past the limit is what makes an overlong name show: 128 characters pass, while
// 129 without a NUL give nothing. The callers here turn that into "path not found" and never ask
// DOS for the file.
std::optional<std::string> dos_name_at(const Machine& m, const Regs& r) {
  std::string name = m.mem.read_cstring(ds_dx(r), kDosMaxPath + 1);
  if (name.size() > kDosMaxPath) return std::nullopt;
  return name;
}

namespace {

// AH=47h fills a buffer of 64 bytes: at most 63 characters and the NUL.
constexpr size_t kCurdirBuffer = 64;

// AH=09h. With no program running the text is dropped and the call still succeeds.
DosError svc_print(Machine& m, Regs& r) {
  // The text ends at "$"; a text without one stops after one segment.
  std::string text;
  for (uint32_t i = 0; i < 0x10000; ++i) {
    // The 16-bit offset wraps inside the segment: from DX=FFF0h, step 10h reads offset 0 of the
    // same DS, not the segment after it.
    const uint8_t c = m.mem.read8(ds_dx(r) + static_cast<uint16_t>(i));
    if (c == '$') break;
    text.push_back(static_cast<char>(c));
  }
  if (m.current_program != nullptr) m.current_program->print(text);
  // DOS leaves the terminator in AL after this call.
  r.set_al('$');
  return DosError::kNone;
}

// AH=19h counts drives from 0 for A, unlike AH=47h, where 0 means the current drive and A is 1.
DosError svc_current_drive(Machine& m, Regs& r) {
  r.set_al(m.dos.current_drive());
  return DosError::kNone;
}

DosError svc_set_vector(Machine& m, Regs& r) {
  m.set_vector(r.al(), ds_dx(r));
  return DosError::kNone;
}

// AH=35h answers in ES:BX, so the caller's ES is lost; AH=25h takes its new handler from DS:DX
// instead.
DosError svc_get_vector(Machine& m, Regs& r) {
  const FarPtr v = m.vector(r.al());
  r.es = v.seg;
  r.bx = v.off;
  return DosError::kNone;
}

DosError svc_open(Machine& m, Regs& r) {
  // Only read access: the machine's programs never write files.
  const uint8_t access = r.al() & 0x07;
  // Only the low three bits choose the access, so sharing bits above them do not matter: AL=40h
  // opens for reading, AL=42h is denied. Values 3 to 7 are no access mode and fail as an invalid
  // function.
  if (access == 1 || access == 2) return DosError::kAccessDenied;
  if (access != 0) return DosError::kInvalidFunction;
  const std::optional<std::string> name = dos_name_at(m, r);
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
  // The error variable decides, not the count. AX is set only on success, as int21 puts the error
  // code there otherwise.
  if (e != DosError::kNone) return e;
  r.ax = n;
  return DosError::kNone;
}

// CX:DX is one 32-bit number, CX the high word. FFFF:FFFE means 4294967294 from the start, but two
// bytes back from the current place or the end.
DosError svc_seek(Machine& m, Regs& r) {
  const uint32_t raw = (uint32_t{r.cx} << 16) | r.dx;
  const int whence = r.al();
  // From the start the offset is a position; from the current place or the end it is signed.
  const int64_t offset = whence == 0 ? int64_t{raw} : int64_t{static_cast<int32_t>(raw)};
  DosError e = DosError::kNone;
  auto pos = m.dos.seek_wide(r.bx, offset, whence, &e);
  if (!pos) return e;
  // The new position goes back split over two registers: 12345h gives AX=2345h and DX=0001h.
  r.ax = static_cast<uint16_t>(*pos);
  r.dx = static_cast<uint16_t>(*pos >> 16);
  return DosError::kNone;
}

DosError svc_attributes(Machine& m, Regs& r) {
  // Refused before the name is read, so a request to set attributes fails the same way whether or
  // not the file exists.
  if (r.al() == 1) return DosError::kAccessDenied;  // setting attributes: files are read-only
  if (r.al() != 0) return DosError::kInvalidFunction;
  const std::optional<std::string> name = dos_name_at(m, r);
  if (!name) return DosError::kPathNotFound;
  DosError e = DosError::kNone;
  auto a = m.dos.attributes(*name, &e);
  if (!a) return e;
  r.cx = *a;
  return DosError::kNone;
}

DosError svc_current_directory(Machine& m, Regs& r) {
  const uint8_t drive = static_cast<uint8_t>(r.dx & 0xFF);
  // DL=0 is the current drive and 1 is A, hence the added one: with C current (2), DL may be 0 or
  // 3, and any other drive is refused.
  if (drive != 0 && drive != m.dos.current_drive() + 1) return DosError::kInvalidDrive;
  std::string dir = m.dos.current_directory();
  // Cut to the buffer, never in the middle of a double-byte character.
  size_t keep = 0;
  for (size_t i = 0; i < dir.size();) {
    const size_t len = is_cp932_lead(static_cast<uint8_t>(dir[i])) && i + 1 < dir.size() ? 2 : 1;
    // The limit counts bytes and leaves one for the NUL. A double-byte character starting at byte
    // 62 would end at 64, past 63, so the text stops at 62 bytes.
    if (i + len > kCurdirBuffer - 1) break;
    i += len;
    keep = i;
  }
  dir.resize(keep);
  dir.push_back('\0');
  // Only the text and its NUL are written to DS:SI; the rest of the caller's buffer keeps its
  // contents.
  m.mem.write_block(FarPtr(r.ds, r.si),
                    std::span(reinterpret_cast<const uint8_t*>(dir.data()), dir.size()));
  return DosError::kNone;
}

DosError svc_allocate(Machine& m, Regs& r) {
  DosError e = DosError::kNone;
  uint16_t largest = 0;
  // BX counts paragraphs of 16 bytes, so BX=10h asks for 100h bytes. The block is charged to the
  // current PSP.
  auto seg = m.dos.allocate(r.bx, m.dos.current_psp(), uint32_t{r.bx} * 16, &e, &largest);
  if (!seg) {
    // A program may ask for FFFFh paragraphs just to learn the largest free block; the count in BX
    // survives because int21 overwrites only AX on failure.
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
  // After other errors, such as a bad segment in ES, BX keeps the size the caller asked for.
  if (e == DosError::kInsufficientMemory) r.bx = largest;
  return e;
}

DosError svc_terminate(Machine& m, Regs& r) {
  if (m.current_program != nullptr) m.current_program->exit(r.al());
  return DosError::kNone;  // no program runs: nothing to end
}

// AH=31h: AL is the exit code and DX the number of paragraphs to keep.
DosError svc_keep(Machine& m, Regs& r) {
  if (m.current_program != nullptr) m.current_program->stay_resident(r.al(), r.dx);
  return DosError::kNone;
}

// The first row with a matching AH wins, so a second row for the same AH would never run. A row
// marked false has its returned error dropped, so a service whose failure the caller must see
// needs true here.
constexpr DosService kServices[] = {
    {0x00, false, svc_end_old},
    {0x01, false, svc_read_char},
    {0x02, false, svc_char_out},
    {0x06, false, svc_direct_console},
    {0x07, false, svc_read_char},
    {0x08, false, svc_read_char},
    {0x09, false, svc_print},
    {0x0B, false, svc_input_status},
    {0x0C, false, svc_flush_input},
    {0x0E, false, svc_select_drive},
    {0x19, false, svc_current_drive},
    {0x1A, false, svc_set_dta},
    {0x25, false, svc_set_vector},
    {0x2A, false, svc_date},
    {0x2C, false, svc_time},
    {0x2F, false, svc_get_dta},
    {0x30, false, svc_version},
    {0x31, false, svc_keep},
    {0x33, false, svc_break},
    {0x34, false, svc_indos},
    {0x35, false, svc_get_vector},
    {0x3C, true, svc_create},
    {0x3D, true, svc_open},
    {0x3E, true, svc_close},
    {0x3F, true, svc_read},
    {0x40, true, svc_write},
    {0x42, true, svc_seek},
    {0x43, true, svc_attributes},
    {0x44, true, svc_ioctl},
    {0x47, true, svc_current_directory},
    {0x48, true, svc_allocate},
    {0x49, true, svc_free},
    {0x4A, true, svc_resize},
    {0x4C, false, svc_terminate},
    {0x4D, false, svc_return_code},
    {0x50, false, svc_set_psp},
    {0x51, false, svc_get_psp},
    {0x52, false, svc_list_of_lists},
    {0x57, true, svc_file_time},
    {0x58, true, svc_strategy},
    {0x59, false, svc_extended_error},
    {0x62, false, svc_get_psp},
};

}  // namespace

std::span<const DosService> dos_services() {
  return kServices;
}

void Dos::int21(Machine& m, uint16_t /*instance*/, uint8_t int_no, Regs& r) {
  // The other interrupts return before the carry handling below, so their routine alone decides
  // what happens to AX and the flags.
  if (int_no != 0x21) {
    dos_other_interrupt(m, int_no, r);
    return;
  }
  const DosService* row = std::find_if(std::begin(kServices), std::end(kServices),
                                       [&](const DosService& s) { return s.ah == r.ah(); });
  // These starting values serve an AH with no row: the caller gets carry set and "invalid
  // function" in AX.
  DosError e = DosError::kInvalidFunction;
  bool reports_carry = true;
  if (row != std::end(kServices)) {
    e = row->fn(m, r);
    reports_carry = row->reports_carry;
  }
  if (!reports_carry) return;
  // Carry is cleared on success too, since the caller's flag may still be set from an earlier
  // call.
  r.set_carry(e != DosError::kNone);
  if (e != DosError::kNone) r.ax = static_cast<uint16_t>(e);
}

}  // namespace tavik
