#include "machine/kernel/machine.h"

#include <algorithm>

#include "machine/devices/bios_data_area.h"
#include "machine/dos/dos_program_services.h"
#include "machine/dos/dos_tables.h"
#include "machine/kernel/bios.h"
#include "machine/kernel/program.h"

namespace tavik {

namespace {
constexpr uint8_t kIret = 0xCF;
}  // namespace

Machine::~Machine() = default;

Machine::Machine(RoutineKinds kinds) : kinds_(kinds) {
  const uint8_t iret[1] = {kIret};
  mem.write_block_untracked(kIretStub, iret);
  for (int n = 0; n < 256; ++n) set_vector(static_cast<uint8_t>(n), kIretStub);
  write_bios_data_area(mem);
  boot_rom(*this);
  dos.boot();
  boot_dos_program_services(*this);
  boot_dos_tables(*this);
  boot_bios(*this);
  // A freshly booted machine has no history: nothing it did while booting counts as
  // written by a program.
  mem.clear_journal();
}

X86Core& Machine::core() {
  if (!core_) {
    core_ = std::make_unique<X86Core>(mem);
    core_->set_read_only_from(kRomArea);
  }
  return *core_;
}

FarPtr Machine::vector(uint8_t n) const {
  const FarPtr slot(0, static_cast<uint16_t>(n * 4));
  return FarPtr(mem.read16(slot + 2), mem.read16(slot));
}

void Machine::set_vector(uint8_t n, FarPtr target) {
  const FarPtr slot(0, static_cast<uint16_t>(n * 4));
  const uint8_t bytes[4] = {
      static_cast<uint8_t>(target.off & 0xFF), static_cast<uint8_t>(target.off >> 8),
      static_cast<uint8_t>(target.seg & 0xFF), static_cast<uint8_t>(target.seg >> 8)};
  mem.write_block_untracked(slot, bytes);
}

void Machine::register_routine(Linear at, std::string kind, uint16_t instance) {
  routines_[at.value] = RoutineRef{std::move(kind), instance};
}

const RoutineRef* Machine::routine_at(Linear at) const {
  auto it = routines_.find(at.value);
  return it == routines_.end() ? nullptr : &it->second;
}

void Machine::remove_routines_in(Linear lo, uint32_t hi) {
  if (hi <= lo.value) return;
  routines_.erase(routines_.lower_bound(lo.value), routines_.lower_bound(hi));
}

bool Machine::call_routine(Linear at, uint8_t n, Regs& regs) {
  const RoutineRef* ref = routine_at(at);
  if (ref == nullptr) return false;
  auto kind = std::find_if(kinds_.begin(), kinds_.end(),
                           [&](const RoutineKind& k) { return k.name == ref->kind; });
  // A routine of a kind this build does not have answers nothing.
  if (kind == kinds_.end() || kind->fn == nullptr) return true;
  // The routine may free its own block (and so its registry entry) while it runs.
  const uint16_t instance = ref->instance;
  kind->fn(*this, instance, n, regs);
  return true;
}

void Machine::interrupt(uint8_t n, Regs& regs) {
  const FarPtr target = vector(n);
  if (call_routine(target.linear(), n, regs)) return;
  if (target.linear() == kIretStub.linear()) return;  // nobody serves it: registers unchanged
  call_guest(*this, target, regs);
}

}  // namespace tavik
