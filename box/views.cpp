// What tavikbox shows: the residents and the taviksp buffer, the last run's interrupts,
// the memory map, and the list of stand-ins.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "box/box.h"
#include "box/printf_text.h"
#include "buffer/taviksp.h"
#include "machine/dos/dos.h"
#include "machine/kernel/bios.h"
#include "machine/kernel/guest.h"
#include "residents/standin.h"

namespace tavik {

namespace {

using Json = nlohmann::ordered_json;

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char above 7Fh can be.
std::string lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// The pointers lead into m.residents, so the list is good only until a resident is added or
// removed. The map is keyed by name, hence the sort by segment.
std::vector<const ResidentRecord*> residents_in_memory_order(const Machine& m) {
  std::vector<const ResidentRecord*> list;
  for (const auto& [name, rec] : m.residents) list.push_back(&rec);
  std::sort(list.begin(), list.end(), [](const ResidentRecord* a, const ResidentRecord* b) {
    return a->segment < b->segment;
  });
  return list;
}

// Vectors 78h and 7Ah give "INT 78h, INT 7Ah"; an empty list gives "no vector", so the caller's
// line still reads as a sentence.
std::string vector_list(const std::vector<uint8_t>& vectors) {
  std::string s;
  for (uint8_t v : vectors) s += (s.empty() ? "INT " : ", INT ") + format("%02Xh", v);
  return s.empty() ? "no vector" : s;
}

// Json is the ordered kind, so the registers keep this order in the output. The carry flag is left
// to calls_json, which adds it to the outgoing side only.
Json regs_json(const Regs& r) {
  return Json{{"ax", r.ax}, {"bx", r.bx}, {"cx", r.cx}, {"dx", r.dx},
              {"si", r.si}, {"di", r.di}, {"ds", r.ds}, {"es", r.es}};
}

// The order must match the column heading in calls_text, which uses this row once for the
// registers going in and once for those coming out.
std::string regs_row(const Regs& r) {
  return format("%04X %04X %04X %04X %04X %04X %04X %04X", r.ax, r.bx, r.cx, r.dx, r.si, r.di, r.ds,
                r.es);
}

// A genuine resident as the machine shows it, not as it was at its install: the bytes of
// every memory block it owns, and the vectors that point into them now.
uint32_t genuine_memory(const Machine& m, const ResidentRecord& rec) {
  uint32_t bytes = 0;
  // Blocks are matched by owner, not by their own segment, so memory the program allocated later
  // counts along with the block it was loaded into.
  for (const McbInfo& b : m.dos.arena())
    if (b.owner == rec.segment) bytes += uint32_t{b.paragraphs} * 16;
  return bytes;
}
std::vector<uint8_t> genuine_vectors(const Machine& m, const ResidentRecord& rec) {
  std::vector<uint8_t> vectors;
  // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int n = 0; n < 256; ++n) {
    // The lookup takes a linear address, so it does not matter which segment and offset pair the
    // vector uses for the same byte. A vector that points outside every block yields no value and
    // is skipped.
    const std::optional<McbInfo> b =
        m.dos.block_containing(m.vector(static_cast<uint8_t>(n)).linear());
    if (b && b->owner == rec.segment) vectors.push_back(static_cast<uint8_t>(n));
  }
  return vectors;
}

}  // namespace

// The machine is not const here because the answer comes from calling the resident's own INT 78h
// service, so the callers below take a mutable machine too.
std::optional<TavikspBuffer> taviksp_buffer(Machine& m) {
  // Present when INT 7Ah points at its identification text and INT 78h at its service.
  static constexpr uint8_t kMark[] = {'t', 'a', 'v', 'i', 'k', 's', 'p'};
  if (!m.mem.equals(m.vector(0x7A), kMark)) return std::nullopt;
  const RoutineRef* service = m.routine_at(m.vector(0x78).linear());
  if (!service || service->kind != kTavikspRoutine) return std::nullopt;
  // The service compares the whole AX, so AL must be 0. Function 01h returns the buffer's segment
  // in DS.
  Regs r;
  r.ax = 0x0100;
  m.interrupt(0x78, r);
  const uint16_t segment = r.ds;
  // The registers are cleared because the first call left its answer in DS. Function 02h returns
  // the size there in paragraphs: 0271h is 625, or 10,000 bytes.
  r = Regs{};
  r.ax = 0x0200;
  m.interrupt(0x78, r);
  return TavikspBuffer{segment, uint32_t{r.ds} * 16};
}

