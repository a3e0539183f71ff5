// The saved machine: the image round trip, refusal of every damaged image, and the file
// with its lock and its safe replacement.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "machine/dos.h"
#include "machine/saved_machine.h"

namespace tavik::test {
namespace {

constexpr RoutineKind kKinds[] = {{kDosRoutine, Dos::int21}};

// A machine with something in every part of its state.
void fill(Machine& m) {
  m.mem.write16(FarPtr(0x1234, 0x0010), 0xBEEF);
  m.mem.write8(FarPtr(0xF000, 0xFFFF), 0x5A);  // the last byte of memory
  const uint16_t seg = m.dos.allocate(0x40, 0x0008, 1000).value();
  m.dos.set_block_name(seg, "PMD");
  m.register_routine(FarPtr(seg, 0x200).linear(), "standin", seg);
  m.set_vector(0x60, FarPtr(seg, 0x200));
  ResidentRecord r;
  r.name = "pmd";
  r.segment = seg;
  r.buffer_segment = 0x4321;
  r.buffer_bytes = 65520;
  r.vectors = {0x60, 0x61};
  r.saved_vectors = {FarPtr(0xF000, 0xFF53), FarPtr(1, 2)};
  r.state = "playing";
  r.song = {1, 2, 3, 0, 255};
  r.file = "曲.m";
  r.cut = true;
  r.options = {{"buffer", "100"}, {"old", ""}};
  r.extras = {{"tones", {9, 8, 7}}, {"empty", {}}};
  r.stop_run = 41;
  r.stop_moment = 0x1'0000'0002ull;
  m.residents["pmd"] = r;
  ResidentRecord idle;
  idle.name = "fmp";
  m.residents["fmp"] = idle;
  Regs in, out;
  in.ax = 0x0600;
  out.ds = 0x1111;
  out.dx = 0x2222;
  out.set_carry(true);
  m.call_log.push_back({0x60, in, out});
  m.call_log.push_back({0x21, out, in});
  m.run_serial = 42;
  m.dos.set_current_psp(0x0777);
}

void expect_same(const Machine& a, const Machine& b) {
  EXPECT_TRUE(std::equal(a.mem.raw().begin(), a.mem.raw().end(), b.mem.raw().begin()));
  EXPECT_EQ(a.run_serial, b.run_serial);
  EXPECT_EQ(a.dos.current_psp(), b.dos.current_psp());
  ASSERT_EQ(a.routines().size(), b.routines().size());
  for (auto ia = a.routines().begin(), ib = b.routines().begin(); ia != a.routines().end();
       ++ia, ++ib) {
    EXPECT_EQ(ia->first, ib->first);
    EXPECT_EQ(ia->second.kind, ib->second.kind);
    EXPECT_EQ(ia->second.instance, ib->second.instance);
  }
  ASSERT_EQ(a.residents.size(), b.residents.size());
  for (const auto& [name, ra] : a.residents) {
    SCOPED_TRACE(name);
    const ResidentRecord& rb = b.residents.at(name);
    EXPECT_EQ(ra.name, rb.name);
    EXPECT_EQ(ra.segment, rb.segment);
    EXPECT_EQ(ra.buffer_segment, rb.buffer_segment);
    EXPECT_EQ(ra.buffer_bytes, rb.buffer_bytes);
    EXPECT_EQ(ra.vectors, rb.vectors);
    EXPECT_EQ(ra.saved_vectors, rb.saved_vectors);
    EXPECT_EQ(ra.state, rb.state);
    EXPECT_EQ(ra.song, rb.song);
    EXPECT_EQ(ra.file, rb.file);
    EXPECT_EQ(ra.cut, rb.cut);
    EXPECT_EQ(ra.options, rb.options);
    EXPECT_EQ(ra.extras, rb.extras);
    EXPECT_EQ(ra.stop_run, rb.stop_run);
    EXPECT_EQ(ra.stop_moment, rb.stop_moment);
  }
  ASSERT_EQ(a.call_log.size(), b.call_log.size());
  for (size_t i = 0; i < a.call_log.size(); ++i) {
    const CallRecord &x = a.call_log[i], &y = b.call_log[i];
    EXPECT_EQ(x.int_no, y.int_no);
    for (auto [p, q] : {std::pair{&x.in, &y.in}, std::pair{&x.out, &y.out}})
      EXPECT_EQ(std::tie(p->ax, p->bx, p->cx, p->dx, p->si, p->di, p->ds, p->es, p->flags),
                std::tie(q->ax, q->bx, q->cx, q->dx, q->si, q->di, q->ds, q->es, q->flags));
  }
}

TEST(MachineImage, RoundTripKeepsEveryPart) {
  Machine a(kKinds);
  fill(a);
  const std::string image = serialize_machine(a);
  Machine b(kKinds);
  deserialize_machine(image, b);
  expect_same(a, b);
  EXPECT_EQ(serialize_machine(b), image);
  // The loaded routine answers: the registry is live, not just stored.
  EXPECT_EQ(b.routine_at(FarPtr(0xF000, 0).linear()), nullptr);
  EXPECT_NE(b.routine_at(kDosEntry.linear()), nullptr);
}

// The image with its checksum made right again after a change, so the change itself is
// what is refused.
std::string resealed(std::string body_without_crc) {
  const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(body_without_crc.data()),
                          static_cast<uInt>(body_without_crc.size()));
  for (int i = 0; i < 4; ++i)
    body_without_crc.push_back(static_cast<char>((crc >> (8 * i)) & 0xFF));
  return body_without_crc;
}

// A machine that images are loaded into: a refused image must leave it as it was.
class Target {
 public:
  Target() : m_(kKinds) {
    m_.mem.write8(FarPtr(0x2000, 0), 0x77);
    m_.run_serial = 5;
    m_.residents["x"] = ResidentRecord{};
  }
  void expect_refused(const std::string& image, bool other_version = false) {
    try {
      deserialize_machine(image, m_);
      ADD_FAILURE() << "accepted";
    } catch (const MachineImageError& e) {
      EXPECT_EQ(e.other_version, other_version) << e.what();
    }
    EXPECT_EQ(m_.mem.read8(FarPtr(0x2000, 0)), 0x77);
    EXPECT_EQ(m_.run_serial, 5u);
    EXPECT_EQ(m_.residents.size(), 1u);
  }

