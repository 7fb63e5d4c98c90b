/*
 * Turns text templates into filed TDS or ADS, either one chosen by name or all those in the user
 * directory. The option screen leads to file_one or file_all; both read through read_template and
 * file through file_created_des, which the batch forms of Create and ACreate use as well. A single
 * file is read in report mode, so its errors can be listed, while the run over the directory stops
 * at each file's first error and lists the names of the files that failed. Leaving a prompt is
 * passed on through the shared proc_cancel.
 */
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "formats/create_records.h"
#include "formats/ui/template_procedures.h"
#include "model/io_desff.h"
#include "shell/names.h"
#include "shell/shell.h"

namespace korv {
namespace {

bool is_ats(template_kind k) { return k == template_kind::ats; }
const char* des_kind(template_kind k) { return is_ats(k) ? "TDS" : "ADS"; }

// Header lines shared by the option screen and the pages of "file all".
void option_screen(template_kind k) {
  proc_header("FILE", is_ats(k) ? "TDS2 = FILE(ATS1)" : "ADS2 = FILE(AAS1)");
  con::cprintf("1.  File one .%s to .%s", template_kind_name(k), des_kind(k));
  con::new_line();
  con::cprintf("2.  File all .%s to .%s", template_kind_name(k), des_kind(k));
  con::new_line();
  con::new_line();
  con::put("Please choose Option 1 or 2 ....  ");
}

// Starts a new screen when the cursor is already below row 12, to give the list room. Of 14 errors
// the first ten are shown.
void report_errors(template_kind k, const std::string& path, const template_result& r) {
  if (con::cursor_row() > 12) {
    proc_header("FILE", is_ats(k) ? "TDS2 = FILE(ATS1)" : "ADS2 = FILE(AAS1)");
    con::new_line();
  }
  con::new_line();
  con::cprintf("Error(s) reading file: %s", path.c_str());
  con::new_line();
  con::new_line();
  for (size_t i = 0; i < r.errors.size() && i < size_t(TEMPLATE_ERRORS_SHOWN); ++i) {
    con::put(template_error_text(k, r.errors[i]));
    con::new_line();
  }
  con::return_prompt();
}

void file_one(template_kind k) {
  const std::string ext = template_extension(k), des_ext = template_des_extension(k);
  proc_header("FILE", is_ats(k) ? "TDS2 = FILE(ATS1)" : "ADS2 = FILE(AAS1)");
  std::string name, tpl_path;
  proc_cancel = prompt_file_name(tpl_path, ext,
                                 is_ats(k) ? "Enter name of ATS1 ........  "
                                           : "Enter name of AAS1 ........  ",
                                 name, false);
  if (proc_cancel) return;
  con::cprintf("Same name for %s2?   (*y/n)   ", des_kind(k));
  // Esc cancels, N asks for a new name, and every other key counts as the default yes, with `out`
  // still holding the template's name.
  int key = con::read_key();
  if (key == con::KEY_ESC) {
    proc_cancel = 1;
    return;
  }
  con::echo_key(key);
  con::new_line();
  con::new_line();
  const std::string new_prompt = std::string("Enter new name for ") + des_kind(k) + "2 ....  ";
  std::string out = name, out_path;
  if (key == 'N' || key == 'n')
    proc_cancel = prompt_file_name(out_path, des_ext, new_prompt, out, true);
  else
    proc_cancel = confirm_output_name(out_path, des_ext, new_prompt, out);
  if (proc_cancel) return;

  // r.d is complete only when r.ok(), so the errors must be dealt with before anything is filed.
  template_result r = read_template(tpl_path, k, template_mode::report);
  if (!r.ok()) {
    report_errors(k, tpl_path, r);
    return;
  }
  mark_end();
  if (file_created_des(screen_sink, r.d, out, k).status != 0) {
    con::return_prompt();
    return;
  }
  for (int row = 19; row <= 21; ++row) con::clear_row(row);
  con::set_cursor(0, 20);
  con::cprintf("%s has been filed as %s%s%s", name.c_str(), cfg().user_dir.c_str(), out.c_str(),
               des_ext.c_str());
  con::return_prompt();
}

// The templates of the user directory, sorted by file name.
std::vector<std::string> template_files(template_kind k) {
  namespace fs = std::filesystem;
  std::vector<std::string> out;
  std::error_code ec;
  const std::string ext = template_extension(k);
  // The error_code forms keep a missing or unreadable directory from throwing; the loop then ends
  // with the names found so far.
  for (fs::directory_iterator it(cfg().user_dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fe;
    if (!it->is_regular_file(fe)) continue;
    std::string f = it->path().filename().string();
    // The length test leaves out a file named just ".ATS", which would give an empty DES name. The
    // match is case-sensitive, so "m.ats" is passed over.
    if (f.size() > ext.size() && f.ends_with(ext)) out.push_back(f);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The failure list, page by page; returns when the user leaves it.
void failure_pages(template_kind k, int successes, const std::vector<std::string>& failed) {
  // page_start[p] is the index in `failed` of the first name on page p, which lets U go back to
  // it. The list must not be empty, since a page prints a name before it tests for the end;
  // file_all returns earlier when nothing failed.
  std::vector<size_t> page_start{0};
  size_t page = 0;
  bool first = true;  // the first page continues the screen as it stands
  for (;; first = false) {
    if (!first) {
      option_screen(k);
      con::put("2");
      con::new_line();
      con::new_line();
      con::cprintf("Number of successful filings is: %d", successes);
      con::new_line();
      con::new_line();
      con::put("Failures:  ");
    }
    size_t i = page_start[page];
    int in_row = 0;
    bool end = false;
    for (;;) {
      // Four names to a row; the 11 blanks set the next row under the first name, behind
      // "Failures:  ".
      if (in_row == 4) {
        con::new_line();
        con::cprintf("%-11s", "");
        in_row = 0;
      }
      con::cprintf("%-12s   ", failed[i].c_str());
      ++in_row;
      ++i;
      // Tested before the row limit, so a last name that just fills the page ends the list instead
      // of opening an empty page.
      if (i == failed.size()) {
        end = true;
        break;
      }
      if (con::cursor_row() >= 19) break;
    }
    // A page's end is recorded once, when the newest page is drawn; without the first test, going
    // U and then D would append the same start again.
    if (page + 1 == page_start.size() && !end) page_start.push_back(i);
    con::clear_row(20);
    con::cprintf("Locate .%s errors by inspection or by FD/%s->%s/Option 1.", template_kind_name(k),
                 template_kind_name(k), des_kind(k));
    con::new_line();
    con::put("Use your ASCII Editor to correct.");
    con::clear_row(23);
    con::put("D=PgDn  U=PgUp  Esc (Exit)  ");
    for (;;) {
      int key = con::read_key();
      if (key == con::KEY_ESC) return;
      if (key == 'U' || key == 'u') {
        if (page == 0) continue;
        --page;
        break;
      }
      // On the last page Enter leaves and D does nothing; on earlier pages both go forward.
      if (end) {
        if (key == con::KEY_ENTER) return;
        continue;
      }
      if (key == 'D' || key == 'd' || key == con::KEY_ENTER) {
        ++page;
        break;
      }
    }
  }
}

// A template file name as the skipped list shows it: what a terminal cannot
// show as '?', cut to 24 characters.
std::string shown_file_name(const std::string& f) {
  std::string out;
  for (char c : f) {
    // Reached with a 25th character: 21 characters and the dots remain, while a name of exactly 24
    // stays whole.
    if (out.size() == 24) {
      out.replace(21, 3, "...");
      break;
    }
    out += static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) >= 127 ? '?' : c;
  }
  return out;
}

// The templates left out because no prompt could name what they would file,
// with the reason, a page at a time; the option screen is then shown again
// for the summary.
void skipped_pages(template_kind k, const std::vector<std::pair<std::string, name_fault>>& skipped) {
  size_t i = 0;
  while (i < skipped.size()) {
    option_screen(k);
    con::put("2");
    con::new_line();
    con::new_line();
    con::put("Skipped, as no prompt can name the result:");
    con::new_line();
    for (; i < skipped.size() && con::cursor_row() < 21; ++i) {
      con::cprintf("  %-24s  %s", shown_file_name(skipped[i].first).c_str(),
                   name_fault_reason(skipped[i].second));
      con::new_line();
    }
    con::clear_row(23);
    con::put("Press <Enter> to go on  ");
    while (con::read_key() != con::KEY_ENTER) {
    }
  }
  // Leaves the cursor behind the chosen option, where file_all picks up its position for the
  // summary.
  option_screen(k);
  con::put("2");
}

void file_all(template_kind k) {
  int successes = 0;
  std::vector<std::string> failed;
  std::vector<std::pair<std::string, name_fault>> skipped;
  // Kept so that the summary can continue behind the chosen option once the processing notice has
  // been shown and cleared.
  int row = con::cursor_row(), col = con::cursor_col();
  show_processing();
  for (const std::string& f : template_files(k)) {
    // Cut at the last dot, so "a.b.ATS" gives "a.b".
    const std::string name = f.substr(0, f.rfind('.'));
    // The same rule as every prompt: a name no prompt can type would file a
    // DES nobody can name, under a record that does not read back.
    if (name_fault fault = name_rule(name); fault != name_fault::none) {
      skipped.emplace_back(f, fault);
      continue;
    }
    bool ok = false;
    try {
      template_result r = read_template(cfg().user_dir + f, k, template_mode::batch);
      // Evaluated in this order, so that nothing is filed from a faulty template or after memory
      // ran out while reading.
      ok = r.ok() && !mem_error && file_created_des(screen_sink, r.d, name, k).status == 0;
    } catch (const std::bad_alloc&) {
      ok = false;
    }
    // Cleared for each file, so that one that ran out of memory does not make the following ones
    // fail.
    mem_error = 0;
    if (ok)
      ++successes;
    else
      failed.push_back(f);
  }
  con::clear_row(22);
  con::clear_row(23);
  if (!skipped.empty()) {
    skipped_pages(k, skipped);
    row = con::cursor_row();
    col = con::cursor_col();
  }
  con::set_cursor(col, row);
  con::new_line();
  con::new_line();
  con::cprintf("Number of successful filings is: %d", successes);
  con::new_line();
  con::new_line();
  if (failed.empty()) {
    con::cprintf("Failures: %d", 0);
    if (con::cursor_row() < 23) con::new_line();
    con::return_prompt();
    return;
  }
  con::put("Failures:  ");
  failure_pages(k, successes, failed);
}

void file_template_dialog(template_kind k) {
  option_screen(k);
  con::show_esc_hint();
  int key = 0;
  int option = con::read_int(1, 2, key);
  // Tested before the option, which is of no use after Esc.
  if (key == con::KEY_ESC) {
    proc_cancel = 1;
    return;
  }
  if (option == 1)
    file_one(k);
  else
    file_all(k);
}

void file_template_ats_dialog() { file_template_dialog(template_kind::ats); }
void file_template_aas_dialog() { file_template_dialog(template_kind::aas); }

}  // namespace

// Files `d` together with a Create or ACreate record built from its contents, so a DES from a
// template is recorded like one entered by Create. The filing holds a pointer to `d`, not a copy,
// so `d` must stay alive and unchanged until store_and_record returns.
run_result file_created_des(const sink& out, const des& d, const std::string& name,
                            template_kind k) {
  des_filing f;
  f.d = &d;
  f.name = name;
  f.ads = !is_ats(k);
  f.record = is_ats(k) ? create_record_tds(name, d) : create_record_ads(name, d);
  f.wrapped = true;
  f.indent = create_record_indent(name);
  return store_and_record(out, f);
}

const procedure file_template_ats_procedure{
    .menu = menu_id::ttg, .keys = "FD", .dialog = file_template_ats_dialog};
const procedure file_template_aas_procedure{
    .menu = menu_id::atg, .keys = "FD", .dialog = file_template_aas_dialog};

}  // namespace korv
