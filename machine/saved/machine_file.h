// The saved machine's file: read whole, and replaced atomically by a temporary file in the
// same directory that is flushed and renamed over it, so that a run killed at any moment
// leaves the old machine or the new one. Every failure is a HostError that says what to do.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavik {

// The system's text for an errno value.
std::string errno_text(int e);

// The directory part of `path` ("." when it has none).
std::string directory_of(const std::string& path);

// Creates the directory and its missing parents, the new ones private to the user.
void make_directories(const std::string& dir);

[[noreturn]] void not_a_file(const std::string& path);

// The file that `path` names once every link at its last component is followed (its
// directories stay as given, so that messages show the user's path). A dangling link gives
// the path it points at, where the first save creates the machine.
std::string final_target(std::string path);

// Writes all of `data`, again after an interruption; the errno of the failure, or 0.
int write_all(int fd, std::string_view data);

// The whole file, or nullopt when it does not exist. Never waits on a pipe or a device.
std::optional<std::string> read_file(const std::string& path);

// Replaces the file at `path` by `image`, through `path`.tmp; the old file stays as it was
// on failure. Called only under the machine's lock, which the temporary name relies on.
void replace_file(const std::string& path, std::string_view image);

}  // namespace tavik