 private:
  Machine m_;
};

TEST(MachineImage, RefusesEveryTruncationAndBitFlip) {
  Machine a(kKinds);
  fill(a);
  const std::string image = serialize_machine(a);
  ASSERT_LT(image.size(), 40000u);  // small, since the memory is mostly zero
  Target t;
  for (size_t n = 0; n < image.size(); ++n) {
    SCOPED_TRACE(n);
    t.expect_refused(image.substr(0, n));
  }
  for (size_t i = 0; i < image.size(); ++i) {
    std::string bad = image;
    bad[i] = static_cast<char>(bad[i] ^ (1 << (i % 8)));
    SCOPED_TRACE(i);
    // A flip in the version field reads as another version; every other one as damage.
    t.expect_refused(bad, i >= 8 && i < 12);
  }
  t.expect_refused(image + "x");
}

TEST(MachineImage, RefusesWellSealedNonsense) {
  Machine a(kKinds);
  const std::string image = serialize_machine(a);
  const std::string body = image.substr(0, image.size() - 4);

  Target t;
  std::string version = body;
  version[8] = 2;
  t.expect_refused(resealed(version), true);
  t.expect_refused(resealed(body + "extra"));      // bytes after the last section
  t.expect_refused(resealed(body.substr(0, 12)));  // sections missing
  std::string wrong_magic = body;
  wrong_magic[0] = 'X';
  t.expect_refused(resealed(wrong_magic));
  // A section length that claims more than there is.
  std::string long_section = body;
  long_section[16] = '\xFF';
  long_section[17] = '\xFF';
  long_section[18] = '\xFF';
  t.expect_refused(resealed(long_section));
}

// A scratch directory for machine files.
class SavedMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavik-saved-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path() const { return (dir_ / "state" / "deeper" / "machine").string(); }
  static std::string slurp(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

  std::filesystem::path dir_;
};

TEST_F(SavedMachineTest, MissingFileIsAFreshMachineAndSaveKeepsState) {
  {
    SavedMachine s(path(), kKinds);
    EXPECT_EQ(s.machine().run_serial, 0u);
    EXPECT_EQ(s.machine().dos.arena().size(), 1u);
    fill(s.machine());
    s.save();
  }
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "state").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  {
    Machine expected(kKinds);
    fill(expected);
    SavedMachine again(path(), kKinds);
    expect_same(again.machine(), expected);
  }
  // No temporary file is left behind.
  for (const auto& e : std::filesystem::directory_iterator(dir_ / "state" / "deeper"))
    EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();
  // A fresh start ignores what the file holds.
  SavedMachine fresh(path(), kKinds, SavedMachine::Start::kFresh);
  EXPECT_EQ(fresh.machine().run_serial, 0u);
}

