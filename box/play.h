// `tavikbox play FILE [N]`: plays a song on the user's saved machine in one command. It
// finds the song's driver as `list` does, makes resident whatever the song needs that is
// not resident yet (the driver's stand-in, the PCM sample driver, taviksp), says in one
// line what it loaded, and runs the player on FILE N in the song's directory (where the
// player looks for sample and tone files), ending with the player's exit code.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

namespace tavik {

struct PlayRequest {
  std::string file;
  std::optional<uint16_t> number;
  // Options that change how it plays go here (a later --render OUT among them).
};

// Returns the player's exit code; 1 when what the song needs cannot be made resident;
// 125 for host-level failures of the saved machine (HostError is left to the caller).
int play_command(const PlayRequest& request, std::ostream& out, std::ostream& err);

}  // namespace tavik
