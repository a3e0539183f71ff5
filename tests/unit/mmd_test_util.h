// Shared pieces of the tests for rows 33 to 41 besides the lines and calls of
// tests/support/driver_lines.h: what the mmd stand-in holds after a run, and archive
// entries run one by one.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/world.h"
#include "tests/unit/pmd_test_util.h"

namespace tavik::test {

inline std::string unsupported_entry_line(const std::string& name) {
  return red(name + " は tavik サポート外のデータです");
}

inline void expect_mmd_holds(World& w, const std::vector<uint8_t>& expected) {
  const ResidentRecord& rec = w.record("mmd");
  EXPECT_EQ(rec.state, "playing");
  EXPECT_EQ(rec.song, expected);
  EXPECT_FALSE(rec.cut);
}

inline std::vector<std::string> run_args(const std::string& name,
                                         const std::vector<std::string>& number) {
  std::vector<std::string> args = {name};
  args.insert(args.end(), number.begin(), number.end());
  return args;
}

// One song number of an archive: the exit code, the output after the banner, and the
// stand-in that then plays and what it holds (none for a run that ends with a message).
struct EntryCase {
  std::string number;
  int code;
  std::string out;
  std::string driver;  // "mmd", "pmd", or empty
  std::vector<uint8_t> holds;
  std::function<void(World&)> more;  // further checks of the run
};

using NamedFile = std::pair<std::string, std::vector<uint8_t>>;

// Runs the player on the first file with the case's song number, MMD.COM and PMD.COM
// resident and every file written, and checks what the case says.
inline void expect_entry(const std::vector<NamedFile>& files, const EntryCase& c) {
  SCOPED_TRACE("song " + c.number);
  World w{"mmd", "pmd"};
  for (const auto& [name, bytes] : files) w.write_file(name, bytes);
  const RunResult r = w.tavik({files.front().first, c.number});
  EXPECT_EQ(r.code, c.code);
  EXPECT_EQ(r.out, banner() + c.out);
  if (!c.driver.empty()) {
    const ResidentRecord& rec = w.record(c.driver);
    EXPECT_EQ(rec.state, "playing");
    EXPECT_EQ(rec.song, c.holds);
    EXPECT_FALSE(rec.cut);
  }
  if (c.more) c.more(w);
}

}  // namespace tavik::test
