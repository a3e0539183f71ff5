#include "buffer/taviksp.h"

#include <algorithm>
#include <span>
#include <string>

#include "common/catalogue.h"
#include "common/gateway.h"
#include "machine/memory/guest_layouts.h"
#include "machine/text/cp932.h"

namespace tavik {

namespace {

constexpr uint8_t kDosInt = 0x21;
constexpr uint8_t kServiceInt = 0x78;
constexpr uint8_t kMarkInt = 0x7A;
constexpr std::string_view kSignature = "taviksp";

constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kGreen = "\x1b[32m";
constexpr std::string_view kYellow = "\x1b[33m";
constexpr std::string_view kCyan = "\x1b[36m";
constexpr std::string_view kWhite = "\x1b[37m";

// The stack the program runs on sits just above the data it uses, in its data segment;
// the resident size counts up to its top plus ten paragraphs.
constexpr uint16_t kStackBytes = 0x0200;
constexpr uint16_t kStackMargin = 10;

// The drivers whose handlers place songs in the buffer, by their catalogue numbers, in
// the order they are stopped before the buffer goes away.
constexpr int kStopList[] = {12, 13, 18, 19, 20, 21, 22, 23, 15, 16, 17, 24};

// One run: the program, the register block of its driver calls (zero at start, never
// reset) and the one of its DOS calls, kept apart so that the stop commands see only
// what earlier driver calls left.
struct Run {
  Program& program;
  DriverAccess drv;
  DriverAccess dos;
  Machine& machine() { return program.machine; }
};

// INT 21h AH=09h: the text, with its "$", is placed in the data segment and printed from
// there.
void print(Run& r, std::string_view cp932) {
  std::string text(cp932);
  text.push_back('$');
  const FarPtr at = r.program.place_text(text);
  if (at.is_null()) {  // the data segment is full: the text is shown all the same
    r.program.print(cp932);
    return;
  }
  r.dos.regs.segments.ds = at.seg;
  r.dos.regs.input.dx = at.off;
  call_driver(r.dos, kDosInt, 0x09, 0x00);
}

// The line ends of these texts differ: most go back to white and end CR LF, the usage
// line ends LF CR, and the installed line stays green.
enum class End { kWhiteCrLf, kWhiteCrLfCrLf, kWhiteLfCr, kCrLf };

std::string line(std::string_view colour, std::string_view utf8, End end) {
  std::string s = std::string(colour) + std::string(sjis(utf8));
  switch (end) {
    case End::kWhiteCrLf:
      return s + std::string(kWhite) + "\r\n";
    case End::kWhiteCrLfCrLf:
      return s + std::string(kWhite) + "\r\n\r\n";
    case End::kWhiteLfCr:
      return s + std::string(kWhite) + "\n\r";
    case End::kCrLf:
      return s + "\r\n";
  }
  return s;
}

FarPtr get_vector(Run& r, uint8_t n) {
  call_driver(r.dos, kDosInt, 0x35, n);
  return FarPtr(r.dos.regs.segments.es, r.dos.regs.output.bx);
}

void set_vector(Run& r, uint8_t n, FarPtr target) {
  r.dos.regs.segments.ds = target.seg;
  r.dos.regs.input.dx = target.off;
  call_driver(r.dos, kDosInt, 0x25, n);
}

// Second run: stop the drivers that may be playing from the buffer, then have the
// resident copy remove itself.
[[noreturn]] void remove_resident(Run& r) {
  // The mark at 0081h alone is not enough: INT 7Ah must still point at it.
  if (probe_resident(r.machine(), kMarkInt, 0, true, kSignature) == 0) {
    for (int number : kStopList) {
      const DriverEntry& e = catalogue_entry(number);
      if (entry_resident(r.machine(), e)) run_command(r.drv, e, e.stop);
    }
    call_driver(r.drv, kServiceInt, 0x04, 0x00);
    print(r, line(kGreen, "taviksp.exe の常駐を解除しました", End::kWhiteCrLf));
  }
  r.program.exit(3);
}

// Paragraphs to keep: the PSP up to the top of the stack plus ten, but no more than the
// block holds and never less than what holds the PSP, the state and the service's entry.
uint16_t resident_paragraphs(Run& r) {
  constexpr uint32_t kMinimum = kTavikspEntryPoint / 16 + 1;
  const uint32_t used = (uint32_t{r.program.near_top} + 15u) & ~15u;
  const uint32_t sp = std::min<uint32_t>(used + kStackBytes, 0xFFFE);
  uint32_t keep = uint32_t{r.program.data_seg} + sp / 16 + kStackMargin - r.program.psp;
  if (const auto block = r.machine().dos.block_of(r.program.psp))
    keep = std::min<uint32_t>(keep, block->paragraphs);
  return static_cast<uint16_t>(std::max(keep, kMinimum));
}

[[noreturn]] void install(Run& r) {
  Memory& mem = r.machine().mem;
  const uint16_t psp = r.program.psp;

  const FarPtr old_78 = get_vector(r, kServiceInt);
  const FarPtr old_7a = get_vector(r, kMarkInt);

  const std::string_view argument =
      r.program.args.size() > 1 ? std::string_view(r.program.args[1]) : std::string_view();
  const uint16_t paragraphs = taviksp_paragraphs(argument);

  r.dos.regs.input.bx = paragraphs;
  call_driver(r.dos, kDosInt, 0x48, 0x00);
  if (r.dos.regs.output.cflag != 0) {
    print(r, line(kRed, "バッファの確保に失敗しました", End::kWhiteCrLf));
    r.program.exit(1);
  }
  const uint16_t buffer = r.dos.regs.output.ax;

  // The installed line stays green into the size, which has no colour of its own.
  print(r, line(kGreen, "taviksp.exe (int78/7ah) が常駐しました", End::kCrLf));
  print(r, std::to_string(paragraphs * 16u) + " ");
  print(r, line(kGreen, "バイトの演奏バッファが確保されました", End::kWhiteCrLf));

  std::string record;
  record.push_back(static_cast<char>(kTavikspIdText.size() + 1));
  record.append(kTavikspIdText);
  record.push_back('\0');
  mem.write_block(FarPtr(psp, kTavikspIdRecord),
                  std::span(reinterpret_cast<const uint8_t*>(record.data()), record.size()));

  TavikspState state(mem, psp);
  state.set_buffer(buffer, paragraphs);
  state.set_saved_vectors(old_78, old_7a);
  state.set_own_psp(psp);
  // The service is host code; an IRET byte marks its entry in guest memory.
  const FarPtr entry(psp, kTavikspEntryPoint);
  mem.write8(entry, 0xCF);
  r.machine().register_routine(entry.linear(), std::string(kTavikspRoutine), psp);

  set_vector(r, kServiceInt, entry);
  set_vector(r, kMarkInt, FarPtr(psp, kTavikspMark));

  r.dos.regs.segments.es = PspView(mem, psp).environment();
  call_driver(r.dos, kDosInt, 0x49, 0x00);

  mem.fill_untracked(FarPtr(buffer, 0), uint32_t{paragraphs} * 16u, 0);

  r.program.stay_resident(0, resident_paragraphs(r));
}

// --- the service -------------------------------------------------------------------------

void service_address(Machine& m, uint16_t psp, Regs& r) {
  r.ds = TavikspState(m.mem, psp).buffer_segment();
  r.dx = 0x0000;
}

void service_size(Machine& m, uint16_t psp, Regs& r) {
  r.ds = TavikspState(m.mem, psp).buffer_paragraphs();
}

// A clear is not a song being written: the fill is untracked.
void service_clear(Machine& m, uint16_t psp, Regs&) {
  const TavikspState s(m.mem, psp);
  m.mem.fill_untracked(FarPtr(s.buffer_segment(), 0), uint32_t{s.buffer_paragraphs()} * 16u, 0);
}

// Vectors back, then both blocks freed; freeing the own block takes this routine with it.
void service_remove(Machine& m, uint16_t psp, Regs&) {
  const TavikspState s(m.mem, psp);
  const uint16_t buffer = s.buffer_segment();
  const uint16_t own = s.own_psp();
  m.set_vector(kServiceInt, s.saved_vector_78());
  m.set_vector(kMarkInt, s.saved_vector_7a());
  m.dos.free(buffer);
  m.dos.free(own);
}

struct ServiceFunction {
  uint16_t ax;  // the whole AX is compared
  void (*run)(Machine& m, uint16_t psp, Regs& r);
};

constexpr ServiceFunction kServiceFunctions[] = {
    {0x0100, service_address},
    {0x0200, service_size},
    {0x0300, service_clear},
    {0x0400, service_remove},
};

}  // namespace

uint16_t taviksp_paragraphs(std::string_view argument) {
  size_t i = 0;
  while (i < argument.size() &&
         (argument[i] == ' ' || (argument[i] >= '\t' && argument[i] <= '\r')))
    ++i;
  bool negative = false;
  if (i < argument.size() && (argument[i] == '+' || argument[i] == '-')) {
    negative = argument[i] == '-';
    ++i;
  }
  // A number above 65,535 is the largest buffer: kept to 16 bits it would silently give
  // some smaller one (70,000 would be 4,464 bytes).
  uint32_t number = 0;
  for (; i < argument.size() && argument[i] >= '0' && argument[i] <= '9'; ++i)
    number = std::min<uint32_t>(number * 10u + static_cast<unsigned>(argument[i] - '0'), 0xFFFF);
  uint16_t value = static_cast<uint16_t>(number);
  if (negative) value = static_cast<uint16_t>(0u - value);
  const uint16_t paragraphs = value >> 4;
  return paragraphs == 0 || paragraphs >= kTavikspMaxParagraphs ? kTavikspMaxParagraphs
                                                                : paragraphs;
}

void taviksp_main(Program& program) {
  Run r{program, DriverAccess{program.machine}, DriverAccess{program.machine}};

  print(r, line(kCyan, "taviksp : tavik 用ミュージックバッファアロケータ ver1.2e",
                End::kWhiteCrLfCrLf));

  if (program.args.size() > 1 && program.args[1].compare(0, 2, "/?") == 0) {
    print(r, line(kYellow, "使い方 : taviksp (バッファサイズ)", End::kWhiteLfCr));
    program.exit(2);
  }

  if (probe_resident(program.machine, kMarkInt, kTavikspMark, false, kSignature) == 0)
    remove_resident(r);
  install(r);
}

void taviksp_service(Machine& m, uint16_t instance, uint8_t, Regs& r) {
  for (const ServiceFunction& f : kServiceFunctions) {
    if (f.ax == r.ax) {
      f.run(m, instance, r);
      return;
    }
  }
}

}  // namespace tavik
