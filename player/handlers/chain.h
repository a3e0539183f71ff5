// The handler chain: one ordered table of rows, walked top to bottom. A row's recogniser
// tests bytes of the file and the current name; the first that matches runs its handler,
// which either ends the program or returns, and the walk then goes on with the next row
// (an archive that left PlayerState describing one of its entries).
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "player/core/player_state.h"
#include "player/handlers/directory_layout.h"

namespace tavik {

struct ChainRow {
  int number;               // 1..59, the row's place in the chain
  std::string_view format;  // what the row recognises, for listings
  std::string_view driver;  // the driver it is for, for listings
  bool (*recognise)(Player& p);
  void (*handle)(Player& p);  // ends the program, or returns to continue the walk
  // For an archive of counted fixed-size records, where they stand.
  std::optional<DirectoryLayout> directory = std::nullopt;
};

std::span<const ChainRow> handler_chain();

// Walks the chain from the first row; returns when no row took the file for good.
void walk_chain(Player& p);

}  // namespace tavik
