// A DOS program running in the machine: its PSP, environment block and own memory
// block (which holds its data segment), its arguments, its console output, and the one
// way it ends. Ending never returns: it throws ProgramExit, which the program runner
// catches.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/memory/far_ptr.h"

namespace tavik {

class Machine;

struct ProgramExit {
  int code;
  bool resident = false;    // 31h rather than 4Ch
  uint16_t paragraphs = 0;  // 31h: how much of its own block it keeps
};

// Where the near heap starts in the data segment, above the program's static data.
inline constexpr uint16_t kNearHeapStart = 0x0100;
// Paragraphs of a program's own block: the PSP, then its 64 KB data segment.
inline constexpr uint16_t kPspParagraphs = 0x10;
inline constexpr uint16_t kProgramParagraphs = kPspParagraphs + 0x1000;

class Program {
 public:
  Machine& machine;
  uint16_t psp = 0;       // its program segment prefix (and its own memory block)
  uint16_t env = 0;       // its environment block
  uint16_t data_seg = 0;  // its data segment, inside its own block
  // args[0] is the program name, then the arguments; all CP932 bytes as DOS passes them.
  std::vector<std::string> args;

  Program(Machine& m, std::vector<std::string> arguments)
      : machine(m), args(std::move(arguments)) {}

  // What the program wrote to the console, as CP932 bytes with ANSI colour escapes.
  std::string console;
  void print(std::string_view cp932) { console.append(cp932); }

  // DOS 4Ch: closes its files, frees every block it owns; never returns.
  [[noreturn]] void exit(int code);
  // DOS 31h: keeps `paragraphs` of its own block, frees nothing else; never returns.
  [[noreturn]] void stay_resident(int code, uint16_t paragraphs);

  // Places a NUL-terminated text in its data segment (texts that it hands to a driver
  // by address) and returns its address. Returns a null address when the data segment
  // is full.
  FarPtr place_text(std::string_view cp932);
  // The near heap, in its data segment. Null when it is exhausted.
  FarPtr near_alloc(uint16_t bytes);
  // The far heap: a block from the DOS arena, owned by this program. Null on failure.
  FarPtr far_alloc(uint32_t bytes);
  void far_free(FarPtr block);

  uint16_t near_top = kNearHeapStart;  // first free byte of the near heap in data_seg
  // The disk transfer area of INT 21h 1Ah, 2Fh and 4Eh (DOS starts it at PSP:0080).
  FarPtr dta;
};

// A program's entry; a caller may bind the context it wants the run to fill.
using ProgramMain = std::function<void(Program& program)>;

// Residents that note what a run left in their memory do so now, before the run's write
// journal goes; every program run ends with this.
void notify_end_of_run(Machine& m);

// Runs one DOS program in the machine: gives it a PSP, an environment block and its own
// block (name for its control blocks: `name`), calls main, and returns its exit code.
// The call log is started anew for the run; the console output is left in `console`.
// Throws HostError when the arena has no room for the program.
int run_program(Machine& m, std::string_view name, std::vector<std::string> args_cp932,
                const ProgramMain& main, std::string* console);

}  // namespace tavik
