/*
 * Opens files by name for the handlers and copies song data to where a driver wants it. A name
 * passes the gate before DOS is asked about it, so a path found in game data ends the run
 * unopened. The copy uses up its handle, so a handler must test the song's bytes before it and
 * open any further file after it.
 */
#include "player/handlers/common_steps.h"

#include <optional>
#include <string>

#include "common/catalogue.h"
#include "machine/kernel/machine.h"
#include "player/bufclient/buffer_client.h"
#include "player/core/messages.h"

namespace tavik {

bool plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("\\/:") == std::string_view::npos;
}

// The result refers to the text inside `name`, so it is valid only while that FileName lives
// unchanged.
const std::string& openable_name(Player& p, const FileName& name) {
  if (!name.is_users_argument() && !plain_name(name.text()))
    fail(p, Msg::kNotSupported, name.c_str());
  return name.text();
}

std::optional<uint16_t> open_named_file(Player& p, const FileName& name) {
  const std::string& text = openable_name(p, name);
  Dos& dos = p.machine().dos;
  if (!dos.attributes(text)) return std::nullopt;
  const std::optional<uint16_t> handle = dos.open(text);
  if (handle)
    if (std::optional<std::string> path = dos.host_path(text)) p.report.opened.push_back(*path);
  return handle;
}

// A failed open leaves file_handle as it was, since it is overwritten only on success.
bool open_into_handle(Player& p, const FileName& name) {
  const std::optional<uint16_t> handle = open_named_file(p, name);
  if (!handle) return false;
  p.st.file_handle = *handle;
  return true;
}

void transfer_to_driver(Player& p, int handle, uint32_t pos, uint32_t length, FarPtr dst,
                        std::string_view name_cp932) {
  // Only a copy to the very start of the taviksp buffer is measured against it.
  if (buffer_service_present(p)) {
    const FarPtr buffer = buffer_address(p);
    if (dst.seg == buffer.seg && dst.off == buffer.off)
      require_buffer_size(p, static_cast<uint16_t>(length & 0xFFFF));
  }
  // The stop commands go out with the DS the service calls above left behind.
  stop_all_drivers(p.drv);
  const uint16_t got = read_file_at_counted(p, handle, pos, length, dst);
  if (handle >= 0) {
    // A negative handle has nothing to close. When the closed handle is the current one,
    // file_handle becomes -1, so no later step uses a number DOS may give to another file.
    p.machine().dos.close(static_cast<uint16_t>(handle));
    if (handle == p.st.file_handle) p.st.file_handle = -1;
  }
  // A view need not end in NUL, which c_str() below must supply.
  const std::string name(name_cp932);
  say(p, Msg::kTransferred, name.c_str(), static_cast<unsigned>(got));
  p.report.transfers.push_back({.name = name, .bytes = got});
}

SongToldByName copy_song_told_by_name(Player& p, int entry) {
  const std::string& name = openable_name(p, p.st.file_name);
  announce_and_probe(p, entry);

  SongToldByName song;
  song.name = p.program.place_text(name);
  if (song.name.is_null()) fail(p, Msg::kNoMemory);

  song.copy = far_alloc_or_die(p, p.st.data_length);
  print_empty_line(p);
  transfer_to_driver(p, p.st.file_handle, 0, p.st.data_length, song.copy, name);
  return song;
}

bool name_has(const Player& p, std::string_view text) {
  return p.st.file_name.contains(text);
}

}  // namespace tavik
