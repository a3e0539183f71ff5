#include "machine/saved/state_paths.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "machine/memory/host_error.h"

namespace tavik {

namespace {

// The user's home directory from /etc/passwd, for when HOME is not set. Read directly
// rather than through the name service, which a static program cannot load safely.
std::string home_from_passwd(uid_t uid) {
  FILE* f = std::fopen("/etc/passwd", "re");
  if (f == nullptr) return "";
  std::string home;
  char line[1024];
  while (home.empty() && std::fgets(line, sizeof line, f) != nullptr) {
    // name:password:uid:gid:gecos:home:shell
    std::string_view fields[7];
    std::string_view rest(line, std::strcspn(line, "\n"));
    size_t n = 0;
    for (; n < 7; ++n) {
      const size_t colon = rest.find(':');
      fields[n] = rest.substr(0, colon);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    if (n < 5 || fields[2] != std::to_string(uid) || fields[5].empty()) continue;
    home = std::string(fields[5]);
  }
  std::fclose(f);
  return home;
}

}  // namespace

std::string default_machine_path() {
  if (const char* p = std::getenv("TAVIK_MACHINE"); p != nullptr && *p != '\0') return p;
  // XDG: a relative value is invalid and is ignored.
  if (const char* x = std::getenv("XDG_STATE_HOME"); x != nullptr && x[0] == '/')
    return std::string(x) + "/tavik/machine";
  std::string home;
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') {
    home = h;
  } else {
    home = home_from_passwd(::getuid());
  }
  if (home.empty()) throw HostError("no home directory for the saved machine; set TAVIK_MACHINE");
  return home + "/.local/state/tavik/machine";
}

}  // namespace tavik
