#include "machine/saved/saved_machine.h"

#include <sys/stat.h>

#include <stdexcept>
#include <utility>

#include "machine/saved/machine_file.h"
#include "machine/saved/test_pauses.h"

namespace tavik {

SavedMachine::SavedMachine(std::string path, RoutineKinds kinds, Start start,
                           std::chrono::milliseconds lock_wait)
    : path_(std::move(path)) {
  if (path_.empty()) throw HostError("TAVIK_MACHINE is empty; set it to a file name");
  // A link at the machine's name stays a link: the lock, the temporary file and the
  // rename all go beside the file it names.
  path_ = final_target(path_);
  const bool read_only = start == Start::kReadOnly;
  if (!read_only) make_directories(directory_of(path_));
  // A device or a pipe at the machine's name is refused before anything is created beside it
  // or renamed over it.
  if (struct stat st{}; ::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) not_a_file(path_);

  lock_wait = test_setting("TAVIK_TEST_LOCK_WAIT_MS").value_or(lock_wait);
  lock_ = MachineLock(path_, read_only ? MachineLock::Kind::kShared : MachineLock::Kind::kExclusive,
                      lock_wait);

  machine_ = std::make_unique<Machine>(kinds);
  if (start != Start::kFresh) {
    if (std::optional<std::string> image = read_file(path_)) {
      try {
        deserialize_machine(*image, *machine_);
        loaded_ = std::move(image);
        loaded_run_serial_ = machine_->run_serial;
      } catch (const MachineImageError& e) {
        const std::string what =
            e.other_version ? " was written by another version (" : " is damaged (";
        throw HostError("the saved machine " + path_ + what + e.what() +
                        "); run `tavikbox reset` to start a fresh one");
      }
    }
  }
  read_only_ = read_only;
  test_pause("TAVIK_TEST_PAUSE_AFTER_LOAD_MS");
}

SavedMachine::~SavedMachine() = default;

void SavedMachine::save() {
  if (read_only_) throw std::logic_error("a saved machine opened to read is never saved");
  // A broken arena would make every later run fail: such a machine is never saved.
  if (const std::string damage = machine_->dos.arena_damage(); !damage.empty())
    throw HostError("the machine's memory arena is damaged (" + damage +
                    "), so it is not saved; nothing of this run was kept: run `tavikbox reset` "
                    "if it happens again");
  if (loaded_) {
    // Every run counts itself, so compare at the counter that was loaded.
    Machine& m = *machine_;
    const uint32_t run_serial = m.run_serial;
    m.run_serial = loaded_run_serial_;
    const bool unchanged = serialize_machine(m) == *loaded_;
    m.run_serial = run_serial;
    if (unchanged) return;
  }
  std::string image = serialize_machine(*machine_);
  replace_file(path_, image);
  loaded_run_serial_ = machine_->run_serial;
  loaded_ = std::move(image);
}

}  // namespace tavik
