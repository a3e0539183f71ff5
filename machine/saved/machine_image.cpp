/*
 * Turns a whole machine into one byte string and back. serialize_machine writes magic, version,
 * eight sections and a checksum over everything before it. deserialize_machine first has parse
 * check and read all of that into an Image and only then overwrites the machine, so a refused
 * image changes nothing. Sections must be written and read in the same order, with memory ahead of
 * the residents, whose songs may refer to it.
 */
#include "machine/saved/machine_image.h"

#include <map>
#include <utility>
#include <vector>

#include "machine/saved/device_state.h"
#include "machine/saved/image_checksum.h"
#include "machine/saved/image_fields.h"
#include "machine/saved/memory_runs.h"
#include "machine/saved/resident_records.h"

namespace tavik {

namespace {

constexpr std::string_view kMagic = "TAVIKMCH";

// Sections, in the order they stand in the file.
constexpr uint32_t tag(const char (&t)[5]) {
  // The first letter lands in the lowest byte: "MEM " gives 0x204D454D. Going through uint8_t
  // keeps a char above 127 from being sign-extended over the other letters.
  return uint32_t{static_cast<uint8_t>(t[0])} | uint32_t{static_cast<uint8_t>(t[1])} << 8 |
         uint32_t{static_cast<uint8_t>(t[2])} << 16 | uint32_t{static_cast<uint8_t>(t[3])} << 24;
}
constexpr uint32_t kMemoryTag = tag("MEM ");
constexpr uint32_t kStateTag = tag("STAT");
constexpr uint32_t kRoutinesTag = tag("ROUT");
constexpr uint32_t kResidentsTag = tag("RESI");
constexpr uint32_t kCallsTag = tag("CALL");
constexpr uint32_t kHardwareTag = tag("HARD");
constexpr uint32_t kChipTag = tag("CHIP");
constexpr uint32_t kGuestTag = tag("GUES");

// Everything an image holds, parsed in full before any of it reaches a machine. The memory
// runs point into the image.
struct Image {
  MemoryRuns memory;
  uint32_t run_serial = 0;
  uint16_t current_psp = 0;
  std::map<uint32_t, RoutineRef> routines;
  std::map<std::string, ResidentRecord> residents;
  std::vector<CallRecord> calls;
  Pc98Hardware::State hardware;
  uint64_t clock = 0;
};

Image parse(std::string_view image) {
  if (image.size() < kMagic.size() || image.substr(0, kMagic.size()) != kMagic)
    damaged("not a saved machine");
  // 16 bytes is the least that holds magic, version and checksum; with fewer, the pieces cut out
  // below would overlap or start past the end.
  if (image.size() < kMagic.size() + 4 + 4) damaged("truncated");
  ImageReader head(image.substr(kMagic.size(), 4));
  const uint32_t version = head.u32();
  // Tested before the checksum, so that an image of another format is reported as foreign and not
  // as damaged, whatever its remaining bytes hold.
  if (version != kMachineFormat)
    throw MachineImageError("format " + std::to_string(version) + "; this build reads format " +
                                std::to_string(kMachineFormat),
                            true);
  const std::string_view body = image.substr(0, image.size() - 4);
  ImageReader tail(image.substr(image.size() - 4));
  if (tail.u32() != machine_image_checksum(body)) damaged("checksum mismatch");

  Image out;
  ImageReader in(body.substr(kMagic.size() + 4));

  ImageReader mem = in.section(kMemoryTag, "memory");
  out.memory = read_memory_runs(mem);
  mem.end("memory");

  ImageReader state = in.section(kStateTag, "state");
  out.run_serial = state.u32();
  out.current_psp = state.u16();
  state.end("state");

  ImageReader routines = in.section(kRoutinesTag, "routines");
  // 10 is the least an entry takes: 4 bytes of address, 2 of instance and 4 for the length of an
  // empty kind.
  for (uint32_t n = routines.count(10); n > 0; --n) {
    const uint32_t at = routines.u32();
    if (at >= kMemorySize) damaged("a routine lies outside memory");
    RoutineRef ref;
    ref.kind = routines.str();
    ref.instance = routines.u16();
    // A second entry for the same address replaces the first.
    out.routines[at] = std::move(ref);
  }
  routines.end("routines");

  ImageReader residents = in.section(kResidentsTag, "residents");
  out.residents = read_residents(residents, out.memory);
  residents.end("residents");

  ImageReader calls = in.section(kCallsTag, "calls");
  // A call has a fixed size: 1 byte of interrupt number and 18 for each of its two register sets,
  // 37 in all.
  for (uint32_t n = calls.count(37); n > 0; --n) {
    CallRecord c;
    c.int_no = calls.u8();
    c.in = calls.regs();
    c.out = calls.regs();
    out.calls.push_back(c);
  }
  calls.end("calls");

  ImageReader hardware = in.section(kHardwareTag, "hardware");
  out.hardware = read_hardware(hardware);
  hardware.end("hardware");

  ImageReader chip = in.section(kChipTag, "sound chip");
  // Must follow the assignment of out.hardware, which would otherwise overwrite the chip read
  // here.
  out.hardware.chip = read_chip(chip);
  // What guest code needs between runs: the machine time.
  ImageReader guest = in.section(kGuestTag, "guest");
  out.clock = guest.u64();
  guest.end("guest");

  if (!in.done()) damaged("bytes left over after the last section");
  return out;
}

}  // namespace

std::string serialize_machine(const Machine& m) {
  // One list of free blocks serves both the memory section and the residents, so a song is never
  // stored as a place in memory that the image leaves out.
  const std::vector<MemoryExtent> free = free_bodies(m);
  const std::vector<MemoryExtent> used = used_memory(m, free);
  // An estimate: memory runs count exactly (a run of 48 bytes adds 56), while a resident is put at
  // 256 bytes plus its song.
  size_t size = 256;
  for (const MemoryExtent& e : used) size += 8 + (e.hi - e.lo);
  for (const auto& [key, rec] : m.residents) size += 256 + rec.song.size();
  size += m.call_log.size() * 37;
  ImageWriter w(size);
  w.raw(kMagic);
  w.u32(kMachineFormat);

  w.begin_section(kMemoryTag);
  write_memory_runs(w, m.mem, used);
  w.end_section();

  w.begin_section(kStateTag);
  w.u32(m.run_serial);
  w.u16(m.dos.current_psp());
  w.end_section();

  w.begin_section(kRoutinesTag);
  w.u32(static_cast<uint32_t>(m.routines().size()));
  for (const auto& [at, ref] : m.routines()) {
    w.u32(at);
    w.str(ref.kind);
    w.u16(ref.instance);
  }
  w.end_section();

  w.begin_section(kResidentsTag);
  write_residents(w, m, free);
  w.end_section();

  w.begin_section(kCallsTag);
  w.u32(static_cast<uint32_t>(m.call_log.size()));
  for (const CallRecord& c : m.call_log) {
    w.u8(c.int_no);
    w.regs(c.in);
    w.regs(c.out);
  }
  w.end_section();

  w.begin_section(kHardwareTag);
  const Pc98Hardware::State hardware = m.hardware.save();
  write_hardware(w, hardware);
  w.end_section();

  w.begin_section(kChipTag);
  write_chip(w, hardware.chip);
  w.end_section();

  w.begin_section(kGuestTag);
  w.u64(m.clock);
  w.end_section();

  // The checksum is computed before its own four bytes are appended, so it covers exactly what
  // parse takes as the body.
  w.u32(machine_image_checksum(w.out()));
  return std::move(w.out());
}

void deserialize_machine(std::string_view image, Machine& m) {
  Image img = parse(image);
  restore_memory(img.memory, m.mem);
  // Routines already registered in m go first; otherwise those absent from the image would survive
  // beside the loaded ones.
  m.remove_routines_in(Linear(0), kMemorySize);
  for (auto& [at, ref] : img.routines)
    m.register_routine(Linear(at), std::move(ref.kind), ref.instance);
  m.residents = std::move(img.residents);
  m.call_log = std::move(img.calls);
  m.run_serial = img.run_serial;
  m.dos.set_current_psp(img.current_psp);
  m.hardware.restore(std::move(img.hardware));
  m.clock = img.clock;
}

}  // namespace tavik
