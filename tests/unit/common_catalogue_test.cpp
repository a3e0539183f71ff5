/*
 * Fakes resident drivers in a bare machine, runs the stop and fade walks over the driver
 * catalogue, and compares the interrupt calls they log with expected lists. rows() holds the
 * expectations for one driver at a time, and plant() makes such a driver findable by hooking its
 * vector and writing its mark. The register block inside DriverAccess is shared state: values
 * stored for one call stay there for the next, so results depend on the walk's order and on what
 * the block held at the start. The later tests plant several drivers at once to pin that down.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/catalogue.h"
#include "tests/support/expect.h"
#include "tests/unit/common_fake_driver.h"

namespace tavik::test {
namespace {

// Each known driver as the drivers' documentation places it (its entry at 0200h of its
// segment), with the calls /s and /f must send when it is the only one resident.
struct Row {
  // Shown in failure traces, not used as an index: 26 has no row of its own and 29 has two.
  int number;
  uint8_t int_no;
  // Signed, and counted from the entry at 0200h when `relative` is set, otherwise from the start
  // of the segment.
  int16_t offset;
  bool relative;
  std::string_view mark;
  // Each call is interrupt, AX, BX, DX. The lists are compared whole, so order and number of calls
  // matter too.
  std::vector<CommandCall> stop;
  std::vector<CommandCall> fade;
};

const std::vector<Row>& rows() {
  static const std::vector<Row> r = {
      {1, 0x60, 0x0105, false, "PMD", {{0x60, 0x0100, 0, 0}}, {{0x60, 0x0205, 0, 0}}},
      {2, 0x61, 0x0105, false, "MMD", {{0x61, 0x0100, 0, 0}}, {{0x61, 0x0205, 0, 0}}},
      {3,
       0x60,
       -3,
       true,
       "FMX",
       {{0x60, 0x0100, 0, 0}, {0x60, 0x0F00, 0, 0}},
       {{0x60, 0x0201, 0, 0}}},
      {4, 0x70, 0, true, "SQRWV", {{0x70, 0x0100, 0, 0}}, {{0x70, 0x0218, 0, 0}}},
      {5, 0xF1, 2, true, "OPERAHOUSE", {{0xF1, 0x0000, 3, 3}}, {{0xF1, 0x0000, 3, 1}}},
      {6, 0xF2, 0x0102, false, "PLAY", {{0xF2, 0x0002, 0, 0}}, {{0xF2, 0x0003, 0xAE, 0}}},
      {7, 0xF2, 0x0102, false, "music", {{0xF2, 0x0002, 0, 0}}, {{0xF2, 0x0003, 0xAE, 0}}},
      {8, 0xF2, 0x0102, false, "Mdrv2", {{0xF2, 0x0300, 0, 0}}, {{0xF2, 0x0200, 0, 0}}},
      {9, 0x7F, 4, true, "SQR", {{0x7F, 0x0300, 0, 0}}, {{0x7F, 0x040C, 0, 0}}},
      {10, 0x60, -8, true, "MUSDRV7", {{0x60, 0x0000, 0, 0}}, {{0x60, 0x0001, 0, 0}}},
      {11, 0x60, 2, true, "KZD", {{0x60, 0x0200, 0, 0}}, {{0x60, 0x041E, 0, 0}}},
      {12, 0x64, 0x0103, false, "KIN_BGM", {{0x64, 0x0300, 0, 0}}, {{0x64, 0x0400, 0, 0}}},
      {13, 0x68, 0x0103, false, "KIN_BGM", {{0x68, 0x0300, 0, 0}}, {{0x68, 0x0400, 0, 0}}},
      {14, 0x68, -16, true, "MUSIC", {{0x68, 0x0002, 0, 0}}, {{0x68, 0x0002, 0, 0}}},
      {15, 0x60, 0x0106, false, "\x2E\x16", {{0x60, 0x0200, 0, 0}}, {{0x60, 0x0300, 0, 0}}},
      {16, 0x60, 0x0106, false, "\x2F\x16", {{0x60, 0x0200, 0, 0}}, {{0x60, 0x0300, 0, 0}}},
      {17, 0x60, 0x0106, false, "\x80", {{0x60, 0x0200, 0, 0}}, {{0x60, 0x0300, 0, 0}}},
      // The place of row 18 is also row 26's: both rows' commands, in table order.
      {18,
       0xD2,
       0x0103,
       false,
       "FMP",
       {{0xD2, 0x0000, 0, 0}, {0xD2, 0x0000, 0, 0}},
       {{0xD2, 0x1209, 0, 0}, {0xD2, 0x1008, 0, 0}}},
      {19, 0xD2, 0x010B, false, "FMP", {{0xD2, 0x0000, 0, 0}}, {{0xD2, 0x1209, 0, 0}}},
      {20, 0x70, -9, true, "NARU\x81\x9A\x9C\x63", {{0x70, 0x0200, 0, 0}}, {{0x70, 0x0300, 0, 0}}},
      {21, 0x70, -9, true, "SARI\x81\x9A\x9C\x63", {{0x70, 0x0200, 0, 0}}, {{0x70, 0x0300, 0, 0}}},
      {22, 0x7F, 0x0103, false, "zxp.0", {{0x7F, 0x0000, 0, 0}}, {{0x7F, 0x0500, 0, 0}}},
      {23, 0x70, -8, true, "EMI\x81\x9A\x9C\x63", {{0x70, 0x0500, 0, 0}}, {{0x70, 0x0610, 0, 0}}},
      // A driver that answers AL=00h to the first stop call gets the second one with DX=1.
      {24,
       0x7E,
       -8,
       true,
       "MMD v1.2",
       {{0x7E, 0x0000, 0, 0}, {0x7E, 0x0000, 0, 1}, {0x7E, 0x0003, 0, 1}},
       {{0x7E, 0x0006, 0, 0x10}}},
      {25, 0xD2, 2, true, "FMP", {{0xD2, 0x0000, 0, 0}}, {{0xD2, 0x1008, 0, 0}}},
      {27, 0x60, 2, true, "PLAY6", {{0x60, 0x0000, 0, 0}}, {{0x60, 0x0601, 0, 0}}},
      {28, 0x62, -8, true, "HMM", {{0x62, 0x0200, 0, 0}}, {{0x62, 0x0805, 0, 0}}},
      {29, 0x68, 2, true, "Pv", {{0x68, 0x0300, 0, 0}}, {{0x68, 0x0500, 0, 0}}},
      {29, 0x68, 3, true, "Pv", {{0x68, 0x0300, 0, 0}}, {{0x68, 0x0500, 0, 0}}},
  };
  return r;
}

// Leaves the hook's answer empty, so the driver returns its registers as they came. That is why
// row 24 reads AL=00h after its first stop call. Give each driver its own segment, because the
// fake routine looks up its answer by segment.
void plant(FakeMachine& f, uint8_t int_no, uint16_t seg, int16_t offset, bool relative,
           std::string_view mark) {
  f.hook(int_no, seg);
  // Relative -8 gives 0200h - 8 = 01F8h; absolute 0105h stays 0105h. The cast keeps the sum within
  // the 16-bit offset.
  const uint16_t at = static_cast<uint16_t>((relative ? 0x0200 : 0) + offset);
  f.put(FarPtr(seg, at), mark);
}

TEST(CommonCatalogue, EachDriverAloneGetsItsStopAndFadeCommands) {
  for (const Row& r : rows()) {
    // The offset is part of the trace because the two rows numbered 29 differ in nothing else.
    SCOPED_TRACE("row " + std::to_string(r.number) + " at offset " + std::to_string(r.offset));
    {
      FakeMachine f;
      plant(f, r.int_no, 0x3000, r.offset, r.relative, r.mark);
      DriverAccess d{f.m};
      stop_all_drivers(d);
      EXPECT_EQ(command_calls(f.m, true), r.stop);
    }
    {
      // A new machine and register block, so the fade doesn't inherit what the stop stored; row
      // 5's stop, for one, leaves BX=3 and DX=3 behind.
      FakeMachine f;
      plant(f, r.int_no, 0x3000, r.offset, r.relative, r.mark);
      DriverAccess d{f.m};
      fade_all_drivers_no_exit(d);
      EXPECT_EQ(command_calls(f.m, true), r.fade);
    }
  }
}

TEST(CommonCatalogue, NoDriverNoCalls) {
  FakeMachine f;
  DriverAccess d{f.m};
  stop_all_drivers(d);
  fade_all_drivers_no_exit(d);
  // Calls to unserved interrupts are logged as well, so an empty log means that no call was even
  // attempted.
  EXPECT_TRUE(f.m.call_log.empty());
}

// The counterpart of row 24: AL=01h from the first stop call skips the repeat with DX=1, so DX is
// still 0 when AX=0003h is sent.
TEST(CommonCatalogue, MmdrAnsweringOneGetsTwoStopCalls) {
  FakeMachine f;
  // Hooked directly because plant() takes no answer. Only the AX=0000h call is answered; the later
  // one gets its registers back untouched.
  f.hook(0x7E, 0x3000, 0x0200, [](Regs& r) {
    if (r.ax == 0x0000) r.set_al(0x01);
  });
  // 01F8h is the entry minus 8, as in row 24. The mark's last digit differs from that row's, so
  // the match must not depend on it.
  f.put(FarPtr(0x3000, 0x01F8), "MMD v1.1");
  DriverAccess d{f.m};
  stop_all_drivers(d);
  EXPECT_EQ(command_calls(f.m, true),
            (std::vector<CommandCall>{{0x7E, 0x0000, 0, 0}, {0x7E, 0x0003, 0, 0}}));
}

// Registers stored by one entry are what every later entry of the walk passes, and the
// walk starts from whatever the caller left in the block.
TEST(CommonCatalogue, StoredRegistersCarryThroughTheWalk) {
  FakeMachine f;
  plant(f, 0x60, 0x3000, 0x0105, false, "PMD");
  plant(f, 0xF1, 0x3100, 2, true, "OPERAHOUSE");
  plant(f, 0xF2, 0x3200, 0x0102, false, "Mdrv2");
  plant(f, 0x7E, 0x3300, -8, true, "MMD v1.2");
  plant(f, 0xD2, 0x3400, 0x0103, false, "FMP");
  plant(f, 0x68, 0x3500, 3, true, "Pv");
  DriverAccess d{f.m};
  // Distinct non-zero values, so that an inherited register can't be mistaken for a cleared one.
  // DX is left at its initial 0.
  d.regs.input.bx = 0x0777;
  d.regs.input.cx = 0x0888;
  d.regs.segments.ds = 0x1234;
  stop_all_drivers(d);

  // The order is the table's, not that of planting: D2h was planted after 7Eh but is called first.
  // It is called again for row 26, and by then DX has gone from 3 to 1.
  EXPECT_EQ(command_calls(f.m, true), (std::vector<CommandCall>{
                                          {0x60, 0x0100, 0x0777, 0},  // row 1: what the caller left
                                          {0xF1, 0x0000, 3, 3},       // row 5 stores BX and DX
                                          {0xF2, 0x0300, 3, 3},       // row 8 inherits them
                                          {0xD2, 0x0000, 3, 3},       // row 18
                                          {0x7E, 0x0000, 3, 0},       // row 24: DX=0
                                          {0x7E, 0x0000, 3, 1},  //   DX=1 (the driver kept AL=00h)
                                          {0x7E, 0x0003, 3, 1},  //   AL=03h with DX as stored
                                          {0xD2, 0x0000, 3, 1},  // row 26
                                          {0x68, 0x0300, 3, 1},  // row 29, its second place
                                      }));
  // None of the entries reached here stores CX, so the caller's value must show up in every call.
  for (const CallRecord& c : f.m.call_log) EXPECT_EQ(c.in.cx, 0x0888);
  EXPECT_EQ(f.m.call_log[0].in.ds, 0x1234);
  // The block is not restored after the walk: BX keeps row 5's value and DX the last one from row
  // 24, not the caller's 0777h and 0.
  EXPECT_EQ(d.regs.input.bx, 3);
  EXPECT_EQ(d.regs.input.dx, 1);
}

// BX goes 3, then AEh from "music" onwards; DX goes 1, then 10h from "MMD v1.2" onwards. SQR and
// HMM store neither, so they pass on what they find, where the same rows alone expect zeros.
TEST(CommonCatalogue, FadeStoresOnlyWhereTheTableSays) {
  FakeMachine f;
  plant(f, 0xF1, 0x3100, 2, true, "OPERAHOUSE");
  plant(f, 0xF2, 0x3200, 0x0102, false, "music");
  plant(f, 0x7F, 0x3300, 4, true, "SQR");
  plant(f, 0x7E, 0x3400, -8, true, "MMD v1.2");
  plant(f, 0x62, 0x3500, -8, true, "HMM");
  DriverAccess d{f.m};
  fade_all_drivers_no_exit(d);
  EXPECT_EQ(command_calls(f.m, true), (std::vector<CommandCall>{
                                          {0xF1, 0x0000, 3, 1},
                                          {0xF2, 0x0003, 0xAE, 1},
                                          {0x7F, 0x040C, 0xAE, 1},
                                          {0x7E, 0x0006, 0xAE, 0x10},
                                          {0x62, 0x0805, 0xAE, 0x10},
                                      }));
}

TEST(CommonCatalogue, EntriesByNumber) {
  // rows() also has 29 elements, but by another count: it lacks 26 and lists 29 twice.
  EXPECT_EQ(driver_catalogue().size(), 29u);
  EXPECT_EQ(catalogue_entry(1).display_name, "PMD.COM");
  EXPECT_EQ(catalogue_entry(9).display_name, "FPLAY.COM");
  EXPECT_EQ(catalogue_entry(29).int_no, 0x68);
  // Numbers start at 1, so 0 and 30 are the nearest ones outside the table.
  EXPECT_THROW(catalogue_entry(0), std::out_of_range);
  EXPECT_THROW(catalogue_entry(30), std::out_of_range);

  FakeMachine f;
  // Entries 20 and 21 share interrupt 70h and the place 0200h - 9 = 01F7h; the mark alone tells
  // them apart.
  plant(f, 0x70, 0x3000, -9, true, "NARU\x81\x9A\x9C\x63");
  DriverAccess d{f.m};
  EXPECT_FALSE(run_stop_if_resident(d, 21));  // SARI's place, another mark
  EXPECT_TRUE(run_stop_if_resident(d, 20));
  // The log covers both runs, so this also shows that the refused entry 21 sent nothing.
  EXPECT_EQ(command_calls(f.m, true), (std::vector<CommandCall>{{0x70, 0x0200, 0, 0}}));
}

}  // namespace
}  // namespace tavik::test
