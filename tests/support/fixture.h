// Test fixture: a fresh temporary user directory per test, the settings
// pointed at it, and helpers to drive dialogs and menus with scripted keys
// and to read back screens and files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "model/des.h"
#include "shell/batch.h"
#include "shell/procedure.h"
#include "shell/shell.h"
#include "support/text.h"

namespace korv::test {

using con::ENTER;
using con::ESC;
using con::pgdn;
using con::pgup;

class user_dir_test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs `dialog` through run_procedure with the given keys; running out of
  // keys ends the run.  Returns the screen as screen_text() gives it.
  std::string run_dialog(void (*dialog)(), const std::string& keys);
  // The same for a procedure row (its own dialog or the skeleton).
  std::string run_dialog(const procedure& p, const std::string& keys);
  // Runs any function with scripted keys (for menus: e.g. main_loop).
  template <class F>
  std::string run_keys(const std::string& keys, F&& f) {
    con::scripted_keys src(keys);
    con::set_key_source(&src);
    try {
      f();
    } catch (const con::keys_exhausted&) {
    }
    con::set_key_source(nullptr);
    keys_left_ = src.remaining();
    return con::screen_text();
  }
  size_t keys_left() const { return keys_left_; }

  std::string path(const std::string& name) const;  // in the user directory
  std::string read_file(const std::string& name) const;  // "" when missing
  bool exists(const std::string& name) const;
  // A MAKEIT.TXT written here is the test's own: TearDown does not check
  // that its records read back.
  void write_file(const std::string& name, const std::string& bytes);
  std::string history() const { return read_file("MAKEIT.TXT"); }
  std::string row(int r) const { return con::row_text(r); }

  std::filesystem::path root_;  // temporary; user directory is root_/user
  size_t keys_left_ = 0;
  // Set when the history holds texts of the test's own (see write_file).
  bool wrote_history_ = false;
};

// A procedure of the common shape, written with the shell's pieces: one
// input, one output, the input copied; record "T2 = Copy(T1)".
void copy_dialog();
// The same as a procedure row.
extern const procedure copy_procedure;

// A record of control data: the events disabled, then the events forced.
des_state dat_record(std::vector<uint16_t> disabled, std::vector<uint16_t> forced = {});

// Small DES built inline: transitions as {source, event, target}.
struct tr {
  int32_t source;
  uint16_t event;
  int32_t target;
};
des make_des(int32_t states, std::initializer_list<tr> trans,
             std::initializer_list<int32_t> marked = {});
// An ADS: make_des with its time bounds.
des ads_of(int32_t n, std::initializer_list<tr> trans, std::vector<time_bound> bounds,
           std::initializer_list<int32_t> marked = {});

// Runs the built program with `args` (no shell), KORV_INI pointed at
// `ini`; its standard error stream is returned in `err`.  Returns the exit
// status (-1 when it did not exit normally).
int run_program(const std::vector<std::string>& args, const std::string& ini, std::string& err);

// The 25 rows of a screen_text(), trailing spaces trimmed as it gives them.
std::vector<std::string> lines_of(const std::string& screen);

}  // namespace korv::test
