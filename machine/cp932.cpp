#include "machine/cp932.h"

#include <iconv.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <stdexcept>

namespace tavik {

namespace {

// One conversion through iconv; nullopt when any byte does not convert.
std::optional<std::string> convert(const char* to, const char* from, std::string_view in) {
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  std::string buf(in);
  char* src = buf.data();
  size_t src_left = buf.size();
  char chunk[256];
  bool ok = true;
  for (;;) {
    char* dst = chunk;
    size_t dst_left = sizeof chunk;
    // A final call with no input flushes any pending shift state.
    const size_t r = src_left != 0 ? ::iconv(cd, &src, &src_left, &dst, &dst_left)
                                   : ::iconv(cd, nullptr, nullptr, &dst, &dst_left);
    out.append(chunk, sizeof chunk - dst_left);
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      ok = false;  // EILSEQ or EINVAL: a byte or a cut sequence that does not convert
      break;
    }
    if (src_left == 0 && src == nullptr) break;
    if (src_left == 0) src = nullptr;  // next round flushes, then ends
  }
  ::iconv_close(cd);
  if (!ok) return std::nullopt;
  return out;
}

bool is_lead_byte(uint8_t c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

}  // namespace

std::optional<std::string> utf8_to_cp932(std::string_view utf8) {
  return convert("CP932", "UTF-8", utf8);
}

std::optional<std::string> cp932_to_utf8(std::string_view cp932) {
  return convert("UTF-8", "CP932", cp932);
}

std::string cp932_to_utf8_lossy(std::string_view cp932) {
  if (auto whole = cp932_to_utf8(cp932)) return *whole;
  // Character by character: a lead byte takes the next byte with it.
  std::string out;
  for (size_t i = 0; i < cp932.size();) {
    const size_t len = is_lead_byte(static_cast<uint8_t>(cp932[i])) && i + 1 < cp932.size() ? 2 : 1;
    if (auto one = cp932_to_utf8(cp932.substr(i, len))) {
      out += *one;
      i += len;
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
