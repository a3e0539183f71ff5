#include "box/song_tags.h"

#include <string>
#include <vector>

#include "box/rip_engine.h"

namespace tavik {

namespace {

namespace fs = std::filesystem;

void append_line(std::string& to, const std::string& line) {
  to += (to.empty() ? "" : "\n") + line;
}

}  // namespace

sound::SongTags song_tags(const PlayerReport& report, const fs::path& file, uint16_t number) {
  sound::SongTags tags;
  for (const TitleText& t : title_texts(report)) {
    std::string* field = t.label == "Title"      ? &tags.title
                         : t.label == "Composer" ? &tags.composer
                         : t.label == "Arranger" ? &tags.arranger
                                                 : &tags.comment;
    // A second title or composer line is one of the other lines.
    if (!field->empty() && field != &tags.comment) field = &tags.comment;
    append_line(*field, t.text);
  }
  // An archive's songs belong to the archive; a file that is one song to its game's folder.
  const fs::path absolute = fs::absolute(file);
  tags.album = number != 0 ? absolute.stem().string() : absolute.parent_path().filename().string();
  if (number != 0) tags.track = std::to_string(number);
  return tags;
}

}  // namespace tavik
