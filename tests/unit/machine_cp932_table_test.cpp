// The conversion tables against the system's own CP932 converter, over every byte, every
// pair of bytes and every code point.
#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>

#include "machine/text/cp932.h"

namespace tavik::test {
namespace {

// Feeds the same bytes to the tables and to iconv and compares the results as optionals, so a
// refusal has to match a refusal. The wrapper owns its descriptor, and ok() must be checked before
// the first conversion. utf8_of makes the input for the code point sweep; malformed UTF-8 is held
// against fixed expectations, without iconv.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  std::optional<std::string> operator()(const std::string& in) {
    // Null buffers put the descriptor back in its initial state, so an earlier refused input
    // cannot affect this one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string buf = in;
    char* src = buf.data();
    size_t src_left = buf.size();
    char out[64];
    char* dst = out;
    size_t dst_left = sizeof out;
    // Invalid and cut-off input both end here, as would output beyond 64 bytes; the inputs are at
    // most four bytes long.
    if (iconv(cd_, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1))
      return std::nullopt;
    return std::string(out, sizeof out - dst_left);
  }

 private:
  iconv_t cd_;
};

// Expects a code point up to 0x10FFFF and does not reject surrogates. 0x3042 takes the three-byte
// branch and gives E3 81 82.
std::string utf8_of(uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | cp >> 6);
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | cp >> 12);
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | cp >> 18);
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

TEST(Cp932Table, ReadsEveryByteAndPairAsTheSystemConverterDoes) {
  Iconv system("UTF-8", "CP932");
  if (!system.ok()) GTEST_SKIP() << "no CP932 converter on this system";
  for (int a = 0; a < 256; ++a) {
    const std::string one(1, static_cast<char>(a));
    ASSERT_EQ(cp932_to_utf8(one), system(one)) << std::hex << a;
    for (int b = 0; b < 256; ++b) {
      const std::string two{static_cast<char>(a), static_cast<char>(b)};
      ASSERT_EQ(cp932_to_utf8(two), system(two)) << std::hex << a << " " << b;
    }
  }
}

TEST(Cp932Table, WritesEveryCodePointAsTheSystemConverterDoes) {
  Iconv system("CP932", "UTF-8");
  if (!system.ok()) GTEST_SKIP() << "no CP932 converter on this system";
  for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // Surrogates have no valid UTF-8 form, so there is nothing to compare.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    // The system converter drops the language tags; a name that silently loses
    // characters could open some other file, so they have no Shift-JIS form here.
    if (cp >= 0xE0000 && cp <= 0xE007F) {
      EXPECT_EQ(utf8_to_cp932(utf8_of(cp)), std::nullopt);
      continue;
    }
    ASSERT_EQ(utf8_to_cp932(utf8_of(cp)), system(utf8_of(cp))) << std::hex << cp;
  }
}

TEST(Cp932Table, RefusesWhatIsNotUtf8) {
  // Stray continuation byte, overlong forms, a surrogate, values past U+10FFFF, cut-off sequences
  // and an impossible byte.
  for (const char* bad : {"\x80", "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xED\xA0\x80",
                          "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xE3\x81", "a\xE3", "\xFF"})
    EXPECT_EQ(utf8_to_cp932(bad), std::nullopt) << bad;
  // The explicit length keeps the NUL and what follows it.
  EXPECT_EQ(utf8_to_cp932(std::string("a\0b", 3)), std::string("a\0b", 3));
}

}  // namespace
}  // namespace tavik::test
