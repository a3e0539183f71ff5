#include "player/front/entry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/catalogue.h"
#include "common/gateway.h"
#include "machine/kernel/machine.h"
#include "player/bufclient/buffer_client.h"
#include "player/core/messages.h"
#include "player/core/player_state.h"
#include "player/front/number.h"
#include "player/handlers/chain.h"
#include "player/handlers/common_steps.h"
#include "player/handlers/fplay.h"

namespace tavik {

namespace {

[[noreturn]] void option_stop(Player& p) {
  stop_all_drivers(p.drv);
  p.exit(0);
}

[[noreturn]] void option_fade(Player& p) {
  fade_all_drivers_no_exit(p.drv);
  p.exit(0);
}

struct OptionRow {
  std::string_view name;   // compared with the whole (lower-cased) first argument
  void (*run)(Player& p);  // ends the program
};

constexpr OptionRow kOptions[] = {
    {"/s", option_stop},
    {"/f", option_fade},
    {"/bfclr", option_bfclr},
};

// A first argument without a "." whose value is 0..255 selects a song of the resident
// FPLAY driver; with FPLAY absent it is a file name like any other.
void play_fplay_number(Player& p, const std::string& arg) {
  const int16_t value = parse_number16(arg);
  if (value < 0 || value > 255) return;
  if (arg.find('.') != std::string::npos) return;
  const DriverEntry& fplay = catalogue_entry(kFplayEntry);
  if (!entry_resident(p.machine(), fplay)) return;

  say(p, Msg::kFplayNumber);
  const std::string name(fplay.display_name);
  say(p, Msg::kDriverResident, name.c_str());
  print_empty_line(p);
  say(p, Msg::kFplaySong, static_cast<int>(value));
  stop_all_drivers(p.drv);
  call_driver(p.drv, kFplayInt, kFplayPlay, static_cast<uint8_t>(value));
  p.exit(0);
}

// The existence test and the open. A name that exists but cannot be opened (a directory)
// is reported as not found rather than left to the handlers as a failed handle.
void open_song_file(Player& p) {
  const std::optional<uint16_t> handle = open_named_file(p, p.st.file_name);
  if (!handle) fail(p, Msg::kFileNotFound, p.st.file_name.c_str());
  p.st.file_handle = *handle;
  p.st.data_length = p.machine().dos.file_length(*handle).value_or(0);
}

// The archive entry the run ended on: the name a handler put in entry_name, or in place of
// the file name, or into selected_name.
std::optional<std::string> entry_of(const Player& p) {
  const std::string entry = p.st.entry_name.str();
  const std::string& file = p.st.file_name.text();
  const std::string selected = p.st.selected_name.str();
  if (!entry.empty() && entry != kNoName) return entry;
  if (!file.empty() && file != p.report.argument) return file;
  if (!selected.empty() && selected != kNoName && selected != file) return selected;
  return std::nullopt;
}

}  // namespace

int run_tavik(Machine& m, std::vector<std::string> args, PlayerReport& report,
              std::string* console) {
  return run_program(
      m, "TAVIK", std::move(args),
      [&report](Program& program) {
        Player p(program);
        try {
          run_player(p);
        } catch (...) {
          p.report.entry = entry_of(p);
          report = std::move(p.report);
          throw;
        }
      },
      console);
}

void lower_case_in_place(std::string& arg) {
  for (size_t i = 0; i < arg.size(); ++i) {
    // Only the one byte before counts: a byte after 81h..EFh (a Shift-JIS lead byte, or
    // anything else in that range) stays as it is.
    if (i > 0) {
      const auto before = static_cast<uint8_t>(arg[i - 1]);
      if (before >= 0x81 && before <= 0xEF) continue;
    }
    if (arg[i] >= 'A' && arg[i] <= 'Z') arg[i] = static_cast<char>(arg[i] - 'A' + 'a');
  }
}

void tavik_main(Program& program) {
  Player p(program);
  run_player(p);
}

void run_player(Player& p) {
  Program& program = p.program;
  print_raw(p, banner_text());

  std::vector<std::string>& args = program.args;
  if (args.size() < 2 || args[1].starts_with("/?")) {
    print_raw(p, help_text());
    p.exit(0);
  }

  for (std::string& a : args) lower_case_in_place(a);
  const std::string& first = args[1];
  p.st.file_name = FileName::users_argument(first);
  p.report.argument = first;
  if (args.size() > 2) p.st.song_number = static_cast<uint16_t>(parse_number16(args[2]));

  for (const OptionRow& o : kOptions)
    if (first == o.name) o.run(p);

  p.st.data_offset = 0;
  play_fplay_number(p, first);
  open_song_file(p);

  walk_chain(p);

  // No row took the file: the name is the first argument, or the entry an archive
  // handler put in its place.
  say(p, Msg::kNotSupported, p.st.file_name.c_str());
  close_song_file(p);
  p.exit(1);
}

}  // namespace tavik
