/*
 * Turns a snapshot of the playback into lines of text and paints them in place on a terminal.
 * screen_lines() composes the heading, status, meters and keys with their colours, and cuts each
 * line last, when its full text is known. Screen::draw() then moves the cursor up by the height of
 * the frame before and overwrites it. The two depend on each other: the cursor arithmetic holds
 * only while each line fills exactly one terminal row, which the cutting sees to.
 */
#include "box/listen_display.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tavik {

namespace {

constexpr int kMeterWidth = 12;
// Full scale, a level of 1, is 0 dB and fills the meter, so each of the 12 cells stands for 4 dB.
constexpr double kMeterRangeDb = 48;  // the quietest level a meter shows
constexpr const char* kReset = "\x1b[0m";
constexpr const char* kBold = "\x1b[1m";
constexpr const char* kDim = "\x1b[2m";
constexpr const char* kYellow = "\x1b[33m";

// The meters, as rows of labelled channels.
struct MeterCell {
  const char* label;
  const char* colour;
  // A plain function pointer; the table's lambdas capture nothing and so convert to it.
  float (*level)(const sound::ChannelLevels&);
};
constexpr const char* kFmColour = "\x1b[32m";
constexpr const char* kSsgColour = "\x1b[36m";
constexpr const char* kRhythmColour = "\x1b[33m";
constexpr const char* kAdpcmColour = "\x1b[35m";
const std::vector<std::vector<MeterCell>> kMeterRows = {
    {{"FM1", kFmColour, [](const sound::ChannelLevels& l) { return l.fm[0]; }},
     {"FM2", kFmColour, [](const sound::ChannelLevels& l) { return l.fm[1]; }},
     {"FM3", kFmColour, [](const sound::ChannelLevels& l) { return l.fm[2]; }}},
    {{"FM4", kFmColour, [](const sound::ChannelLevels& l) { return l.fm[3]; }},
     {"FM5", kFmColour, [](const sound::ChannelLevels& l) { return l.fm[4]; }},
     {"FM6", kFmColour, [](const sound::ChannelLevels& l) { return l.fm[5]; }}},
    {{"SSG1", kSsgColour, [](const sound::ChannelLevels& l) { return l.ssg[0]; }},
     {"SSG2", kSsgColour, [](const sound::ChannelLevels& l) { return l.ssg[1]; }},
     {"SSG3", kSsgColour, [](const sound::ChannelLevels& l) { return l.ssg[2]; }}},
    {{"RHY", kRhythmColour, [](const sound::ChannelLevels& l) { return l.rhythm; }},
     {"ADPCM", kAdpcmColour, [](const sound::ChannelLevels& l) { return l.adpcm; }}},
};

// Cells to fill for a linear level. A level of 0.1 is -20 dB, (48 - 20) / 48 = 0.583 of the range,
// and 0.583 * 12 rounds to 7 cells. Silence is handled first because it has no logarithm; levels
// above 1 are held at 12.
int meter_fill(float level) {
  if (level <= 0) return 0;
  const double db = 20 * std::log10(static_cast<double>(level));
  const double part = (db + kMeterRangeDb) / kMeterRangeDb;
  return std::clamp(static_cast<int>(std::lround(part * kMeterWidth)), 0, kMeterWidth);
}

// Empty text stays empty, so a meter with no filled cell adds no stray escapes.
std::string painted(const std::string& text, const char* colour, const ScreenStyle& style) {
  return style.colours && !text.empty() ? colour + text + kReset : text;
}

std::string meter_row(const std::vector<MeterCell>& cells, const sound::ChannelLevels& levels,
                      const ScreenStyle& style) {
  std::string row = " ";
  for (const MeterCell& c : cells) {
    std::string label = c.label;
    // Pads the label so that the bars line up from row to row. A cell is 1 + 6 + 12 = 19 columns,
    // which makes a row of three 58 wide with its leading space.
    label.resize(6, ' ');
    const int fill = meter_fill(c.level(levels));
    // The filled and the empty part are built apart because only the filled one is coloured.
    std::string on, off;
    for (int i = 0; i < kMeterWidth; ++i)
      (i < fill ? on : off) +=
          style.unicode ? (i < fill ? "\u2588" : "\u00b7") : (i < fill ? "#" : "-");
    row += " " + label + painted(on, c.colour, style) + off;
  }
  return row;
}

// Whether a code point takes two columns (the wide East Asian ranges).
bool wide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// The line cut to `columns` display columns: colour escapes take none, and a character is
// never split. A line cut inside a colour ends with a reset.
std::string fitted(const std::string& line, int columns, bool colours) {
  std::string out;
  int used = 0;
  bool cut = false;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == '\x1b') {
      // Copies the whole escape without counting it. The colour escapes used here end in 'm'; one
      // with no end takes the rest of the line.
      const size_t end = line.find('m', i);
      const size_t next = end == std::string::npos ? line.size() : end + 1;
      out.append(line, i, next - i);
      i = next;
      continue;
    }
    const unsigned char lead = static_cast<unsigned char>(line[i]);
    // The lead byte gives the length of the UTF-8 sequence, and the mask below keeps its payload
    // bits. For E3 81 82, n is 3 and the lead gives 3; two continuation bytes of six bits each
    // make it 0x3042, which is wide and takes two columns.
    const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? lead : lead & (0x7F >> n);
    for (size_t k = 1; k < n && i + k < line.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(line[i + k]) & 0x3F);
    const int width = wide(c) ? 2 : 1;
    // A wide character with only one column left ends the line one column short.
    if (used + width > columns) {
      cut = true;
      break;
    }
    used += width;
    out.append(line, i, n);
    i += n;
  }
  if (cut && colours && out.find('\x1b') != std::string::npos) out += kReset;
  return out;
}

}  // namespace

