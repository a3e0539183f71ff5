// FMP.COM songs with the built programs: by name from a plain file, from memory out of a
// LIB archive.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/builders/fmp.h"
#include "tests/support/box_expect.h"
#include "tests/support/driver_lines.h"
#include "tests/support/expect.h"
#include "tests/support/tools.h"
#include "tests/support/world.h"

namespace tavik::test {
namespace {

using nlohmann::json;

const std::string kRule(80, '-');

// AX of each call on INT D2h, from `tavikbox calls --json`.
std::vector<int> fmp_calls(Tools& t) {
  return box_in(box_calls_on(t, 0xD2), "ax");
}

TEST(FmpSongE2e, ByNameWithItsComment) {
  Tools t;
  ASSERT_EQ(t.box({"load", "fmp", "--revision", "a"}).code, 0);
  FmpSongLayout layout;
  // Four comment lines go in but only the first three are expected on screen, so this also pins
  // the limit.
  layout.comment = fmp_comment({"First", "Second", "Third", "Fourth"});
  const auto song = fmp_song(layout);
  t.write_file("song.opi", song);

  const ProcessResult r = t.tavik({"song.opi"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, banner() + data_line("FMP.COM(Standard)") + resident_line("FMP.COM ver4.27a") +
                       "\n" + transfer_line("song.opi", song.size()) + "\n" + kRule +
                       "\x1b[37mFirst\rSecond\rThird\r\n\x1b[37m" + kRule + "\n");
  EXPECT_EQ(fmp_calls(t), (std::vector<int>{0x0000, 0x0002}));
  const json fmp = box_resident(t, "fmp");
  EXPECT_EQ(fmp["state"], "playing");
  // The driver was told the song's full path on drive C:, the host's root.
  const std::string work = t.work_dir().string();
  // The work directory is absolute and starts with a slash, so /tmp/x becomes c:\tmp\x\song.opi
  // once the slashes are turned.
  std::string dos = "c:" + work + "/song.opi";
  for (char& ch : dos)
    if (ch == '/') ch = '\\';
  EXPECT_EQ(fmp["file"], dos);
  ASSERT_EQ(t.box({"dump", "fmp", "out.bin"}).code, 0);
  EXPECT_EQ(t.read_file("out.bin"), song);
}

TEST(FmpSongE2e, LibEntryFromMemory) {
  Tools t;
  ASSERT_EQ(t.box({"load", "fmp", "--version", "700"}).code, 0);
  FmpSongLayout layout;
  layout.extend = true;
  // A comment of a single zero byte prints nothing, so no rules follow the transfer line below.
  layout.comment = {0x00};
  const auto song = fmp_song(layout);
  t.write_file("game.lib",
               lib_archive({{"INTRO.OPI", std::vector<uint8_t>(20, 0x41)}, {"SONG.OPI", song}}));
  const ProcessResult r = t.tavik({"game.lib", "2"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The transfer line names the entry, SONG.OPI, and not the archive that was given on the command
  // line.
  EXPECT_EQ(r.out, banner() + archive_line() + "00000054\n" + format_hex8(song.size()) +
                       data_line("FMP.COM(Extend)") + resident_line("FMP.COM ver7.00") + "\n" +
                       transfer_line("SONG.OPI", song.size()));
  EXPECT_EQ(fmp_calls(t), (std::vector<int>{0x0000, 0x0003}));
  ASSERT_EQ(t.box({"dump", "fmp", "out.bin"}).code, 0);
  EXPECT_EQ(t.read_file("out.bin"), song);
}

}  // namespace
}  // namespace tavik::test
