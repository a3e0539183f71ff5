// The 8259 pair: programming, priorities, the end-of-interrupt commands, edge triggering
// and the cascade, through the ports as a driver uses them.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "machine/devices/pic.h"

namespace tavik::test {
namespace {

constexpr uint16_t kMasterCmd = 0x00, kMasterData = 0x02, kSlaveCmd = 0x08, kSlaveData = 0x0A;
constexpr uint8_t kEoi = 0x20;
constexpr uint8_t kReadIrr = 0x0A, kReadIsr = 0x0B;

// The pair as the BIOS leaves it, with the given lines unmasked (IRQ 0-15).
PicPair unmasked(std::vector<int> irqs) {
  PicPair p;
  uint8_t master = 0x7F, slave = 0xFF;  // the cascade line is open at boot
  for (int irq : irqs) {
    if (irq < 8)
      master = static_cast<uint8_t>(master & ~(1 << irq));
    else
      slave = static_cast<uint8_t>(slave & ~(1 << (irq - 8)));
  }
  p.write(kMasterData, master);
  p.write(kSlaveData, slave);
  return p;
}

uint8_t isr(PicPair& p, uint16_t cmd) {
  p.write(cmd, kReadIsr);
  return p.read(cmd);
}

uint8_t irr(PicPair& p, uint16_t cmd) {
  p.write(cmd, kReadIrr);
  return p.read(cmd);
}

void pulse(PicPair& p, int irq) {
  p.set_irq(irq, true);
  p.set_irq(irq, false);
  p.set_irq(irq, true);
}

TEST(Pic, BootStateMasksAllButTheCascade) {
  PicPair p;
  EXPECT_EQ(p.read(kMasterData), 0x7F);
  EXPECT_EQ(p.read(kSlaveData), 0xFF);
  p.set_irq(0, true);
  p.set_irq(12, true);
  EXPECT_EQ(p.take_interrupt(), std::nullopt);
  EXPECT_EQ(irr(p, kMasterCmd), 0x01);  // latched, only masked
  EXPECT_EQ(irr(p, kSlaveCmd), 0x10);
}

TEST(Pic, EachIrqReachesItsVector) {
  struct Case {
    int irq;
    uint8_t vector, master_isr, slave_isr;
  };
  const Case cases[] = {
      {0, 0x08, 0x01, 0x00},  {1, 0x09, 0x02, 0x00},  {3, 0x0B, 0x08, 0x00},
      {6, 0x0E, 0x40, 0x00},  {8, 0x10, 0x80, 0x01},  {10, 0x12, 0x80, 0x04},
      {12, 0x14, 0x80, 0x10}, {13, 0x15, 0x80, 0x20}, {15, 0x17, 0x80, 0x80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.irq);
    PicPair p = unmasked({c.irq});
    p.set_irq(c.irq, true);
    EXPECT_EQ(p.take_interrupt(), c.vector);
    EXPECT_EQ(isr(p, kMasterCmd), c.master_isr);
    EXPECT_EQ(isr(p, kSlaveCmd), c.slave_isr);
    EXPECT_EQ(p.take_interrupt(), std::nullopt);  // taken once
  }
}

TEST(Pic, InServiceLevelBlocksItselfAndLowerUntilEoi) {
  PicPair p = unmasked({1, 3});
  p.set_irq(3, true);
  EXPECT_EQ(p.take_interrupt(), 0x0B);
  p.set_irq(1, true);  // higher priority: nests
  EXPECT_EQ(p.take_interrupt(), 0x09);
  EXPECT_EQ(isr(p, kMasterCmd), 0x0A);
  pulse(p, 3);  // lower than 1, and 3 itself is in service
  EXPECT_EQ(p.take_interrupt(), std::nullopt);
  p.write(kMasterCmd, kEoi);  // non-specific: ends the highest, IRQ1
  EXPECT_EQ(isr(p, kMasterCmd), 0x08);
  EXPECT_EQ(p.take_interrupt(), std::nullopt);  // IRQ3 still in service
  p.write(kMasterCmd, 0x63);                    // specific EOI for level 3
  EXPECT_EQ(p.take_interrupt(), 0x0B);
}

TEST(Pic, EdgeTriggeredRequests) {
  PicPair p = unmasked({0});
  p.set_irq(0, true);
  EXPECT_EQ(p.take_interrupt(), 0x08);
  p.write(kMasterCmd, kEoi);
  // The line stays high: no new edge, no new request.
  EXPECT_EQ(p.take_interrupt(), std::nullopt);
  p.set_irq(0, false);
  p.set_irq(0, true);
  EXPECT_EQ(p.take_interrupt(), 0x08);
  p.write(kMasterCmd, kEoi);
  // A request withdrawn before it is taken is not delivered.
  p.set_irq(0, false);
  p.set_irq(0, true);
  p.set_irq(0, false);
  EXPECT_EQ(p.take_interrupt(), std::nullopt);
  // A request that comes while its level is in service waits for the EOI.
  p.set_irq(0, true);
  EXPECT_EQ(p.take_interrupt(), 0x08);
  pulse(p, 0);
  EXPECT_EQ(p.take_interrupt(), std::nullopt);
  p.write(kMasterCmd, kEoi);
  EXPECT_EQ(p.take_interrupt(), 0x08);
}

TEST(Pic, MaskHoldsARequestBack) {
  PicPair p = unmasked({});
  p.set_irq(12, true);
  EXPECT_EQ(p.take_interrupt(), std::nullopt);
  p.write(kSlaveData, 0xEF);  // a driver unmasks slave level 4
  EXPECT_EQ(p.take_interrupt(), 0x14);
  // Masking the cascade on the master holds every slave line back.
  PicPair q = unmasked({12});
  q.write(kMasterData, 0xFF);
  q.set_irq(12, true);
  EXPECT_EQ(q.take_interrupt(), std::nullopt);
  q.write(kMasterData, 0x7F);
  EXPECT_EQ(q.take_interrupt(), 0x14);
}

TEST(Pic, SlaveEoiAndMasterEoiAsDriversSendThem) {
  PicPair p = unmasked({12});
  p.set_irq(12, true);
  EXPECT_EQ(p.take_interrupt(), 0x14);
  p.set_irq(12, false);
  p.write(kSlaveCmd, kEoi);
  EXPECT_EQ(isr(p, kSlaveCmd), 0x00);  // the driver checks the slave is idle ...
  EXPECT_EQ(isr(p, kMasterCmd), 0x80);
  p.write(kMasterCmd, kEoi);  // ... before ending the cascade level
  EXPECT_EQ(isr(p, kMasterCmd), 0x00);
  p.set_irq(12, true);
  EXPECT_EQ(p.take_interrupt(), 0x14);
}

TEST(Pic, FullyNestedMasterLetsAHigherSlaveRequestThrough) {
  // With the BIOS's special fully nested master, a higher slave line interrupts a slave
  // handler; a master programmed without it holds the request until its EOI.
  for (bool fully_nested : {true, false}) {
    SCOPED_TRACE(fully_nested);
    PicPair p = unmasked({9, 12});
    if (!fully_nested) {
      p.write(kMasterCmd, 0x11);
      for (uint8_t icw : {0x08, 0x80, 0x0D}) p.write(kMasterData, icw);
      p.write(kMasterData, 0x7F);
    }
    p.set_irq(12, true);
    EXPECT_EQ(p.take_interrupt(), 0x14);
    p.set_irq(9, true);
    if (fully_nested) {
      EXPECT_EQ(p.take_interrupt(), 0x11);
      EXPECT_EQ(isr(p, kSlaveCmd), 0x12);
    } else {
      EXPECT_EQ(p.take_interrupt(), std::nullopt);
      p.write(kMasterCmd, kEoi);
      EXPECT_EQ(p.take_interrupt(), 0x11);
    }
  }
}

TEST(Pic, RotationAndPriorityCommands) {
  // Rotate on non-specific EOI: the level just served becomes the lowest.
  PicPair p = unmasked({0, 1, 2});
  p.set_irq(0, true);
  EXPECT_EQ(p.take_interrupt(), 0x08);
  p.write(kMasterCmd, 0xA0);
  p.set_irq(0, false);
  p.set_irq(0, true);
  p.set_irq(2, true);
  EXPECT_EQ(p.take_interrupt(), 0x0A);  // order now 1 2 ... 7 0: 2 before 0
  p.write(kMasterCmd, 0xE2);            // rotate on specific EOI of 2: 2 lowest
  EXPECT_EQ(p.take_interrupt(), 0x08);  // order 3 ... 7 0 1 2
  p.write(kMasterCmd, kEoi);
  // Set priority: level 0 lowest, so 1 is highest again.
  p.write(kMasterCmd, 0xC0);
  p.set_irq(1, true);
  p.set_irq(2, false);
  p.set_irq(2, true);
  EXPECT_EQ(p.take_interrupt(), 0x09);
}

TEST(Pic, PollReadsAndAcknowledges) {
  PicPair p = unmasked({3, 5});
  p.write(kMasterCmd, 0x0C);
  EXPECT_EQ(p.read(kMasterCmd), 0x00);  // nothing pending
  p.set_irq(5, true);
  p.set_irq(3, true);
  p.write(kMasterCmd, 0x0C);
  EXPECT_EQ(p.read(kMasterCmd), 0x83);
  EXPECT_EQ(isr(p, kMasterCmd), 0x08);
  EXPECT_EQ(irr(p, kMasterCmd), 0x20);  // the read after the poll is an ordinary one
}

TEST(Pic, AutomaticEoiLeavesNothingInService) {
  PicPair p;
  p.write(kMasterCmd, 0x11);
  for (uint8_t icw : {0x08, 0x80, 0x1F}) p.write(kMasterData, icw);
  EXPECT_EQ(p.read(kMasterData), 0x00);  // initialisation clears the mask
  p.set_irq(2, true);
  EXPECT_EQ(p.take_interrupt(), 0x0A);
  EXPECT_EQ(isr(p, kMasterCmd), 0x00);
  pulse(p, 2);
  EXPECT_EQ(p.take_interrupt(), 0x0A);
}

TEST(Pic, SpecialMaskModeEnablesLowerLevels) {
  PicPair p = unmasked({1, 3});
  p.set_irq(1, true);
  EXPECT_EQ(p.take_interrupt(), 0x09);
  p.set_irq(3, true);
  EXPECT_EQ(p.take_interrupt(), std::nullopt);
  // The handler masks its own level and sets the special mask mode.
  p.write(kMasterData, 0x77);
  p.write(kMasterCmd, 0x68);
  EXPECT_EQ(p.take_interrupt(), 0x0B);
  p.write(kMasterCmd, 0x48);  // special mask off: IRQ1 in service blocks again
  p.write(kMasterData, 0x75);
  pulse(p, 3);
  p.write(kMasterCmd, 0x63);
  EXPECT_EQ(p.take_interrupt(), std::nullopt);
}

TEST(Pic, InitialisationProgramsTheVectorsAndResetsTheEdges) {
  PicPair p = unmasked({0});
  p.set_irq(0, true);  // high across the initialisation
  p.write(kMasterCmd, 0x11);
  for (uint8_t icw : {0x50, 0x80, 0x1D}) p.write(kMasterData, icw);
  EXPECT_EQ(p.take_interrupt(), std::nullopt);  // a line high before must rise again
  pulse(p, 0);
  EXPECT_EQ(p.take_interrupt(), 0x50);
  // A single chip without ICW3 or ICW4 takes its mask right after ICW2.
  PicPair q;
  q.write(kMasterCmd, 0x12);
  q.write(kMasterData, 0x20);
  q.write(kMasterData, 0xFE);
  EXPECT_EQ(q.read(kMasterData), 0xFE);
  q.set_irq(0, true);
  EXPECT_EQ(q.take_interrupt(), 0x20);
}

}  // namespace
}  // namespace tavik::test
