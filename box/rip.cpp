#include "box/rip.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <ostream>

#include "box/list.h"
#include "machine/readable_text.h"

namespace tavik {

namespace {

namespace fs = std::filesystem;

// The player's exit codes for data that is not a song to play: not supported (1), the
// data part of an archive whose index must be given instead (7), sound effects (8), an
// entry of no known kind (99).
bool not_a_song(int code) {
  return code == 1 || code == 7 || code == 8 || code == 99;
}

bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// A name taken from game data, made a plain file name: no directory separators, no
// control bytes, not "." or "..".
std::string plain_file_name(std::string_view utf8) {
  std::string out;
  for (char c : utf8) {
    const auto u = static_cast<unsigned char>(c);
    out.push_back(u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':' ? '_' : c);
  }
  const size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  out = out.substr(first, out.find_last_not_of(' ') - first + 1);
  if (out == "." || out == "..") return "";
  return out;
}

// At most `bytes` bytes of UTF-8, cut before a character rather than inside one.
std::string cut_utf8(std::string s, size_t bytes) {
  if (s.size() <= bytes) return s;
  size_t n = bytes;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  s.resize(n);
  return s;
}

std::string padded_number(uint16_t n, uint16_t highest) {
  std::string digits = std::to_string(n);
  const size_t width = std::to_string(highest).size();
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

// Names stay well below the 255 bytes a file name may have, suffixes included.
constexpr size_t kStemBytes = 200;

bool write_file(const fs::path& path, const std::vector<uint8_t>& bytes, std::string& error) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (f)
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (f) f.close();
  if (!f) {
    error = "cannot write " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

std::string parse_rip_args(const std::vector<std::string>& args, std::vector<RipRequest>& out) {
  for (const std::string& a : args) {
    if (all_digits(a)) {
      unsigned value = 0;
      const auto [end, ec] = std::from_chars(a.data(), a.data() + a.size(), value);
      if (ec != std::errc() || end != a.data() + a.size() || value > 0xFFFF)
        return "song number " + a + " is too large (at most 65535)";
      if (out.empty() || out.back().from_directory)
        return "song number " + a + " must follow the file it is for";
      out.back().numbers.push_back(static_cast<uint16_t>(value));
      continue;
    }
    std::error_code ec;
    if (fs::is_directory(a, ec)) {
      for (const fs::path& p : expand_files({a}))
        out.push_back(RipRequest{.file = p, .from_directory = true});
      continue;
    }
    out.push_back(RipRequest{.file = a});
  }
  return "";
}

std::string rip_file_name(const FileSurvey& f, const SongSurvey& s, std::set<std::string>& taken) {
  std::string stem, own_extension;
  if (s.entry) {
    const std::string entry = plain_file_name(readable_line(*s.entry));
    const size_t dot = entry.rfind('.');
    if (dot != std::string::npos && dot > 0) {
      stem = entry.substr(0, dot);
      own_extension = entry.substr(dot);
    } else {
      stem = entry;
    }
  }
  const bool numbered = stem.empty() && s.number != 0;
  if (stem.empty()) stem = plain_file_name(f.path.stem().string());
  if (stem.empty()) stem = "song";
  stem = cut_utf8(stem, kStemBytes);
  const std::string number = padded_number(s.number, std::max(s.number, f.range.high));
  if (numbered) stem += "_" + number;

  const std::string extension = !s.extension.empty()     ? s.extension
                                : !own_extension.empty() ? cut_utf8(own_extension, 16)
                                                         : ".bin";
  std::string name = stem + extension;
  if (taken.count(name) != 0 && s.number != 0 && !numbered) name = stem + "_" + number + extension;
  for (int k = 2; taken.count(name) != 0; ++k) name = stem + "_" + std::to_string(k) + extension;
  taken.insert(name);
  return name;
}

int rip_command(const std::vector<std::string>& args, const std::string& out_dir, std::ostream& out,
                std::ostream& err) {
  std::vector<RipRequest> requests;
  if (std::string usage = parse_rip_args(args, requests); !usage.empty()) {
    err << "tavikbox: " << usage << "\n";
    return 2;
  }
  const fs::path dir = out_dir.empty() ? fs::path(".") : fs::path(out_dir);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir, ec)) {
    err << "tavikbox: cannot make the output directory " << dir.string() << "\n";
    return 1;
  }
  // The surveys change the current directory; the output stays where it was asked for.
  const fs::path target = fs::absolute(dir, ec);

  std::set<std::string> taken;
  std::vector<std::string> failures;
  size_t ripped = 0, skipped = 0;
  auto fail = [&](const std::string& label, const std::string& why) {
    out << label << ": failed: " << why << "\n";
    failures.push_back(label + ": " + why);
  };

  for (const RipRequest& req : requests) {
    SurveyOptions options;
    options.numbers = req.numbers;
    const FileSurvey f = survey_file(req.file, options);
    const std::string file_label = f.path.string();
    if (!f.error.empty()) {
      fail(file_label, f.error);
      continue;
    }
    if (f.row == 0) {
      const std::string why =
          f.probe_message.empty() ? "not a music file the player knows" : f.probe_message;
      if (req.from_directory) {
        out << file_label << ": skipped: " << why << "\n" << std::flush;
        ++skipped;
      } else {
        fail(file_label, why);
      }
      continue;
    }
    // Songs that are no music (effects, an archive's data part, entries of no known
    // kind) are passed over when they were not asked for by number.
    const bool may_skip = req.numbers.empty() && (req.from_directory || f.archive);
    for (const SongSurvey& s : f.songs) {
      const std::string label = song_label(f, s);
      if (!s.played) {
        const std::string why = s.message.empty() ? s.probe_message : s.message;
        const int code = s.code >= 0 ? s.code : s.probe_code;
        if (may_skip && not_a_song(code)) {
          out << label << ": skipped: " << why << "\n" << std::flush;
          ++skipped;
        } else {
          fail(label, why);
        }
        continue;
      }
      if (s.no_data && may_skip) {
        out << label << ": skipped: the player sent " << readable_line(s.driver) << " no data\n"
            << std::flush;
        ++skipped;
        continue;
      }
      const std::string name = rip_file_name(f, s, taken);
      std::string error;
      if (!write_file(target / name, s.bytes, error)) {
        fail(label, error);
        continue;
      }
      ++ripped;
      out << label << ": " << readable_line(s.driver) << " -> " << (dir / name).string() << " ("
          << s.bytes.size() << " bytes" << (s.cut ? ", cut at the driver's buffer" : "") << ")\n";
      for (const std::string& t : s.titles) out << "    " << t << "\n";
      if (!s.samples.empty()) out << "    samples: " << samples_text(s) << "\n";
      out << std::flush;
    }
  }

  out << "ripped " << ripped << (ripped == 1 ? " song" : " songs") << " into " << dir.string();
  if (!failures.empty()) out << ", " << failures.size() << " failed";
  if (skipped != 0) out << ", " << skipped << " skipped";
  out << "\n";
  if (!failures.empty()) {
    out << "failed:\n";
    for (const std::string& f : failures) out << "  " << f << "\n";
  }
  return failures.empty() ? 0 : 1;
}

}  // namespace tavik
