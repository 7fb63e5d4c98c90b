// The batch runner on any script, in a scratch user directory that holds a
// few files of every kind: whatever the records say, the run ends with a
// status, and nothing is written outside the scratch directory.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/procedures.h"
#include "model/io_desff.h"
#include "shell/batch.h"
#include "shell/shell.h"

namespace {
namespace fs = std::filesystem;

const korv::procedure_table& table() {
  static const korv::procedure_table t = korv::all_procedures();
  return t;
}

struct scratch {
  fs::path root, user;
  scratch() {
    // In memory where there is room: every store syncs its file.
    char shm[] = "/dev/shm/korv-fuzz-batch-XXXXXX";
    char tmp[] = "/tmp/korv-fuzz-batch-XXXXXX";
    const char* made = ::mkdtemp(shm);
    if (!made) made = ::mkdtemp(tmp);
    if (!made) std::abort();
    root = made;
    user = root / "user";
    korv::set_io_message_sink([](std::string_view) {});
  }
};

// A fresh user directory with two TDS, a control-data file, two ADS and a
// history, made by the runner itself.
void prepare(const scratch& s) {
  std::error_code ec;
  fs::remove_all(s.user, ec);
  fs::create_directories(s.user);
  korv::cfg().user_dir_text = s.user.string();
  korv::cfg().user_dir = s.user.string() + "/";
  korv::cfg().clocking = 0;
  static const char* const seed =
      "P = Create(P,[mark 0],[voc [1,10]],[tran [0,1,1],[1,0,0],[1,2,0]],[forcible 1])\n\n"
      "E = Create(E,[mark 0,1],[tran [0,1,1],[1,0,1],[1,2,0]],[forcible 1])\n\n"
      "S = Supcon(P,E)\n\n"
      "D = Condat(P,S)  Controllable.\n\n"
      "A = ACreate(A,[mark 0],[time bounds [1,0,2],[2,1,1000]],[forcible 1],"
      "[tran [0,1,1],[1,2,0]])\n\n"
      "B = ACreate(B,[time bounds [3,0,1]],[tran [0,3,0]])\n\n";
  if (korv::run_batch_records(korv::split_records(seed), table().batch) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const scratch s;
  prepare(s);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  korv::run_batch_records(korv::split_records(text), table().batch);
  // Nothing may land beside the user directory.
  for (const auto& e : fs::directory_iterator(s.root))
    if (e.path() != s.user) std::abort();
  return 0;
}
