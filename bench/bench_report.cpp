// The two helpers of bench/run.sh:
//   tavik_bench_report peak -- COMMAND [ARGS...]
//       runs the command once (output discarded) and prints its peak resident memory in KiB,
//       from the kernel's accounting of the child (wait4)
//   tavik_bench_report summary DIR NAME=LABEL...
//       reads the hyperfine results DIR/NAME.*.json (every round of one command) and
//       DIR/NAME.peak, and prints each command's median time, its ratio to the floors and
//       its peak memory, then whether the goals are met. A NAME ending in "@alternate" is a
//       command whose runs alternate between two actions (taviksp installs, then removes):
//       its even and odd runs are reported apart.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

int peak(char** argv) {
  const pid_t pid = ::fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execvp(argv[0], argv);
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) < 0) return 1;
  std::printf("%ld\n", usage.ru_maxrss);
  return 0;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Row {
  std::string label;
  std::vector<double> ms;  // every timed run, in milliseconds
  long peak_kib = 0;
};

// Every timed run of NAME over all rounds; with `parity` 0 or 1 only the even or odd runs
// of each round.
std::vector<double> times_of(const std::filesystem::path& dir, const std::string& name,
                             int parity) {
  std::vector<double> out;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string file = entry.path().filename().string();
    if (!file.starts_with(name + ".") || !file.ends_with(".json")) continue;
    std::ifstream f(entry.path());
    const nlohmann::json j = nlohmann::json::parse(f);
    const auto& times = j.at("results").at(0).at("times");
    for (size_t i = 0; i < times.size(); ++i)
      if (parity < 0 || static_cast<int>(i % 2) == parity)
        out.push_back(times[i].get<double>() * 1000.0);
  }
  return out;
}

std::vector<long> peaks_of(const std::filesystem::path& dir, const std::string& name) {
  std::vector<long> out;
  std::ifstream f(dir / (name + ".peak"));
  long v = 0;
  while (f >> v) out.push_back(v);
  return out;
}

int summary(const std::filesystem::path& dir, int argc, char** argv) {
  std::vector<std::pair<std::string, Row>> rows;  // by name, in the order given
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t eq = arg.find('=');
    if (eq == std::string::npos) {
      std::fprintf(stderr, "not NAME=LABEL: %s\n", arg.c_str());
      return 2;
    }
    std::string name = arg.substr(0, eq);
    const std::string label = arg.substr(eq + 1);
    const std::vector<long> peaks = peaks_of(dir, name.substr(0, name.find('@')));
    if (name.ends_with("@alternate")) {
      name.resize(name.find('@'));
      const char* parts[] = {"first", "second"};
      for (int parity = 0; parity < 2; ++parity) {
        const size_t bar = label.find('|');
        const std::string which =
            bar == std::string::npos ? label + ", " + parts[parity]
                                     : (parity == 0 ? label.substr(0, bar) : label.substr(bar + 1));
        rows.push_back({name + "#" + std::to_string(parity),
                        {which, times_of(dir, name, parity),
                         parity < static_cast<int>(peaks.size()) ? peaks[parity] : 0}});
      }
    } else {
      rows.push_back({name, {label, times_of(dir, name, -1), peaks.empty() ? 0 : peaks[0]}});
    }
  }
  std::map<std::string, double> med;
  for (const auto& [name, row] : rows) med[name] = median(row.ms);
  const double naive = med.count("naive") ? med["naive"] : 0;
  const double cat = med.count("cat") ? med["cat"] : 0;

  std::printf("%-58s %9s %8s %8s %10s %6s\n", "command", "median", "/naive", "/cat", "peak RSS",
              "runs");
  for (const auto& [name, row] : rows) {
    const double m = med[name];
    std::printf("%-58s %6.2f ms %8.2f %8.2f %6.1f MiB %6zu\n", row.label.c_str(), m,
                naive > 0 ? m / naive : 0, cat > 0 ? m / cat : 0, row.peak_kib / 1024.0,
                row.ms.size());
  }

  // The goals: a play run at most the naive floor, tavik /s at most 0.7 of it, both at
  // least 150 times faster than the 650 ms of an emulator run, a play run within 8 MiB.
  constexpr double kEmulatorMs = 650;
  bool all = true;
  auto goal = [&](const char* what, double value, double limit, bool at_most, const char* unit) {
    const bool met = at_most ? value <= limit : value >= limit;
    all = all && met;
    std::printf("  %-52s %8.2f%s %s %.2f%s  %s\n", what, value, unit, at_most ? "<=" : ">=", limit,
                unit, met ? "met" : "NOT MET");
  };
  std::printf("\ngoals\n");
  if (med.count("play") && naive > 0) {
    goal("tavik play / naive floor", med["play"] / naive, 1.0, true, "");
    goal("650 ms / tavik play", kEmulatorMs / med["play"], 150, false, "x");
  }
  if (med.count("stop") && naive > 0) {
    goal("tavik /s / naive floor", med["stop"] / naive, 0.7, true, "");
    goal("650 ms / tavik /s", kEmulatorMs / med["stop"], 150, false, "x");
  }
  for (const auto& [name, row] : rows)
    if (name == "play") goal("peak RSS of tavik play", row.peak_kib / 1024.0, 8, true, " MiB");
  return all ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "peak" && argc > 3 && std::string(argv[2]) == "--") return peak(argv + 3);
  if (mode == "summary" && argc > 2) return summary(argv[2], argc - 3, argv + 3);
  std::fprintf(stderr,
               "usage: %s peak -- COMMAND [ARGS...]\n"
               "       %s summary DIR NAME=LABEL...\n",
               argv[0], argv[0]);
  return 2;
}
