#include "player/core/file_reads.h"

#include <algorithm>
#include <limits>

#include "machine/kernel/machine.h"
#include "player/core/allocation.h"

namespace tavik {

namespace {

// A peek reads its byte into the last byte of the program's default transfer area (its
// PSP at 80h..FFh) and puts the old byte back, so nothing of the program is disturbed.
constexpr uint16_t kPeekScratch = 0x00FF;

// A record read moves at most this much at once; longer records are read in pieces.
constexpr uint32_t kRecordPiece = 0x8000;

// Seeks to pos from the start; false when the handle is closed or the place cannot be
// reached (positions past 2 GB are beyond any file DOS can hold).
bool seek_to(Player& p, int handle, uint32_t pos) {
  if (handle < 0 || handle > std::numeric_limits<uint16_t>::max()) return false;
  if (pos > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return false;
  return p.machine()
      .dos.seek(static_cast<uint16_t>(handle), static_cast<int32_t>(pos), 0)
      .has_value();
}

}  // namespace

int peek_file_byte(Player& p, int handle, uint32_t pos) {
  if (!seek_to(p, handle, pos)) return kNoByte;
  Memory& mem = p.machine().mem;
  const FarPtr scratch(p.program.psp, kPeekScratch);
  const uint8_t kept = mem.read8(scratch);
  DosError error = DosError::kNone;
  const uint16_t got = p.machine().dos.read(static_cast<uint16_t>(handle), scratch, 1, &error);
  const uint8_t value = mem.read8(scratch);
  const uint8_t restore[] = {kept};
  mem.write_block_untracked(scratch, restore);
  if (got != 1 || error != DosError::kNone) return kNoByte;
  return value;
}

uint16_t read_file_at_counted(Player& p, int handle, uint32_t pos, uint32_t length, FarPtr dst) {
  if (!seek_to(p, handle, pos)) return 0;
  // One DOS read moves at most 65,535 bytes: only the low 16 bits of the length count.
  return p.machine().dos.read(static_cast<uint16_t>(handle), dst,
                              static_cast<uint16_t>(length & 0xFFFF));
}

void read_file_at(Player& p, int handle, uint32_t pos, uint32_t length, FarPtr dst) {
  read_file_at_counted(p, handle, pos, length, dst);
}

bool file_bytes_are(Player& p, uint32_t pos, std::span<const uint8_t> expected) {
  for (uint8_t b : expected)
    if (peek_file_byte(p, p.st.file_handle, pos++) != b) return false;
  return true;
}

bool file_bytes_are(Player& p, uint32_t pos, std::initializer_list<uint8_t> expected) {
  return file_bytes_are(p, pos, std::span<const uint8_t>(expected.begin(), expected.size()));
}

std::vector<uint8_t> read_file_record(Player& p, uint32_t pos, uint32_t length) {
  std::vector<uint8_t> out;
  if (length == 0) return out;
  out.reserve(length);
  const FarPtr block = far_alloc_or_die(p, std::min(length, kRecordPiece));
  while (out.size() < length) {
    const uint32_t piece =
        std::min<uint32_t>(length - static_cast<uint32_t>(out.size()), kRecordPiece);
    const uint16_t got = read_file_at_counted(
        p, p.st.file_handle, pos + static_cast<uint32_t>(out.size()), piece, block);
    std::vector<uint8_t> bytes = p.machine().mem.read_vector(block, std::min<uint32_t>(got, piece));
    bytes.resize(piece, 0);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  far_release(p, block);
  return out;
}

void close_song_file(Player& p) {
  if (p.st.file_handle < 0) return;
  p.machine().dos.close(static_cast<uint16_t>(p.st.file_handle));
  p.st.file_handle = -1;
}

}  // namespace tavik
