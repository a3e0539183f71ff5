// Song calls that several drivers answer alike: a song file the caller names, which the
// driver reads itself through DOS, a song in the caller's memory, copied during the call,
// and the start of a song taken by an earlier call. Each driver's own call table says
// which function reaches them.
#pragma once

#include <cstdint>
#include <string>

#include "residents/standin.h"

namespace tavik::song_calls {

// The longest file name a driver reads from the caller.
inline constexpr uint32_t kLongestName = 4096;

// The NUL-terminated name (or full path) of a song file at DS:DX.
inline std::string file_named_at_ds_dx(const StandinContext& c, const Regs& r) {
  return c.machine.mem.read_cstring(FarPtr(r.ds, r.dx), kLongestName);
}

// Loads the song file named at DS:DX and plays it; a name it cannot open changes nothing.
inline void play_file_named_at_ds_dx(StandinContext& c, Regs& r) {
  if (c.take_song_file(file_named_at_ds_dx(c, r))) c.playing();
}

// Copies the song at DS:SI, in the caller's memory, during the call and plays it.
inline void play_song_at_ds_si(StandinContext& c, Regs& r) {
  c.take_song_at(FarPtr(r.ds, r.si));
  c.playing();
}

// Copies the song at DS:SI, in the caller's memory, during the call; another call starts it.
inline void take_song_at_ds_si(StandinContext& c, Regs& r) {
  c.take_song_at(FarPtr(r.ds, r.si));
}

// Starts the song that an earlier call handed over.
inline void start_taken_song(StandinContext& c, Regs&) {
  c.playing();
}

}  // namespace tavik::song_calls
