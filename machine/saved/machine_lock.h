// The saved machine's lock: a lock file beside the machine, never followed through a link,
// that names its holder. Parallel runs queue up on it; a run holds it from load to save.
#pragma once

#include <chrono>
#include <string>

namespace tavik {

class MachineLock {
 public:
  enum class Kind {
    kExclusive,  // creates the lock file when it is missing and names this process in it
    kShared,     // creates nothing: without a lock file (or one it cannot open) no lock is
                 // taken, which is safe since a save replaces the machine by a rename
  };

  MachineLock() = default;
  // Takes the lock of the machine at `machine_path`, waiting at most `wait` for a run that
  // holds it; throws HostError.
  MachineLock(const std::string& machine_path, Kind kind, std::chrono::milliseconds wait);
  ~MachineLock();  // releases it
  MachineLock(MachineLock&& other) noexcept;
  MachineLock& operator=(MachineLock&& other) noexcept;

 private:
  int fd_ = -1;
};

}  // namespace tavik
