#include "machine/text/cp932.h"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>

namespace tavik {

namespace {

// The conversion is table-driven rather than through iconv: a run converts its arguments
// and its texts, and opening a converter costs more than the rest of a short run.

constexpr uint8_t kTrailFirst = 0x40;
constexpr uint8_t kTrailLast = 0xFC;
constexpr size_t kTrails = kTrailLast - kTrailFirst + 1;
constexpr size_t kLeads = 60;
// Half-width katakana: the single bytes A1h-DFh are U+FF61-U+FF9F.
constexpr uint8_t kKanaFirst = 0xA1, kKanaLast = 0xDF;
constexpr uint16_t kKanaBase = 0xFF61;

constexpr size_t lead_index(uint8_t lead) {
  return lead <= 0x9F ? lead - 0x81u : lead - 0xE0u + 31u;
}
constexpr uint8_t lead_at(size_t index) {
  return static_cast<uint8_t>(index < 31 ? 0x81 + index : 0xE0 + index - 31);
}

// The code point of each double-byte pair; 0 where it is none.
constexpr uint16_t kDouble[kLeads][kTrails] = {
#include "machine/text/cp932_table.inc"
};
static_assert(lead_index(0xFC) == kLeads - 1 && lead_at(kLeads - 1) == 0xFC);

// Characters that several pairs stand for are written with the pair that Windows writes:
// JIS X 0208 first, then the NEC row 13 (87h), then the IBM extensions (FAh-FCh), and
// the NEC-selected IBM extensions (EDh, EEh) last.
constexpr int preference(uint16_t code) {
  const uint8_t lead = static_cast<uint8_t>(code >> 8);
  if (lead == 0xED || lead == 0xEE) return 3;
  if (lead >= 0xFA) return 2;
  if (lead == 0x87) return 1;
  return 0;
}

// Code points that are written as a pair although no pair reads back as them.
struct OneWay {
  uint16_t code_point, cp932;
};
constexpr OneWay kOneWay[] = {
    {0x00A2, 0x8191}, {0x00A3, 0x8192}, {0x00A5, 0x005C}, {0x00AC, 0x81CA}, {0x2014, 0x815C},
    {0x2016, 0x8161}, {0x203E, 0x007E}, {0x2212, 0x817C}, {0x301C, 0x8160},
};

// CP932 for each BMP code point: a byte (below 100h), a pair, or 0 for none (U+0000 is 00h
// and handled before the table).
using EncodeTable = std::array<uint16_t, 0x10000>;
constexpr EncodeTable make_encode_table() {
  EncodeTable t{};
  for (uint16_t c = 1; c < 0x80; ++c) t[c] = c;
  for (uint16_t b = kKanaFirst; b <= kKanaLast; ++b) t[kKanaBase + (b - kKanaFirst)] = b;
  for (size_t l = 0; l < kLeads; ++l) {
    for (size_t i = 0; i < kTrails; ++i) {
      const uint16_t cp = kDouble[l][i];
      if (cp == 0) continue;
      const uint16_t code = static_cast<uint16_t>(lead_at(l) << 8 | (kTrailFirst + i));
      if (t[cp] == 0 || preference(code) < preference(t[cp])) t[cp] = code;
    }
  }
  for (const OneWay& w : kOneWay)
    if (t[w.code_point] == 0) t[w.code_point] = w.cp932;
  return t;
}
constexpr EncodeTable kEncode = make_encode_table();

// The next code point of strict UTF-8 (no overlong forms, surrogates or values beyond
// U+10FFFF); -1 when the bytes at `i` are not one.
int32_t next_utf8(std::string_view s, size_t& i) {
  const uint8_t c = static_cast<uint8_t>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  size_t len;
  int32_t cp;
  int32_t min;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return -1;
  }
  if (s.size() - i < len) return -1;
  for (size_t k = 1; k < len; ++k) {
    const uint8_t t = static_cast<uint8_t>(s[i + k]);
    if ((t & 0xC0) != 0x80) return -1;
    cp = cp << 6 | (t & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  i += len;
  return cp;
}

void put_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | cp >> 6));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | cp >> 12));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The code point of the CP932 character at `i` (one or two bytes), or -1.
int32_t next_cp932(std::string_view s, size_t& i) {
  const uint8_t c = static_cast<uint8_t>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  if (c >= kKanaFirst && c <= kKanaLast) {
    ++i;
    return kKanaBase + (c - kKanaFirst);
  }
  if (!is_cp932_lead(c) || i + 1 >= s.size()) return -1;
  const uint8_t t = static_cast<uint8_t>(s[i + 1]);
  if (t < kTrailFirst || t > kTrailLast) return -1;
  const uint16_t cp = kDouble[lead_index(c)][t - kTrailFirst];
  if (cp == 0) return -1;
  i += 2;
  return cp;
}

}  // namespace

bool is_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();)
    if (next_utf8(bytes, i) < 0) return false;
  return true;
}

std::optional<std::string> utf8_to_cp932(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const int32_t cp = next_utf8(utf8, i);
    if (cp < 0 || cp > 0xFFFF) return std::nullopt;
    if (cp == 0) {
      out.push_back('\0');
      continue;
    }
    const uint16_t code = kEncode[static_cast<size_t>(cp)];
    if (code == 0) return std::nullopt;
    if (code > 0xFF) out.push_back(static_cast<char>(code >> 8));
    out.push_back(static_cast<char>(code & 0xFF));
  }
  return out;
}

std::optional<std::string> cp932_to_utf8(std::string_view cp932) {
  std::string out;
  out.reserve(cp932.size() * 3 / 2);
  for (size_t i = 0; i < cp932.size();) {
    const int32_t cp = next_cp932(cp932, i);
    if (cp < 0) return std::nullopt;
    put_utf8(out, static_cast<uint32_t>(cp));
  }
  return out;
}

std::string cp932_to_utf8_lossy(std::string_view cp932) {
  std::string out;
  out.reserve(cp932.size() * 3 / 2);
  for (size_t i = 0; i < cp932.size();) {
    const int32_t cp = next_cp932(cp932, i);
    if (cp >= 0) {
      put_utf8(out, static_cast<uint32_t>(cp));
    } else {
      out += "\xEF\xBF\xBD";  // U+FFFD
      i += 1;                 // a bad lead byte must not swallow a good character after it
    }
  }
  return out;
}

std::string_view sjis(std::string_view utf8_literal) {
  static std::mutex lock;
  static std::map<std::string, std::string, std::less<>> cache;
  std::lock_guard<std::mutex> guard(lock);
  auto it = cache.find(utf8_literal);
  if (it == cache.end()) {
    std::optional<std::string> converted = utf8_to_cp932(utf8_literal);
    if (!converted)
      throw std::logic_error("text has no Shift-JIS form: " + std::string(utf8_literal));
    it = cache.emplace(std::string(utf8_literal), std::move(*converted)).first;
  }
  return it->second;
}

std::string_view sjis(std::u8string_view utf8_literal) {
  return sjis(
      std::string_view(reinterpret_cast<const char*>(utf8_literal.data()), utf8_literal.size()));
}

}  // namespace tavik
