// Where an archive's directory records stand, for the archives that keep a song count in
// the file and one record of a fixed size per song: song n's record lies at
// first + record * (n - 1).
#pragma once

#include <cstdint>

namespace tavik {

struct DirectoryLayout {
  uint32_t first = 0;   // where the first record begins
  uint32_t record = 0;  // bytes per record

  // Whether the records of songs 1..n lie wholly within a file of `size` bytes: a record
  // that does not is no song, whatever the count says.
  constexpr bool holds(uint16_t n, uint64_t size) const {
    return uint64_t{first} + uint64_t{record} * n <= size;
  }
};

}  // namespace tavik
