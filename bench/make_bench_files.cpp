// Writes the files that bench/run.sh measures with, into the directory it is given:
//   song.lz   a PMD song of 60 KB with its titles, packed ("LZ" 1Ah, mode 3), made by
//             the test builders from the format's layout
//   song.m    the same song unpacked
//   one_mib   1 MiB of bytes for the naive floor program
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "machine/text/cp932.h"
#include "tests/builders/pmd.h"

namespace {

bool write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  using namespace tavik;
  test::PmdSongLayout layout;
  layout.memos = test::pmd_memos(
      "", {std::string(sjis(u8"ベンチマーク")), "Composer", "Arranger", "A memo line"});
  layout.body = 61440 - 256;
  layout.seed = 3;
  const std::vector<uint8_t> song = test::pmd_song(layout);
  const std::vector<uint8_t> packed = test::pmd_lz1a(song);

  std::vector<uint8_t> mib(1u << 20);
  std::mt19937 rng(1);
  for (uint8_t& b : mib) b = static_cast<uint8_t>(rng());

  if (!write(dir + "/song.lz", packed) || !write(dir + "/song.m", song) ||
      !write(dir + "/one_mib", mib)) {
    std::perror(dir.c_str());
    return 1;
  }
  std::printf("song.lz: %zu bytes packed, %zu unpacked\n", packed.size(), song.size());
  return 0;
}
