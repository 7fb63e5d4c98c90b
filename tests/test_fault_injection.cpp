// links: korv_app
// Running out of memory anywhere: this test program's allocator fails after
// N allocations, for every N from 0 until the run succeeds, over every
// procedure's record and over dialogs.  Each failing run ends with the
// out-of-memory message, the old file whole and no record, and leaks
// nothing; a run that fails only after its record went in has filed
// completely.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <new>

#include "app/procedures.h"
#include "create/create.h"
#include "formats/templates.h"
#include "formats/ui/template_procedures.h"
#include "model/io_desff.h"
#include "ops/ui/trim_procedures.h"
#include "shell/batch.h"
#include "shell/procedure.h"
#include "support/fixture.h"

namespace {

// -1: allocations never fail; else how many more succeed.
long countdown = -1;
// Governs recording only: untrack still removes blocks while this is false, so memory freed after
// a run is disarmed comes off the count.
bool tracking = false;

// The blocks allocated while tracking and not yet freed, in an open
// addressing table that itself allocates nothing.
constexpr size_t SLOTS = size_t(1) << 20;
void* slots[SLOTS];
size_t tracked = 0;

// The shift by 4 drops address bits that are zero for 16-byte aligned blocks. The shift by 44
// keeps the top 20 bits of the 64-bit product, which is exactly an index below SLOTS = 2^20; the
// two must change together.
size_t slot_of(void* p) { return (reinterpret_cast<uintptr_t>(p) >> 4) * 0x9E3779B97F4A7C15ull >> 44; }

void track(void* p) {
  // At most half the slots fill up, so every probe meets an empty slot and ends. Blocks beyond
  // that go unrecorded.
  if (!tracking || tracked + 1 >= SLOTS / 2) return;
  size_t i = slot_of(p);
  while (slots[i]) i = (i + 1) & (SLOTS - 1);
  slots[i] = p;
  ++tracked;
}

void untrack(void* p) {
  if (!p || tracked == 0) return;
  size_t i = slot_of(p);
  while (slots[i] && slots[i] != p) i = (i + 1) & (SLOTS - 1);
  // Blocks allocated while tracking was off are freed through here too; they are not in the table
  // and are ignored.
  if (!slots[i]) return;
  // Backward-shift deletion keeps every probe chain whole.
  size_t hole = i;
  for (size_t j = (i + 1) & (SLOTS - 1); slots[j]; j = (j + 1) & (SLOTS - 1)) {
    const size_t home = slot_of(slots[j]);
    // An entry may move back into the hole only if its home slot does not lie after the hole on
    // the way to j; the second half handles a probe that wrapped round the end. With the hole at
    // 5, an entry at 6 with home 6 stays, while one at 7 with home 5 moves to 5 and leaves the
    // hole at 7.
    if ((j > hole && (home <= hole || home > j)) || (j < hole && home <= hole && home > j)) {
      slots[hole] = slots[j];
      hole = j;
    }
  }
  slots[hole] = nullptr;
  --tracked;
}

void* allocate(size_t n, size_t align = 0) {
  // The count stays at 0 once it is used up, so later allocations fail as well until the run is
  // disarmed. With countdown 2, two calls succeed and the third throws.
  if (countdown == 0) throw std::bad_alloc();
  if (countdown > 0) --countdown;
  // aligned_alloc gets a size rounded up to a multiple of the alignment: 40 bytes at alignment 32
  // become 64. malloc(0) may return null, which would look like exhaustion, so one byte is asked
  // for instead.
  void* p = align > alignof(std::max_align_t) ? std::aligned_alloc(align, (n + align - 1) / align * align)
                                              : std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  track(p);
  return p;
}

// Blocks from malloc and aligned_alloc both go back through free, so one function serves every
// form of delete below.
void release(void* p) {
  untrack(p);
  std::free(p);
}

}  // namespace

void* operator new(size_t n) { return allocate(n); }
void* operator new[](size_t n) { return allocate(n); }
void* operator new(size_t n, std::align_val_t a) { return allocate(n, size_t(a)); }
void* operator new[](size_t n, std::align_val_t a) { return allocate(n, size_t(a)); }
// The nothrow forms must report failure as null; an exception leaving a noexcept function would
// end the program.
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { release(p); }

