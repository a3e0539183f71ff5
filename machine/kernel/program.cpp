#include "machine/kernel/program.h"

#include <algorithm>
#include <span>

#include "machine/kernel/machine.h"
#include "machine/memory/guest_layouts.h"
#include "machine/memory/host_error.h"

namespace tavik {

namespace {

static_assert(PspLayout::kBytes == kPspParagraphs * 16);

std::span<const uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::string mcb_name(std::string_view name) {
  return std::string(name.substr(0, 8));
}

// The environment block: the strings, an empty one ending them, the count of strings that
// follow (1), and the program's own path.
std::string environment_for(std::string_view name) {
  std::string env;
  env += "PATH=C:\\";
  env.push_back('\0');
  env.push_back('\0');
  env.push_back('\x01');
  env.push_back('\0');
  env += "C:\\";
  env += name;
  env += ".EXE";
  env.push_back('\0');
  return env;
}

std::string command_tail(const std::vector<std::string>& args) {
  std::string tail;
  for (size_t i = 1; i < args.size(); ++i) tail += " " + args[i];
  if (tail.size() > PspLayout::kTailMax) tail.resize(PspLayout::kTailMax);
  return tail;
}

uint16_t paragraphs_for(uint32_t bytes) {
  return static_cast<uint16_t>((bytes + 15) / 16);
}

}  // namespace

void Program::exit(int code) {
  throw ProgramExit{code};
}

void Program::stay_resident(int code, uint16_t paragraphs) {
  throw ProgramExit{code, true, paragraphs};
}

FarPtr Program::near_alloc(uint16_t bytes) {
  if (uint32_t{near_top} + bytes > 0xFFFF) return FarPtr();
  const FarPtr at(data_seg, near_top);
  near_top = static_cast<uint16_t>(near_top + bytes);
  return at;
}

FarPtr Program::place_text(std::string_view cp932) {
  if (cp932.size() >= 0xFFFF) return FarPtr();
  const FarPtr at = near_alloc(static_cast<uint16_t>(cp932.size() + 1));
  if (at.is_null()) return at;
  machine.mem.write_block(at, bytes_of(cp932));
  machine.mem.write8(at + static_cast<uint16_t>(cp932.size()), 0);
  return at;
}

FarPtr Program::far_alloc(uint32_t bytes) {
  const uint32_t paragraphs = (uint64_t{bytes} + 15) / 16;
  if (paragraphs > 0xFFFF) return FarPtr();
  auto seg = machine.dos.allocate(static_cast<uint16_t>(paragraphs), psp, bytes);
  if (!seg) return FarPtr();
  machine.dos.set_block_name(*seg, mcb_name(args.empty() ? "" : args[0]));
  // Cleared, so that what a run sees does not depend on what an earlier run left there.
  machine.mem.fill_untracked(FarPtr(*seg, 0), paragraphs * 16, 0);
  return FarPtr(*seg, 0);
}

void Program::far_free(FarPtr block) {
  if (block.off != 0) return;
  if (auto b = machine.dos.block_of(block.seg); b && b->owner == psp) machine.dos.free(block.seg);
}

void notify_end_of_run(Machine& m) {
  std::vector<std::pair<uint32_t, RoutineRef>> routines(m.routines().begin(), m.routines().end());
  for (const auto& [at, ref] : routines)
    for (const RoutineKind& kind : m.kinds())
      if (kind.name == ref.kind && kind.end_of_run != nullptr) kind.end_of_run(m, ref.instance);
}

int run_program(Machine& m, std::string_view name, std::vector<std::string> args_cp932,
                const ProgramMain& main, std::string* console) {
  ++m.run_serial;
  m.mem.clear_journal();
  m.call_log.clear();

  if (args_cp932.empty()) args_cp932.emplace_back(name);
  Program program(m, std::move(args_cp932));

  // The environment first, then the program's own block, as DOS loads a program.
  const std::string env = environment_for(name);
  const uint16_t env_paras = paragraphs_for(static_cast<uint32_t>(env.size()));
  auto env_seg = m.dos.allocate(env_paras, 0, static_cast<uint32_t>(env.size()));
  auto psp = env_seg ? m.dos.allocate(kProgramParagraphs, 0, uint32_t{kProgramParagraphs} * 16)
                     : std::nullopt;
  if (!psp) {
    if (env_seg) m.dos.free(*env_seg);
    throw HostError("the machine has not enough free memory to run " + std::string(name) +
                    "; unload a resident with `tavikbox unload NAME` or run `tavikbox reset`");
  }
  program.psp = *psp;
  program.env = *env_seg;
  program.data_seg = static_cast<uint16_t>(*psp + kPspParagraphs);
  program.dta = FarPtr(program.psp, PspLayout::kTailCount);

  // Both blocks belong to the program, as DOS marks them: owner is its PSP.
  for (uint16_t seg : {program.env, program.psp}) {
    m.dos.set_block_owner(seg, program.psp);
    m.dos.set_block_name(seg, mcb_name(name));
  }
  m.mem.fill_untracked(FarPtr(program.env, 0), uint32_t{env_paras} * 16, 0);
  m.mem.write_block_untracked(FarPtr(program.env, 0), bytes_of(env));
  m.mem.fill_untracked(FarPtr(program.psp, 0), uint32_t{kProgramParagraphs} * 16, 0);

  PspView psp_view(m.mem, program.psp);
  psp_view.set_header(static_cast<uint16_t>(program.psp + kProgramParagraphs));
  psp_view.set_environment(program.env);
  psp_view.set_tail(command_tail(program.args));

  const uint16_t previous_psp = m.dos.current_psp();
  Program* const previous_program = m.current_program;
  m.dos.set_current_psp(program.psp);
  m.current_program = &program;

  ProgramExit end{0};
  try {
    main(program);
  } catch (const ProgramExit& e) {
    end = e;
  } catch (...) {
    // A host bug: leave the machine as consistent as we can, then let it through.
    m.current_program = previous_program;
    m.dos.set_current_psp(previous_psp);
    m.dos.close_all_files();
    throw;
  }
  m.current_program = previous_program;
  m.dos.set_current_psp(previous_psp);

  // The host files of a run never outlive it, resident or not.
  m.dos.close_all_files();
  notify_end_of_run(m);
  if (end.resident) {
    // It keeps at least its PSP; a size it cannot have leaves its block as it is.
    const uint16_t keep = std::max(end.paragraphs, kPspParagraphs);
    m.dos.resize(program.psp, keep);
  } else {
    m.dos.free_all_owned_by(program.psp);
  }
  if (console != nullptr) *console = std::move(program.console);
  return end.code & 0xFF;
}

}  // namespace tavik
