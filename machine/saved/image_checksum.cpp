// CRC-32C (Castagnoli), by the CPU's own instruction where it has one: a machine is checked
// on every load and summed on every save, so the table is the fallback only.
#include "machine/saved/image_checksum.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include <cstddef>
#include <cstring>

namespace tavik {

namespace {

struct CrcTable {
  uint32_t t[256];
};

constexpr CrcTable make_crc_table() {
  CrcTable c{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t v = i;
    for (int k = 0; k < 8; ++k) v = (v & 1) ? (v >> 1) ^ 0x82F63B78u : v >> 1;
    c.t[i] = v;
  }
  return c;
}
constexpr CrcTable kCrc = make_crc_table();

uint32_t crc_bytes(uint32_t crc, const uint8_t* p, size_t n) {
  while (n-- > 0) crc = (crc >> 8) ^ kCrc.t[(crc ^ *p++) & 0xFF];
  return crc;
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) uint32_t crc_words(uint32_t crc, const uint8_t* p, size_t n) {
  uint64_t c = crc;
  for (; n >= 8; n -= 8, p += 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    c = __builtin_ia32_crc32di(c, word);
  }
  return crc_bytes(static_cast<uint32_t>(c), p, n);
}

// One CPUID leaf, asked once: each CPUID is slow under a hypervisor, and the general
// feature probe asks many.
bool crc_instruction() {
  static const bool has = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_SSE4_2) != 0;
  }();
  return has;
}
#endif

}  // namespace

uint32_t machine_image_checksum(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  uint32_t crc = 0xFFFFFFFFu;
#if defined(__x86_64__)
  if (crc_instruction()) return crc_words(crc, p, bytes.size()) ^ 0xFFFFFFFFu;
#endif
  return crc_bytes(crc, p, bytes.size()) ^ 0xFFFFFFFFu;
}

}  // namespace tavik
