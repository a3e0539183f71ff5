// The DOS kernel of the machine: the memory arena of real memory control blocks
// (dos_arena.cpp), names and files on the host behind the host file system interface
// (dos_files.cpp), and the services of INT 21h (dos_services.cpp). The same services are
// C++ calls here; the INT 21h routine (a dispatch table keyed by AH) is a thin layer over
// them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/dos/dos_error.h"
#include "machine/dos/host_files.h"
#include "machine/memory/far_ptr.h"
#include "machine/memory/regs.h"

namespace tavik {

class Machine;

// The routine kind under which the kernel's INT 21h entry is registered.
inline constexpr std::string_view kDosRoutine = "dos";

// A memory control block as the arena holds it in guest memory (the 16 bytes at the
// paragraph before each block, laid out in guest_layouts.h), read out.
struct McbInfo {
  uint16_t mcb = 0;         // segment of the control block
  uint16_t segment = 0;     // mcb + 1: the block itself
  uint16_t owner = 0;       // owner PSP segment, 0 = free
  uint16_t paragraphs = 0;  // size of the block
  uint32_t requested_bytes = 0;
  bool last = false;  // 'Z' rather than 'M'
  std::string name;   // bytes 8..15, the owner's program name
};

class Dos {
 public:
  explicit Dos(Machine& m) : m_(m) {}
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  void boot();  // lays out the arena and the kernel's vectors

  // --- memory arena (48h, 49h, 4Ah) ---------------------------------------------------
  // Returns the segment of the new block; on failure the error and, for 8, the largest
  // free block in `largest`.
  std::optional<uint16_t> allocate(uint16_t paragraphs, uint16_t owner, uint32_t requested_bytes,
                                   DosError* error = nullptr, uint16_t* largest = nullptr);
  DosError free(uint16_t segment);
  DosError resize(uint16_t segment, uint16_t paragraphs, uint16_t* largest = nullptr);
  void free_all_owned_by(uint16_t psp);
  std::vector<McbInfo> arena() const;  // walks the chain; stops at a damaged link
  std::optional<McbInfo> block_of(uint16_t segment) const;  // block starting there
  std::optional<McbInfo> block_containing(Linear address) const;
  void set_block_name(uint16_t segment, std::string_view name);
  // What is wrong with the chain of control blocks (a block that is none, one reaching past
  // the arena, no last block), in English; empty when it is whole.
  std::string arena_damage() const;
  // Gives the block starting at `segment` to another owner (a PSP segment), as a program
  // does for the blocks it keeps for itself.
  void set_block_owner(uint16_t segment, uint16_t owner);
  // The owner of blocks that DOS itself holds (a block allocated with no program running).
  static constexpr uint16_t kSystemOwner = 0x0008;

  // --- process --------------------------------------------------------------------------
  uint16_t current_psp() const { return current_psp_; }
  void set_current_psp(uint16_t psp) { current_psp_ = psp; }

  // --- files (3Dh, 3Eh, 3Fh, 42h, 43h); names are CP932 bytes ---------------------------
  // The host file system every look-up, listing and read goes through; the real one
  // unless a test or a fuzz target installs another (which must outlive this machine).
  // Installing one closes the files open through the previous one.
  void set_host_files(HostFiles& files);
  HostFiles& host_files() const { return *host_; }

  // Drive C: is the host's root and the current directory the host's current directory;
  // "\" and "/" both separate; each component matches exactly first, then regardless of
  // ASCII case. The DOS programs only read files.
  std::optional<uint16_t> open(std::string_view name_cp932, DosError* error = nullptr);
  DosError close(uint16_t handle);
  // Reads at most count bytes into dst (the offset wraps in its segment); the count read.
  uint16_t read(uint16_t handle, FarPtr dst, uint16_t count, DosError* error = nullptr);
  // whence 0 start, 1 current, 2 end. Returns the new position.
  std::optional<uint32_t> seek(uint16_t handle, int32_t offset, int whence,
                               DosError* error = nullptr);
  // The same with a 64-bit offset, as INT 21h passes an unsigned position from the start.
  std::optional<uint32_t> seek_wide(uint16_t handle, int64_t offset, int whence,
                                    DosError* error = nullptr);
  std::optional<uint32_t> file_length(uint16_t handle);
  // 43h: the attributes of an existing file or directory.
  std::optional<uint16_t> attributes(std::string_view name_cp932, DosError* error = nullptr);
  // The host path a DOS name maps to, if it names something that exists.
  std::optional<std::string> host_path(std::string_view name_cp932) const;
  uint8_t current_drive() const { return 2; }  // C:
  // 47h: the current directory without drive and leading "\", CP932.
  std::string current_directory() const;
  void close_all_files();
  // Whether a file of the current run has this handle.
  bool is_open(uint16_t handle) const { return files_.count(handle) != 0; }

  // The host path a DOS name resolves to, or why it does not (file or path not found).
  std::optional<std::string> resolve(std::string_view name_cp932, DosError* error) const;

  // INT 21h as the machine's native routine.
  static void int21(Machine& m, uint16_t instance, uint8_t int_no, Regs& r);

  // The handles 0 to 4 are the standard devices; files get handles from here up.
  static constexpr uint16_t kFirstFileHandle = 5;
  static constexpr uint16_t kHandleLimit = 255;

 private:
  struct OpenFile {
    std::unique_ptr<HostFile> file;
    uint64_t position = 0;
  };
  struct Walk;
  Walk walk() const;
  void coalesce();
  void release(const McbInfo& block);
  OpenFile* file(uint16_t handle);

  Machine& m_;
  uint16_t current_psp_ = 0;
  HostFiles* host_ = &real_host_files();
  // The open files of the current run, by handle; host files, not saved.
  std::map<uint16_t, OpenFile> files_;
};

}  // namespace tavik