namespace korv::test {
namespace {

namespace fs = std::filesystem;

// Arms the allocator for one call and counts what the call left allocated.
struct armed {
  // Entries left by an earlier run are forgotten here, so its leaks do not count against this one.
  // The countdown is set last, when the table is ready.
  explicit armed(long n) {
    tracked = 0;
    std::fill(std::begin(slots), std::end(slots), nullptr);
    tracking = true;
    countdown = n;
  }
  // The table and its count are left as they are, so a caller may still read tracked after this.
  ~armed() {
    countdown = -1;
    tracking = false;
  }
};

// The standard error stream of a call, caught in a file.
struct caught_stderr {
  std::string file;
  int saved = -1;
  caught_stderr() {
    char tmpl[] = "/tmp/korv-fault-err-XXXXXX";
    int fd = ::mkstemp(tmpl);
    file = tmpl;
    // Text already buffered belongs to the old stream and must leave before descriptor 2 is
    // switched.
    std::fflush(stderr);
    saved = ::dup(2);
    ::dup2(fd, 2);
    ::close(fd);
  }
  std::string take() {
    // Buffered output has to reach the file before descriptor 2 goes back to the saved stream.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    // Tells the destructor that the stream is already restored and the file removed.
    saved = -1;
    std::ifstream in(file);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::unlink(file.c_str());
    return s;
  }
  ~caught_stderr() {
    if (saved >= 0) take();
  }
};

class fault_injection : public user_dir_test {
 protected:
  void SetUp() override {
    user_dir_test::SetUp();
    set_io_message_sink(nullptr);
    table_ = all_procedures().batch;
    const char* seed =
        "P = Create(P,[mark 0],[voc [1,10]],[tran [0,1,1],[1,0,0],[1,2,0],[1,3,2],[2,0,2]],"
        "[forcible 1])  (3,5)\n\n"
        "E = Create(E,[mark 0,1],[tran [0,1,1],[1,0,1],[1,2,0]],[forcible 1])  (2,3)\n\n"
        "S = Supcon(P,E)\n\n"
        "A = ACreate(A,[mark 0],[time bounds [1,0,2],[2,1,1000]],[forcible 1],"
        "[tran [0,1,1],[1,2,0]])  (2,2)\n\n"
        "B = ACreate(B,[time bounds [3,0,1]],[tran [0,3,0]])  (1,1)\n\n";
    ASSERT_EQ(run_batch_records(split_records(seed), table_), 0);
    // Gives the records that file OLD an existing result, so a failing run has something to
    // damage.
    write_file("OLD.TDS", read_file("E.TDS"));
  }

  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(root_ / "user"))
      out[e.path().filename().string()] = read_file(e.path().filename().string());
    return out;
  }
  // The names of the files that differ between two states.
  static std::vector<std::string> differing(const std::map<std::string, std::string>& a,
                                            const std::map<std::string, std::string>& b) {
    std::vector<std::string> out;
    for (const auto& [name, bytes] : a)
      if (!b.count(name) || b.at(name) != bytes) out.push_back(name);
    for (const auto& [name, bytes] : b)
      if (!a.count(name)) out.push_back(name);
    return out;
  }
  // Files that the state lacks are removed and the others rewritten, so each run starts from the
  // same folder.
  void restore(const std::map<std::string, std::string>& state) {
    for (const auto& e : fs::directory_iterator(root_ / "user"))
      if (!state.count(e.path().filename().string())) fs::remove(e.path());
    for (const auto& [name, bytes] : state) write_file(name, bytes);
  }

  // Every N from 0 until `run` succeeds; returns how many runs failed.
  template <class Run, class Check>
  int every_n(const std::string& what, Run run, Check check_failed) {
    const auto before = files();
    // Once through, so that what the first run sets up for good is there.
    if (!run()) {
      ADD_FAILURE() << what << ": the run fails with memory to spare";
      return 0;
    }
    // The result of the unlimited run is the reference for the successful run that ends the loop.
    const auto after = files();
    restore(before);
    int failures = 0;
    for (long n = 0;; ++n) {
      SCOPED_TRACE(what + ", allocation " + std::to_string(n) + " fails");
      bool ok;
      size_t leaked;
      std::string err;
      {
        caught_stderr e;
        {
          armed a(n);
          ok = run();
          // Read after run() has returned but before anything else allocates. The caught text is
          // taken only after armed has gone, because reading it allocates too.
          leaked = tracked;
        }
        err = e.take();
      }
      EXPECT_EQ(leaked, 0u) << "blocks left allocated";
      const auto now = files();
      if (ok) {
        EXPECT_EQ(differing(now, after), std::vector<std::string>{});
        restore(before);
        return failures;
      }
      ++failures;
      // A failed run may leave either the complete new state or the old one, nothing between. Only
      // in the second case is the message demanded.
      if (now != after) {
        EXPECT_EQ(differing(now, before), std::vector<std::string>{})
            << "neither the old files nor the new ones";
        check_failed(err);
      }
      restore(before);
      // The first failed expectation ends the loop, as later values of N would mostly repeat it;
      // the number bounds a run that never succeeds.
      if (n > 200000 || ::testing::Test::HasFailure()) return failures;
    }
  }
  std::vector<const procedure*> table_;
};

