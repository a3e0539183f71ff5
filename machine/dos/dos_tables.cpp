#include "machine/dos/dos_tables.h"

#include <array>
#include <span>
#include <string>

#include "machine/kernel/machine.h"

namespace tavik {

namespace {

// The list of lists (DOS 5), as offsets from the address INT 21h 52h returns.
struct ListOfListsLayout {
  static constexpr int kFirstMcb = -2;         // word: segment of the first control block
  static constexpr uint16_t kFirstDpb = 0x00;  // far pointer
  static constexpr uint16_t kFirstSft = 0x04;  // far pointer
  static constexpr uint16_t kClockDevice = 0x08;
  static constexpr uint16_t kConDevice = 0x0C;
  static constexpr uint16_t kMaxSector = 0x10;   // word
  static constexpr uint16_t kDiskBuffer = 0x12;  // far pointer
  static constexpr uint16_t kCds = 0x16;         // far pointer
  static constexpr uint16_t kFcbTable = 0x1A;    // far pointer
  static constexpr uint16_t kBlockDevices = 0x20;
  static constexpr uint16_t kLastDrive = 0x21;
  static constexpr uint16_t kNulDevice = 0x22;  // an 18-byte device header
};

// A System File Table: a header, then entries of 3Bh bytes (DOS 4 and later).
struct SftLayout {
  static constexpr uint16_t kNext = 0x00;   // far pointer, FFFF:FFFF for the last table
  static constexpr uint16_t kCount = 0x04;  // entries in this table
  static constexpr uint16_t kEntries = 0x06;
  static constexpr uint16_t kEntryBytes = 0x3B;
  // Within an entry:
  static constexpr uint16_t kHandles = 0x00;  // handles that refer to it
  static constexpr uint16_t kOpenMode = 0x02;
  static constexpr uint16_t kAttribute = 0x04;
  static constexpr uint16_t kDeviceInfo = 0x05;  // bit 7: a device; else the drive
  static constexpr uint16_t kSize = 0x11;        // dword
  static constexpr uint16_t kPosition = 0x15;    // dword
  static constexpr uint16_t kName = 0x20;        // 11 bytes, blank-padded 8.3
  static constexpr uint16_t kOwner = 0x31;       // PSP of its owner
};
constexpr uint16_t kSftEntries = 5;

constexpr uint16_t kCharDevice = 0x80D3;  // CON: a device, the standard input and output
constexpr uint16_t kDriveC = 0x0002;

class Writer {
 public:
  Writer(Machine& m, FarPtr base) : m_(m), base_(base) {}
  void u8(uint16_t at, uint8_t v) { bytes(at, std::array<uint8_t, 1>{v}); }
  void u16(uint16_t at, uint16_t v) {
    bytes(at, std::array<uint8_t, 2>{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
  }
  void u32(uint16_t at, uint32_t v) {
    u16(at, static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(at + 2), static_cast<uint16_t>(v >> 16));
  }
  void far(uint16_t at, FarPtr p) {
    u16(at, p.off);
    u16(static_cast<uint16_t>(at + 2), p.seg);
  }
  void text(uint16_t at, std::string_view s) {
    bytes(at, std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
  }
  void bytes(uint16_t at, std::span<const uint8_t> b) {
    m_.mem.write_block_untracked(base_ + at, b);
  }

 private:
  Machine& m_;
  FarPtr base_;
};

constexpr FarPtr kNone{0xFFFF, 0xFFFF};

FarPtr sft_entry(int n) {
  return kFirstSft + static_cast<uint16_t>(SftLayout::kEntries + n * SftLayout::kEntryBytes);
}

void device_entry(Machine& m, int n, std::string_view name, uint16_t handles) {
  Writer e(m, sft_entry(n));
  e.u16(SftLayout::kHandles, handles);
  e.u16(SftLayout::kOpenMode, 0x0002);
  e.u16(SftLayout::kDeviceInfo, kCharDevice);
  e.text(SftLayout::kName, name);
}

}  // namespace

void boot_dos_tables(Machine& m) {
  Writer lol(m, kListOfLists);
  // Offsets wrap in the segment: -2 is the word just before the list.
  lol.u16(static_cast<uint16_t>(ListOfListsLayout::kFirstMcb), kArenaFirstMcb);
  lol.far(ListOfListsLayout::kFirstDpb, kNone);
  lol.far(ListOfListsLayout::kFirstSft, kFirstSft);
  const FarPtr nul = kListOfLists + ListOfListsLayout::kNulDevice;
  lol.far(ListOfListsLayout::kClockDevice, nul);
  lol.far(ListOfListsLayout::kConDevice, nul);
  lol.u16(ListOfListsLayout::kMaxSector, 512);
  lol.far(ListOfListsLayout::kDiskBuffer, kNone);
  lol.far(ListOfListsLayout::kCds, kNone);
  lol.far(ListOfListsLayout::kFcbTable, kNone);
  lol.u8(ListOfListsLayout::kBlockDevices, 1);
  lol.u8(ListOfListsLayout::kLastDrive, 5);
  // The NUL device: the end of the chain, character device, its name.
  Writer dev(m, nul);
  dev.far(0, kNone);
  dev.u16(4, 0x8004);
  dev.text(10, "NUL     ");

  Writer sft(m, kFirstSft);
  sft.far(SftLayout::kNext, kNone);
  sft.u16(SftLayout::kCount, kSftEntries);
  device_entry(m, 0, "CON        ", 3);
  device_entry(m, 1, "AUX        ", 1);
  device_entry(m, 2, "PRN        ", 1);
  Writer(m, kInDosFlag).u8(0, 0);
}

void note_loaded_file(Machine& m, std::string_view name_8_3, uint32_t size, uint16_t psp) {
  Writer e(m, sft_entry(kProgramSftEntry));
  // DOS's loader has opened, read and closed the file: no handle refers to it any more.
  e.u16(SftLayout::kHandles, 0);
  e.u16(SftLayout::kOpenMode, 0x0000);
  e.u8(SftLayout::kAttribute, 0x20);
  e.u16(SftLayout::kDeviceInfo, kDriveC);
  e.u32(SftLayout::kSize, size);
  e.u32(SftLayout::kPosition, size);
  std::string name(name_8_3.substr(0, 11));
  name.resize(11, ' ');
  e.text(SftLayout::kName, name);
  e.u16(SftLayout::kOwner, psp);
}

}  // namespace tavik
