#include <gtest/gtest.h>

#include <string>

#include "common/gateway.h"
#include "tests/unit/common_fake_driver.h"

namespace tavik::test {
namespace {

TEST(CommonGateway, FirstCallPassesZeroAndStoresEveryResult) {
  FakeMachine f;
  f.hook(0x60, 0x3000, 0x0200, [](Regs& r) {
    r.bx = 0x1111;
    r.cx = 0x2222;
    r.dx = 0x3333;
    r.si = 0x4444;
    r.di = 0x5555;
    r.ds = 0x6666;
    r.es = 0x7777;
    r.set_carry(true);
  });
  DriverAccess d{f.m};
  call_driver(d, 0x60, 0x12, 0x34);

  ASSERT_EQ(f.m.call_log.size(), 1u);
  const CallRecord& c = f.m.call_log[0];
  EXPECT_EQ(c.int_no, 0x60);
  EXPECT_EQ(c.in.ax, 0x1234);
  EXPECT_EQ(c.in.bx | c.in.cx | c.in.dx | c.in.si | c.in.di, 0);
  EXPECT_EQ(c.in.ds | c.in.es, 0);
  EXPECT_FALSE(c.in.carry());
  EXPECT_TRUE(c.out.carry());

  const DriverRegs& r = d.regs;
  EXPECT_EQ(r.output.bx, 0x1111);
  EXPECT_EQ(r.output.cx, 0x2222);
  EXPECT_EQ(r.output.dx, 0x3333);
  EXPECT_EQ(r.output.si, 0x4444);
  EXPECT_EQ(r.output.di, 0x5555);
  EXPECT_EQ(r.output.cflag, 1);
  EXPECT_EQ(r.output.flags & Regs::kCarry, Regs::kCarry);
  EXPECT_EQ(r.segments.ds, 0x6666);
  EXPECT_EQ(r.segments.es, 0x7777);
  // Only AH and AL of input are written by a call.
  EXPECT_EQ(r.input.ax, 0x1234);
  EXPECT_EQ(r.input.bx | r.input.cx | r.input.dx | r.input.si | r.input.di, 0);
}

TEST(CommonGateway, StoredInputsAndReturnedSegmentsReachLaterCalls) {
  FakeMachine f;
  // The buffer service's size call answers in DS.
  f.hook(0x78, 0x3000, 0x0200, [](Regs& r) {
    if (r.ax == 0x0200) r.ds = 0x0FFF;
  });
  f.hook(0x60, 0x3100);
  f.hook(0x61, 0x3200);
  DriverAccess d{f.m};

  d.regs.input.bx = 3;
  d.regs.input.dx = 3;
  call_driver(d, 0x78, 0x02, 0x00);
  call_driver(d, 0x60, 0x01, 0x00);  // another driver: same BX and DX, the size as DS
  d.regs.segments.ds = 0x1234;       // a caller that stores DS first wins
  call_driver(d, 0x61, 0x01, 0x00);

  ASSERT_EQ(f.m.call_log.size(), 3u);
  for (const CallRecord& c : f.m.call_log) {
    EXPECT_EQ(c.in.bx, 3);
    EXPECT_EQ(c.in.dx, 3);
    EXPECT_FALSE(c.in.carry());
  }
  EXPECT_EQ(f.m.call_log[0].in.ds, 0);
  EXPECT_EQ(f.m.call_log[1].in.ds, 0x0FFF);
  EXPECT_EQ(f.m.call_log[2].in.ds, 0x1234);
}

TEST(CommonGateway, UnservedInterruptReturnsRegistersUnchanged) {
  FakeMachine f;
  DriverAccess d{f.m};
  d.regs.input.cx = 0xBEEF;
  d.regs.segments.es = 0x2345;
  call_driver(d, 0x99, 0x05, 0x06);
  EXPECT_EQ(d.regs.output.ax, 0x0506);
  EXPECT_EQ(d.regs.output.cx, 0xBEEF);
  EXPECT_EQ(d.regs.output.cflag, 0);
  EXPECT_EQ(d.regs.segments.es, 0x2345);
  ASSERT_EQ(f.m.call_log.size(), 1u);
  EXPECT_EQ(f.m.call_log[0].int_no, 0x99);
}

TEST(CommonGateway, FarCallReturnsDsDxAndNullWhenNone) {
  FakeMachine f;
  f.hook(0x60, 0x3000, 0x0200, [](Regs& r) {
    if (r.al() == 0xFF) {
      r.ds = 0x5000;
      r.dx = 0x0123;
    } else {
      r.ds = 0;
      r.dx = 0;
    }
  });
  DriverAccess d{f.m};
  EXPECT_EQ(call_driver_far(d, 0x60, 0xFF), FarPtr(0x5000, 0x0123));
  EXPECT_EQ(f.m.call_log.back().in.ax, 0x1DFF);
  EXPECT_TRUE(call_driver_far(d, 0x60, 0x01).is_null());
  EXPECT_EQ(f.m.call_log.back().in.ax, 0x1D01);
  EXPECT_EQ(f.m.call_log.back().in.ds, 0x5000);  // the previous answer goes in
}

// A driver at 3000:0200 with its marks just before and above its entry.
struct ProbeCase {
  int16_t offset;
  bool relative;
  std::string signature;
  bool match;
};

TEST(CommonProbe, ComparesTheSignatureAtThePlace) {
  FakeMachine f;
  f.hook(0x7E, 0x3000, 0x0200);
  f.put(FarPtr(0x3000, 0x01F8), "MMD v1.2");
  f.put(FarPtr(0x3000, 0x0105), "PMD");
  f.put(FarPtr(0x3000, 0x0400), "ABCDEFGHIJKLMNOPQRSTU");  // 21 bytes

  const ProbeCase cases[] = {
      {-8, true, "MMD", true},
      {-8, true, "MMD v1.2", true},
      {-8, true, "MMD v1.3", false},  // only the first L-1 bytes agree
      {0x0105, false, "PMD", true},
      {0x0105, false, "PMDX", false},  // memory has NUL where the signature goes on
      {0x0105, true, "PMD", false},    // relative: 0200h + 0105h
      {0x0200, false, "PMD", false},
      {0x0400, false, "ABCDEFGHIJKLMNOPQRST", true},    // 20 bytes: the limit
      {0x0400, false, "ABCDEFGHIJKLMNOPQRSTU", false},  // 21 bytes: refused
      {0x0400, false, "", false},
      {0x0105, false, std::string("PMD\0zz", 6), true},  // the text ends at its NUL
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.signature + " at " + std::to_string(c.offset) + (c.relative ? " rel" : " abs"));
    EXPECT_EQ(probe_resident(f.m, 0x7E, c.offset, c.relative, c.signature) == 0, c.match);
  }
  EXPECT_TRUE(f.m.call_log.empty());  // a probe never calls
}

TEST(CommonProbe, PlacesStayInsideTheVectorsSegment) {
  FakeMachine f;
  f.m.set_vector(0x60, FarPtr(0x3000, 0x0200));
  EXPECT_EQ(probe_place(f.m, 0x60, -8, true), FarPtr(0x3000, 0x01F8));
  EXPECT_EQ(probe_place(f.m, 0x60, 0x0105, false), FarPtr(0x3000, 0x0105));
  EXPECT_EQ(probe_place(f.m, 0x60, -8, false), FarPtr(0x3000, 0xFFF8));

  // Out of the usual rule: the offset wraps at the segment's end and never carries.
  f.m.set_vector(0x61, FarPtr(0x3000, 0x0004));
  EXPECT_EQ(probe_place(f.m, 0x61, -8, true), FarPtr(0x3000, 0xFFFC));
  f.m.set_vector(0x62, FarPtr(0x3000, 0x8000));
  EXPECT_EQ(probe_place(f.m, 0x62, 0x7FFF, true), FarPtr(0x3000, 0xFFFF));
  f.put(FarPtr(0x3000, 0xFFFF), "Pv");  // the second byte wraps to 3000:0000
  EXPECT_EQ(f.m.mem.read8(FarPtr(0x3000, 0x0000)), 'v');
  EXPECT_EQ(probe_resident(f.m, 0x62, 0x7FFF, true, "Pv"), 0);

  // The top segment wraps at 1 MiB (A20 off): FFFF:0010 is linear 0.
  f.m.set_vector(0x63, FarPtr(0xFFFF, 0xFFF0));
  EXPECT_EQ(probe_place(f.m, 0x63, 0x20, true), FarPtr(0xFFFF, 0x0010));
  EXPECT_EQ(probe_place(f.m, 0x63, 0x20, true).linear(), Linear(0));
  EXPECT_NE(probe_resident(f.m, 0x63, 0x20, true, "nothing here"), 0);

  // The last vector of the table.
  f.m.set_vector(0xFF, FarPtr(0x3000, 0x0200));
  EXPECT_EQ(probe_place(f.m, 0xFF, 0, true), FarPtr(0x3000, 0x0200));
}

}  // namespace
}  // namespace tavik::test