TEST_F(SavedMachineTest, DamagedFileIsRefusedAndLeftAsItWas) {
  {
    SavedMachine s(path(), kKinds);
    s.save();
  }
  std::string image = slurp(path());
  image[image.size() / 2] ^= 0x10;
  std::ofstream(path(), std::ios::binary | std::ios::trunc) << image;
  try {
    SavedMachine s(path(), kKinds);
    ADD_FAILURE() << "loaded a damaged machine";
  } catch (const HostError& e) {
    EXPECT_EQ(std::string(e.what()), "tavik: the saved machine " + path() +
                                         " is damaged (checksum mismatch); run `tavikbox reset` "
                                         "to start a fresh one");
  }
  EXPECT_EQ(slurp(path()), image);
}

TEST_F(SavedMachineTest, ALockedMachineIsWaitedForThenRefused) {
  SavedMachine holder(path(), kKinds);
  try {
    SavedMachine s(path(), kKinds, SavedMachine::Start::kLoad, std::chrono::milliseconds(50));
    ADD_FAILURE() << "took a held lock";
  } catch (const HostError& e) {
    EXPECT_NE(std::string(e.what()).find("is locked by another run"), std::string::npos);
  }
}

TEST_F(SavedMachineTest, AFailedSaveLeavesNoTemporaryFile) {
  SavedMachine s(path(), kKinds);
  // The machine's name taken by a directory: the rename over it fails.
  std::filesystem::create_directories(path());
  std::filesystem::create_directories(std::filesystem::path(path()) / "inside");
  EXPECT_THROW(s.save(), HostError);
  for (const auto& e : std::filesystem::directory_iterator(dir_ / "state" / "deeper"))
    EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(path()) / "inside"));
}

TEST(MachinePath, DefaultFollowsTheEnvironment) {
  struct Case {
    const char* machine;
    const char* xdg;
    const char* home;
    std::string expected;
  };
  const Case cases[] = {
      {"/x/m", "/s", "/h", "/x/m"},
      {nullptr, "/s", "/h", "/s/tavik/machine"},
      {"", "/s", "/h", "/s/tavik/machine"},
      {nullptr, "relative", "/h", "/h/.local/state/tavik/machine"},
      {nullptr, nullptr, "/h", "/h/.local/state/tavik/machine"},
  };
  const char* names[] = {"TAVIK_MACHINE", "XDG_STATE_HOME", "HOME"};
  std::optional<std::string> saved[3];
  for (int i = 0; i < 3; ++i)
    if (const char* v = std::getenv(names[i])) saved[i] = v;
  for (const Case& c : cases) {
    const char* values[] = {c.machine, c.xdg, c.home};
    for (int i = 0; i < 3; ++i) values[i] ? ::setenv(names[i], values[i], 1) : ::unsetenv(names[i]);
    EXPECT_EQ(default_machine_path(), c.expected);
  }
  for (int i = 0; i < 3; ++i)
    saved[i] ? ::setenv(names[i], saved[i]->c_str(), 1) : ::unsetenv(names[i]);
}

}  // namespace
}  // namespace tavik::test