Json status_json(Machine& m) {
  Json residents = Json::array();
  for (const ResidentRecord* rec : residents_in_memory_order(m)) {
    // The song fields of a genuine program are fixed at 0, null and false to keep the entry's
    // shape the same for readers. Its vectors and memory are worked out afresh, and only these
    // entries carry "genuine" and "memory".
    if (rec->genuine) {
      residents.push_back(Json{{"name", rec->name},
                               {"vectors", genuine_vectors(m, *rec)},
                               {"segment", rec->segment},
                               {"state", std::string(resident_state_name(rec->state))},
                               {"bytes", 0},
                               {"file", nullptr},
                               {"cut", false},
                               {"genuine", true},
                               {"memory", genuine_memory(m, *rec)}});
      continue;
    }
    residents.push_back(Json{{"name", rec->name},
                             {"vectors", rec->vectors},
                             {"segment", rec->segment},
                             {"state", std::string(resident_state_name(rec->state))},
                             {"bytes", rec->song.size()},
                             {"file", rec->file ? Json(*rec->file) : Json(nullptr)},
                             {"cut", rec->cut}});
  }
  // Stays null in the output when taviksp is not resident.
  Json buffer = nullptr;
  if (auto b = taviksp_buffer(m)) buffer = Json{{"segment", b->segment}, {"bytes", b->bytes}};
  return Json{{"residents", residents}, {"buffer", buffer}};
}

std::string status_text(Machine& m) {
  std::string out;
  for (const ResidentRecord* rec : residents_in_memory_order(m)) {
    if (rec->genuine) {
      out +=
          shown_program_name(rec->name) + ": " + vector_list(genuine_vectors(m, *rec)) +
          format(", segment %04Xh", rec->segment) +
          format(", %u bytes of memory\n  a genuine program, resident\n", genuine_memory(m, *rec));
      continue;
    }
    out += shown_program_name(rec->name) + ": " + vector_list(rec->vectors) +
           format(", segment %04Xh", rec->segment);
    if (rec->buffer_segment != 0)
      out += format(", buffer of %u bytes at %04Xh", rec->buffer_bytes, rec->buffer_segment);
    // An option without a value is shown as the bare switch.
    for (const auto& [key, value] : rec->options)
      out += " --" + key + (value.empty() ? "" : " " + value);
    out += "\n  " + std::string(resident_state_name(rec->state));
    // "Holds nothing" needs both an empty song and no file: an empty file that was loaded is shown
    // as 0 bytes with its name.
    if (rec->song.empty() && !rec->file) {
      out += ", holds nothing";
    } else {
      out += format(", holds %zu bytes", rec->song.size());
      if (rec->file) out += " from file \"" + *rec->file + "\"";
      if (rec->cut) out += ", cut at its buffer size";
    }
    for (const auto& [key, bytes] : rec->extras)
      out += format(", %s %zu bytes", key.c_str(), bytes.size());
    out += "\n";
  }
  if (auto b = taviksp_buffer(m))
    out += format("taviksp: buffer of %u bytes at %04Xh\n", b->bytes, b->segment);
  // Reached with no text only if there is neither a resident nor a taviksp buffer.
  if (out.empty()) out = "nothing is resident\n";
  return out;
}

