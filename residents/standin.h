// Stand-in resident drivers. Each stand-in is one row of data (a StandinDef) in a file of
// its own, stating from what the real driver does where its marks stand and which calls
// it answers. `tavikbox load` makes one resident: it gets a memory block of its own (a
// PSP-like header at offset 0, its marks and entry point above 0100h), a song buffer
// block when it has one, and its vectors pointed at its entry, which is a native routine.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "machine/kernel/machine.h"
#include "machine/kernel/resident_record.h"
#include "machine/memory/regs.h"

namespace tavik {

// The routine kind under which every stand-in's entry is registered; the instance is the
// stand-in's own segment.
inline constexpr std::string_view kStandinRoutine = "standin";

// Default and largest song buffer, in bytes (4095 paragraphs).
inline constexpr uint32_t kDefaultBufferBytes = 65520;

struct StandinOption {
  std::string_view name;   // without the leading "--", e.g. "buffer"
  std::string_view value;  // placeholder shown in help ("BYTES"); empty for a flag
  std::string_view help;
};

struct StandinContext;

// --- the call table ---------------------------------------------------------------------
// A stand-in answers calls from a small table: a row matches when (value & mask) == key,
// where value is the call's function register(s) as the stand-in forms it (usually AX).
// Rows are read top to bottom; the first match answers; no match does nothing.
struct StandinCall {
  uint32_t key = 0;
  uint32_t mask = 0;
  void (*fn)(StandinContext& c, Regs& r) = nullptr;
};
constexpr StandinCall on_ah(uint8_t ah, void (*fn)(StandinContext&, Regs&)) {
  return {uint32_t{ah} << 8, 0xFF00, fn};
}
constexpr StandinCall on_ax(uint16_t ax, void (*fn)(StandinContext&, Regs&)) {
  return {ax, 0xFFFF, fn};
}

struct StandinDef {
  std::string_view name;             // "pmd"
  std::string_view description;      // one line for `tavikbox load --help`
  std::span<const uint8_t> vectors;  // the vectors it takes (by default; see vectors_for)
  uint16_t entry_offset = 0x0200;    // its interrupt entry in its own segment
  bool has_buffer = false;           // gets a song buffer block of --buffer bytes
  // Options besides --buffer, which every stand-in with a buffer takes.
  std::span<const StandinOption> options;
  // Checks the options; returns an English error line, or empty.
  std::string (*check_options)(const std::map<std::string, std::string>& options) = nullptr;
  // The vectors to take for these options, when they depend on them (bgmdrv --vector).
  std::vector<uint8_t> (*vectors_for)(const ResidentRecord& rec) = nullptr;
  // Writes its marks into its own block (and anything else it keeps there).
  void (*install)(StandinContext& c) = nullptr;
  // Answers an interrupt on `int_no`.
  void (*call)(StandinContext& c, uint8_t int_no, Regs& r) = nullptr;
  // Or, as most drivers are called: a table keyed by AX (on_ah / on_ax rows), the first
  // matching row answers and any other call does nothing.
  std::span<const StandinCall> calls;
  // At the end of every program run, while the run's writes are still known.
  void (*after_run)(StandinContext& c) = nullptr;
  // Size of its own block (header, marks, entry and whatever it keeps there).
  uint16_t own_bytes = 0x1000;
  // When set, decides from the options whether it gets a buffer (nax --own-buffer);
  // has_buffer then only says that --buffer is one of its options.
  bool (*wants_buffer)(const ResidentRecord& rec) = nullptr;
  // Where it plays a song from that the caller writes in place before the start call: by
  // default the start of its own buffer (none without one). A song written there after
  // its stop is what it holds, started or not (see hold_written_song).
  FarPtr (*song_area)(const StandinContext& c) = nullptr;
  // What else it keeps when it takes a song from its song area (the name it was told).
  void (*took_song)(StandinContext& c) = nullptr;
};

// What a stand-in works with during install or a call.
struct StandinContext {
  Machine& machine;
  ResidentRecord& rec;
  const StandinDef& def;

