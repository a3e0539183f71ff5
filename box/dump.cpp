/*
 * Sends the bytes either to the given stream or through write_output, and turns the outcome into
 * one line of text, empty on success.
 */
#include "box/dump.h"

#include <cerrno>
#include <ostream>

#include "box/output_file.h"

namespace tavik {

std::string write_dump(std::span<const uint8_t> bytes, const std::string& file,
                       const DumpWrite& how, std::ostream& out) {
  prepare_for_outputs();
  if (file == "-") {
    // A value left in errno by an earlier call must not be reported as this failure; if the stream
    // fails without setting errno, EIO supplies the text.
    errno = 0;
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Without the flush, a failure could wait in the buffer and the test below would miss it.
    out.flush();
    if (!out)
      return "cannot write to standard output: " + write_error_text(errno != 0 ? errno : EIO);
    return "";
  }
  InputFiles inputs;
  inputs.add(how.machine_path);
  const WriteResult w =
      write_output(file, bytes, how.force ? Replace::kExisting : Replace::kNever, inputs);
  switch (w.outcome) {
    case WriteResult::kWritten:
      return "";
    case WriteResult::kExists:
      return file + " already exists (--force replaces it)";
    case WriteResult::kInput:
      return file + " is the saved machine: it is never replaced";
    case WriteResult::kDirectory:
      return file + " is a directory";
    case WriteResult::kTerminal:
      return file + " is a terminal";
    case WriteResult::kFailed:
      return "cannot write " + file + ": " + write_error_text(w.error);
  }
  return w.line;
}

}  // namespace tavik
