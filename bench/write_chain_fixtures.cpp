// tavik_chain_fixtures DIR: writes the chain fixtures (one game file for each row of the
// handler chain, made by the test builders) into DIR, one directory per row, for
// scripts/compare_chain.sh. Each row's directory holds the game file and its companions
// under files/, the commands that play it in `steps` (one a line: the program, then its
// arguments), and the stand-in that holds the song afterwards in `holder`.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/builders/chain_fixtures.h"

namespace {

namespace fs = std::filesystem;

void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tavik_chain_fixtures DIR\n");
    return 2;
  }
  const fs::path dir = argv[1];
  for (const tavik::test::ChainFixture& f : tavik::test::chain_fixtures()) {
    char row[16];
    std::snprintf(row, sizeof row, "row-%02d", f.row);
    const fs::path at = dir / row;
    fs::create_directories(at / "files");
    write_bytes(at / "files" / f.name, f.bytes);
    for (const auto& [name, bytes] : f.companions) write_bytes(at / "files" / name, bytes);
    std::ofstream steps(at / "steps");
    for (const tavik::test::FixtureStandin& s : f.standins) {
      steps << "tavikbox load " << s.name;
      for (const auto& [key, value] : s.options) {
        steps << " --" << key;
        if (!value.empty()) steps << ' ' << value;
      }
      steps << '\n';
    }
    if (f.taviksp) steps << "taviksp 65520\n";
    steps << "tavik " << f.name;
    if (f.song != 0) steps << ' ' << f.song;
    steps << '\n';
    std::ofstream(at / "holder") << f.holder << '\n';
  }
  return 0;
}