TEST_F(fault_injection, every_procedure_record_runs_out_of_memory_cleanly) {
  const char* records[] = {
      "OLD = Create(OLD,[mark 0,2],[tran [0,1,1],[1,2,2],[2,0,0],[2,5,1]],[forcible 1])  (3,4)",
      "OLD = Trim(P)",
      "OLD = Recode(P)",
      "OLD = Sync(P,E)  Blocked_events = None",
      "OLD = Meet(P,E)",
      "OLD = Supcon(P,E)",
      "D = Condat(P,S)  Controllable.",
      "OLD = Minstate(P)",
      "OLD = Project(P,Null[2])",
      "OLD = Timed_Graph(A)",
      "A = ACreate(A,[time bounds [5,0,3]],[forcible 5],[tran [0,5,1],[1,5,0]])  (2,2)",
      "A = ATrim(A)",
      "A = ARecode(A)",
      "A = Comp(A,B)",
  };
  // The Condat record files D, so an old D.DAT must be there to survive its failures. It is only
  // overwritten, never read as input.
  write_file("D.DAT", "old control data");
  for (const char* rec : records) {
    const std::vector<std::string> one{rec};
    const int failures = every_n(
        rec, [&] { return run_batch_records(one, table_) == 0; },
        [](const std::string& err) {
          EXPECT_NE(err.find("Problem too large -- out of memory!"), std::string::npos) << err;
        });
    // Guards against a test that passes because the allocator was hardly ever made to fail.
    EXPECT_GT(failures, 3) << rec;
    if (HasFailure()) break;
  }
}

TEST_F(fault_injection, dialogs_show_the_out_of_memory_screen) {
  set_io_message_sink([](std::string_view t) { con::put(t); });
  write_file("X.TDS", read_file("E.TDS"));
  write_file("OLD.ATS", filled_template("OLD", template_kind::ats, make_des(3, {{0, 1, 1}, {1, 2, 2}}, {0})));
  // These are static because the lambda must be free of captures to convert to the plain function
  // pointer that run_dialog is given.
  static long fail_at = -1;
  static const procedure* dialog = nullptr;
  // The allocator is armed inside the dialog only: the screen and the keys
  // are the test's.
  auto wrapped = [] {
    armed a(fail_at);
    run_dialog_of(*dialog);
  };
  static void (*inner)() = +wrapped;
  struct form {
    const char* what;
    const procedure* d;
    std::string keys;
  } forms[] = {
      {"Trim", &trim_tds_procedure, "P" + ENTER + ENTER + "OLD" + ENTER + ENTER + ENTER},
      {"Create", &create_tds_procedure,
       "1\rX\r\r2\r*\r0\r1\r1\r1\r2\r0\r-1\r-1\r-1\r" + ENTER + ENTER},
      {"FD option 1", &file_template_ats_procedure, "1" + ENTER + "OLD" + ENTER + ENTER + ENTER + ENTER},
  };
  for (const form& f : forms) {
    dialog = f.d;
    const auto before = files();
    // The first pass runs without a limit, to record the files that a completed dialog leaves.
    fail_at = -1;
    run_dialog(inner, f.keys);
    const auto after = files();
    // If the dialog changed nothing, the old and new states would be equal and the loop below
    // would stop at n = 0 having tested nothing.
    ASSERT_NE(differing(after, before), std::vector<std::string>{}) << f.what << " files nothing";
    restore(before);
    int failures = 0;
    for (long n = 0;; ++n, ++failures) {
      SCOPED_TRACE(std::string(f.what) + ", allocation " + std::to_string(n) + " fails");
      fail_at = n;
      const std::string screen = run_dialog(inner, f.keys);
      // Read after run_dialog returns, when the allocator is already disarmed; blocks freed in
      // between have still been taken off.
      const size_t leaked = tracked;
      EXPECT_EQ(leaked, 0u);
      const auto now = files();
      restore(before);
      // A dialog returns no status, so the files decide: once they match the full result, the loop
      // ends, and this last run is not counted as a failure.
      if (differing(now, after).empty()) break;  // filed and recorded
      EXPECT_EQ(differing(now, before), std::vector<std::string>{});
      EXPECT_EQ(lines_of(screen)[16], "Problem too large -- out of memory!") << screen;
      if (HasFailure() || n > 100000) break;
    }
    EXPECT_GT(failures, 3) << f.what;
    restore(before);
  }
}

}  // namespace
}  // namespace korv::test