Json calls_json(const Machine& m) {
  Json calls = Json::array();
  for (const CallRecord& c : m.call_log) {
    Json out = regs_json(c.out);
    out["cf"] = c.out.carry() ? 1 : 0;
    calls.push_back(Json{{"int", c.int_no}, {"in", regs_json(c.in)}, {"out", out}});
  }
  return calls;
}

std::string calls_text(const Machine& m) {
  if (m.call_log.empty()) return "the last run issued no interrupts\n";
  std::string out =
      "   #  INT  AX   BX   CX   DX   SI   DI   DS   ES   ->  AX   BX   CX   DX   SI   DI   DS   "
      "ES   CF\n";
  size_t n = 0;
  for (const CallRecord& c : m.call_log) {
    out += format("%4zu  %02Xh ", ++n, c.int_no) + regs_row(c.in) + "  ->  " + regs_row(c.out) +
           (c.out.carry() ? "  1\n" : "  0\n");
  }
  return out;
}

std::string mem_text(Machine& m) {
  std::optional<TavikspBuffer> tb = taviksp_buffer(m);
  std::string out = "memory control blocks:\n" + format("  %-4s  %-5s  %10s  %8s  %s\n", "MCB",
                                                        "block", "paragraphs", "bytes", "owner");
  for (const McbInfo& b : m.dos.arena()) {
    std::string owner;
    // Owner 0 marks a free block and 0008h one of DOS itself; any other value is taken as the PSP
    // segment of the owning program.
    if (b.owner == 0) {
      owner = "free";
    } else if (b.owner == 0x0008) {
      owner = "DOS";
    } else {
      // The name comes from the block at the owner's PSP, so a program's further blocks show its
      // name too. Without a name there, the PSP number stands in.
      auto o = m.dos.block_of(b.owner);
      owner =
          o && !o->name.empty() ? lower(shown_program_name(o->name)) : format("PSP %04Xh", b.owner);
      // Only blocks other than the program's own PSP block get this suffix, which tells them apart
      // from it.
      if (b.owner != b.segment) owner += format(" (PSP %04Xh)", b.owner);
      for (const auto& [name, rec] : m.residents)
        if (rec.buffer_segment != 0 && rec.buffer_segment == b.segment) owner += ", its buffer";
      if (tb && tb->segment == b.segment) owner += ", the taviksp buffer";
    }
    out += format("  %04X  %04X   %10u  %8u  ", b.mcb, b.segment, b.paragraphs,
                  uint32_t{b.paragraphs} * 16) +
           owner + "\n";
  }
  out += "hooked vectors:\n";
  bool any = false;
  for (int v = 0; v < 256; ++v) {
    FarPtr target = m.vector(static_cast<uint8_t>(v));
    if (unclaimed_vector(target)) continue;
    any = true;
    out += format("  INT %02Xh  %04X:%04X  ", v, target.seg, target.off) +
           shown_program_name(vector_owner(m, static_cast<uint8_t>(v))) + "\n";
  }
  if (!any) out += "  none\n";
  return out;
}

std::string standin_entry(const StandinDef& d) {
  std::string out = "  " + std::string(d.name);
  // Pads the name to 10 columns but leaves at least one space: a name of 7 letters gets 3, one of
  // 12 gets 1.
  out.append(d.name.size() < 10 ? 10 - d.name.size() : 1, ' ');
  out += std::string(d.description) + "\n";
  for (const StandinOption& o : standin_options(d)) {
    std::string left =
        "--" + std::string(o.name) + (o.value.empty() ? "" : " " + std::string(o.value));
    out += "              " + left;
    // The same padding at 22 columns: a switch of 15 characters gets 7 spaces, and a longer one
    // pushes its help text right instead of running into it.
    out.append(left.size() < 22 ? 22 - left.size() : 1, ' ');
    out += std::string(o.help) + "\n";
  }
  return out;
}

std::string standin_listing() {
  std::string out = "Stand-ins (tavikbox load NAME [OPTIONS]):\n";
  for (const StandinDef* d : standin_catalogue()) out += standin_entry(*d);
  return out;
}

}  // namespace tavik
