// Bare drivers for testing driver access without the stand-ins: a mark planted at a
// chosen place of a segment, a vector pointing at an entry there, and a routine that runs
// a test-given answer (or leaves the registers as they came).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string_view>

#include "machine/kernel/machine.h"

namespace tavik::test {

inline std::map<uint16_t, std::function<void(Regs&)>>& fake_answers() {
  static std::map<uint16_t, std::function<void(Regs&)>> answers;
  return answers;
}

inline void fake_driver_routine(Machine&, uint16_t instance, uint8_t, Regs& r) {
  auto it = fake_answers().find(instance);
  if (it != fake_answers().end() && it->second) it->second(r);
}

inline constexpr RoutineKind kFakeKinds[] = {{"fake-driver", &fake_driver_routine}};

// A machine with only the fake-driver routine kind; the answers start empty.
struct FakeMachine {
  Machine m{kFakeKinds};
  FakeMachine() { fake_answers().clear(); }
  ~FakeMachine() { fake_answers().clear(); }

  // Points `vec` at seg:entry and serves it with the fake routine of instance `seg`.
  void hook(uint8_t vec, uint16_t seg, uint16_t entry = 0x0200,
            std::function<void(Regs&)> answer = {}) {
    m.set_vector(vec, FarPtr(seg, entry));
    m.register_routine(FarPtr(seg, entry).linear(), "fake-driver", seg);
    fake_answers()[seg] = std::move(answer);
  }
  void put(FarPtr at, std::string_view bytes) {
    for (size_t i = 0; i < bytes.size(); ++i)
      m.mem.write8(at + static_cast<uint16_t>(i), static_cast<uint8_t>(bytes[i]));
  }
};

}  // namespace tavik::test
