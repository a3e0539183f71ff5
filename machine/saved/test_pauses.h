// Settings read only when set, so that tests can widen the moments they aim at:
//   TAVIK_TEST_LOCK_WAIT_MS        how long to wait for the lock instead of the usual time
//   TAVIK_TEST_PAUSE_AFTER_LOAD_MS pause with the lock held once the machine is loaded
//   TAVIK_TEST_PAUSE_IN_WRITE_MS   pause after half the temporary file is written
#pragma once

#include <chrono>
#include <optional>

namespace tavik {

// The setting `name` in milliseconds (at most ten minutes); none when unset or not a number.
std::optional<std::chrono::milliseconds> test_setting(const char* name);

// Sleeps for the setting `name`, when it is set.
void test_pause(const char* name);

}  // namespace tavik