// Minutes are not carried into hours, so 3725 seconds give "62:05". Negative times show as "0:00".
std::string clock_text(double seconds) {
  // A length of whole seconds comes to a hair below them in samples.
  const long whole = std::max(0L, static_cast<long>(seconds + 1e-3));
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

// The number of lines varies with the titles and the note, so a frame may be shorter than the one
// before; draw() allows for that. In the fade after loop 2 of 2, the status says just "loop 3".
std::vector<std::string> screen_lines(const ScreenState& state, const ScreenStyle& style) {
  std::vector<std::string> lines;
  lines.push_back(painted(state.heading, kBold, style));
  for (const std::string& t : state.titles) lines.push_back("  " + t);
  std::string status = "  " + clock_text(state.elapsed) + " / " +
                       (state.length ? clock_text(*state.length) : "-:--");
  // The loops after the last one asked for are the fade's.
  if (state.loop)
    status += "   loop " + std::to_string(state.loop->at) +
              (state.loop->at <= state.loop->of ? " of " + std::to_string(state.loop->of) : "");
  switch (state.mode) {
    case ScreenState::Mode::kPlaying:
      status += "   playing";
      break;
    case ScreenState::Mode::kPaused:
      status += "   " + painted("paused", kYellow, style);
      break;
    case ScreenState::Mode::kFading:
      status += "   " + painted("fading out", kYellow, style);
      break;
  }
  if (!state.device.empty()) status += "   (" + state.device + ")";
  lines.push_back(status);
  for (const std::vector<MeterCell>& row : kMeterRows)
    lines.push_back(meter_row(row, state.levels, style));
  if (!state.note.empty()) lines.push_back(painted("  " + state.note, kYellow, style));
  lines.push_back(painted(std::string("  space pause  f fade out  n/p next/previous  ") +
                              (style.unicode ? "\u2190/\u2192" : "left/right") +
                              " seek 5 s  q quit",
                          kDim, style));
  // One column is left free so that a full line cannot wrap. A wrapped line would take two rows,
  // and draw() would then go back too few. The lower bound keeps a width of 0 from giving a
  // useless limit.
  for (std::string& l : lines) l = fitted(l, std::max(1, style.columns - 1), style.colours);
  return lines;
}

// Each line ends with a newline, so the cursor rests just below the frame, drawn_ rows under its
// first line. The first frame must skip the move, since terminals take a count of 0 as 1.
void Screen::draw(const std::vector<std::string>& lines) {
  std::string frame;
  // Back to the first line of the frame before, then each line anew.
  if (drawn_ > 0) frame += "\r\x1b[" + std::to_string(drawn_) + "A";
  for (const std::string& l : lines) frame += "\x1b[2K" + l + "\n";
  // Clears what a taller previous frame left below.
  frame += "\x1b[J";
  drawn_ = lines.size();
  for (size_t done = 0; done < frame.size();) {
    // A terminal may take only part of the frame, so the rest is sent again from where it stopped.
    // On an error the remainder is given up.
    const ssize_t n = ::write(STDOUT_FILENO, frame.data() + done, frame.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

}  // namespace tavik
