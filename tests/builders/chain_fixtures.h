// One game file for each row of the handler chain, made from the format builders: a file
// that its row takes and no earlier row, with the companion files it needs beside it, the
// stand-ins (and taviksp) that play it, and what a run shows of it. The whole-chain test
// walks these, and tavikbox list and rip are checked on them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tavik::test {

struct FixtureStandin {
  std::string name;
  std::map<std::string, std::string> options;
};

struct ChainFixture {
  int row = 0;
  std::string name;  // the game file's name as given to the player (ASCII)
  std::vector<uint8_t> bytes;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> companions;  // files beside it
  std::vector<FixtureStandin> standins;  // loaded in this order, before taviksp
  bool taviksp = false;                  // taviksp with a buffer of 65,520 bytes
  uint16_t song = 0;                     // the song number to play; 0 for none
  uint16_t songs = 1;                    // how many songs an archive offers (1: a plain file)
  // The driver named by the run's first driver message ("%s のシーケンスデータを確認し
  // ました", or the sample-data message); empty for a hint that names no driver.
  std::string driver;
  int code = 0;        // the exit code of a run with the stand-ins resident
  std::string holder;  // the stand-in that holds the song afterwards; empty for none
};

// Rows 1 to 59, in row order.
std::vector<ChainFixture> chain_fixtures();

}  // namespace tavik::test
