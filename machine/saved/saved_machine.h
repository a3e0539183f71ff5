// The saved machine: one file holding the memory in use, the routine registry, the
// stand-ins' records, the last run's call log, the devices' state and a checksum, under a
// header with magic and version. Loaded and saved under an exclusive lock held from load to
// save (the lock file, never followed through a link, names its holder); written to a
// temporary file in the same directory, flushed and renamed over the old one, so that a run
// killed at any moment leaves the old machine or the new one. A machine name that is a link
// stays a link: the file it names is the one replaced. Opened only to read, nothing is
// created or written: the lock is shared when a lock file exists, and none is needed
// otherwise.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "machine/kernel/machine.h"
#include "machine/memory/host_error.h"
#include "machine/saved/image_checksum.h"
#include "machine/saved/machine_image.h"
#include "machine/saved/machine_lock.h"
#include "machine/saved/state_paths.h"

namespace tavik {

// Holds the lock from open to destruction. A missing file gives a freshly booted machine.
class SavedMachine {
 public:
  enum class Start {
    kLoad,      // the machine in the file (a fresh one when there is none)
    kFresh,     // a freshly booted machine whatever the file holds (`tavikbox reset`)
    kReadOnly,  // the machine in the file, only to look at: never saved; works in a
                // directory that cannot be written
  };
  static constexpr std::chrono::milliseconds kLockWait{30000};

  // Locks and loads; throws HostError. Refuses a machine file that is not a regular file.
  SavedMachine(std::string path, RoutineKinds kinds, Start start = Start::kLoad,
               std::chrono::milliseconds lock_wait = kLockWait);
  ~SavedMachine();
  SavedMachine(const SavedMachine&) = delete;
  SavedMachine& operator=(const SavedMachine&) = delete;

  Machine& machine() { return *machine_; }
  const std::string& path() const { return path_; }
  // Throws HostError; the old file stays as it was on failure. A machine that differs from
  // the one loaded only in its run counter is not written: the file keeps its bytes and
  // time (the next run counts on from the counter saved).
  void save();

 private:
  std::string path_;
  bool read_only_ = false;
  std::unique_ptr<Machine> machine_;
  // The image as read, to tell whether a run changed the machine; none for a fresh one.
  std::optional<std::string> loaded_;
  uint32_t loaded_run_serial_ = 0;
  MachineLock lock_;
};

}  // namespace tavik
