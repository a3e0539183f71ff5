/*
 * Reads a delay in milliseconds from an environment variable; test_pause sleeps that long, or not
 * at all when there is no usable value.
 */
#include "machine/saved/test_pauses.h"

#include <cstdlib>
#include <thread>

namespace tavik {

std::optional<std::chrono::milliseconds> test_setting(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  char* end = nullptr;
  const unsigned long ms = std::strtoul(v, &end, 10);
  // "250" gives 250 ms; "250x" and "600001" count as unset.
  if (*end != '\0' || ms > 600000) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

void test_pause(const char* name) {
  if (auto ms = test_setting(name)) std::this_thread::sleep_for(*ms);
}

}  // namespace tavik
