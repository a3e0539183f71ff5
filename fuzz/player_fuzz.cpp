// The whole player in an in-process machine, one fresh machine per input (see
// scenario.h for what an input holds). Besides the sanitizers it checks that the run
// ends with one of the player's exit codes and that the DOS layer touched no host path
// outside the sandbox.
//
// With TAVIK_FUZZ_ROWS=FILE set, every input runs through the tracing player instead
// and the chain rows it reached are counted; the summary is written to FILE at exit
// (run it over a corpus with -runs=0).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>

#include "fuzz/rows.h"
#include "fuzz/scenario.h"

namespace {

const char* g_rows_file = nullptr;

// libFuzzer runs some inputs more than once; the row counts take each input once.
bool seen_before(const uint8_t* data, size_t size) {
  static auto* seen = new std::unordered_set<size_t>;
  const size_t h = std::hash<std::string_view>()({reinterpret_cast<const char*>(data), size});
  return !seen->insert(h).second;
}

void write_rows() {
  if (std::FILE* f = std::fopen(g_rows_file, "w")) {
    tavik::fuzz::print_row_summary(f);
    std::fclose(f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // TAVIK_FUZZ_CHECK_GUARD=1: prove that the path check is linked in (this aborts).
  if (std::getenv("TAVIK_FUZZ_CHECK_GUARD") != nullptr) {
    tavik::fuzz::check_the_path_check();
    std::exit(3);
  }
  g_rows_file = std::getenv("TAVIK_FUZZ_ROWS");
  if (g_rows_file != nullptr) std::atexit(write_rows);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavik::fuzz;
  if (g_rows_file != nullptr && seen_before(data, size)) return 0;
  const Scenario s = decode_scenario({data, size});
  const Outcome o = g_rows_file != nullptr ? run_traced(s) : run_scenario(s);
  if (o.ran && !known_exit_code(o.code)) {
    std::fprintf(stderr, "tavik fuzz: the player ended with exit code %d\n", o.code);
    std::abort();
  }
  return 0;
}