  FarPtr own(uint16_t offset) const { return FarPtr(rec.segment, offset); }
  FarPtr entry() const { return FarPtr(rec.segment, def.entry_offset); }
  FarPtr buffer() const { return FarPtr(rec.buffer_segment, 0); }
  std::string option(std::string_view name, std::string_view fallback = "") const;
  bool flag(std::string_view name) const;

  // Writes bytes (a mark) into its own block, untracked.
  void put(uint16_t offset, std::string_view bytes);
  // The same at a place relative to its entry point (negative: just before it).
  void put_at_entry(int offset, std::string_view bytes);
  // Its own name text at 0081h, in the command-tail area of its PSP: a count byte at
  // 0080h, the text, and a NUL.
  void put_name_text(std::string_view text);

  // --- what it records ------------------------------------------------------------------
  // Stop command: state "stopped" and, at its first stop of the run, the moment from which
  // written song bytes count.
  void stopped();
  void fading() { rec.state = ResidentState::kFading; }
  void playing() { rec.state = ResidentState::kPlaying; }
  // Each take_song_* replaces what it held (song, cut, and file, which only take_song_file
  // sets; a driver told a name separately sets rec.file after taking the song). A song
  // from outside its own buffer is also copied into that buffer, as the driver does. None
  // of them changes its state: the start call says playing().
  //
  // Takes the song that starts at `from` as it would play it: up to the last byte written
  // into that memory block since its stop command (its first of this run), or, where that
  // cannot be known (no stop in this run, or nothing written since), up
  // to the end of the block as its owner asked for it; at most its buffer size. It is cut
  // when it was longer than that, or when the write that reached the block's end went on
  // past it (a song larger than the block it was copied into).
  // `limit` caps it further where the driver knows a length.
  void take_song_at(FarPtr from, std::optional<uint32_t> limit = std::nullopt);
  // At the end of a run: a song written into its song area since its stop in this run
  // and never started is what it holds, in the state it is in. Returns whether it took
  // one.
  bool hold_written_song();
  // Its song area (null when it has none).
  FarPtr song_area() const;
  // Takes the song from memory with a known length (copied during the call).
  void take_song_bytes(FarPtr from, uint32_t length);
  // Reads a song named by a CP932 file name through DOS; false if it is not there.
  bool take_song_file(std::string_view name_cp932);
  uint32_t buffer_size() const { return rec.buffer_bytes; }
  // The most it can hold: its buffer size, or one segment when it has no buffer of its
  // own (it plays from the taviksp buffer or the caller's memory).
  uint32_t song_cap() const { return rec.buffer_bytes != 0 ? rec.buffer_bytes : 0x10000; }

 private:
  bool in_own_buffer(FarPtr p) const;
  void keep_song(std::vector<uint8_t> bytes, bool copy_into_buffer);
};

// Returns whether a row answered.
bool dispatch_call(std::span<const StandinCall> calls, uint32_t value, StandinContext& c, Regs& r);

// The two commands every driver answers.
void answer_stop(StandinContext& c, Regs& r);
void answer_fade(StandinContext& c, Regs& r);

// --- the catalogue and loading ------------------------------------------------------------
std::span<const StandinDef* const> standin_catalogue();
const StandinDef* find_standin(std::string_view name);
// Every option it takes: --buffer first when it has a buffer, then its own.
std::vector<StandinOption> standin_options(const StandinDef& def);

// Makes a stand-in resident; returns an English error line on failure, else empty.
std::string load_standin(Machine& m, const StandinDef& def,
                         const std::map<std::string, std::string>& options);
// Vectors restored (where they still point at it), memory freed.
std::string unload_standin(Machine& m, std::string_view name);

// Who a vector belongs to, for messages and the memory map: a stand-in's name, "taviksp",
// "DOS", or the program name of the memory block it points into.
std::string vector_owner(const Machine& m, uint8_t int_no);

// The native routine behind every stand-in's entry.
void standin_routine(Machine& m, uint16_t instance, uint8_t int_no, Regs& r);
void standin_end_of_run(Machine& m, uint16_t instance);

}  // namespace tavik
