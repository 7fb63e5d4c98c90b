/*
 * Shows the Create screen and carries out the option picked there: typed entry, a blank text
 * template, or an import. Typed entry fills a local DES through a chain of dialogs, each of which
 * can end the procedure by returning false, and only the last step, file_created, stores and
 * records it. The template and import paths ask for file names through prompt_file_name and set
 * proc_cancel when that fails. One create_procedure serves both kinds of DES, with the ads flag
 * choosing texts, extensions and dialogs.
 */
#include "create/create.h"

#include <algorithm>
#include <string>

#include "console/console.h"
#include "create/entry.h"
#include "formats/create_records.h"
#include "formats/ui/template_procedures.h"
#include "formats/templates.h"
#include "model/io_desff.h"
#include "ops/events.h"
#include "shell/shell.h"

namespace korv {
namespace {

using namespace con;

void lines(int n) {
  for (int i = 0; i < n; ++i) new_line();
}

// Stores the typed DES, records it and tells the user where it went.  A
// failed store leaves the loader's message on the screen and records nothing.
void file_created(const des& d, const std::string& name, bool ads) {
  if (mem_error) return;  // the shell shows the out-of-memory closing
  des_filing f;
  f.d = &d;
  f.name = name;
  f.ads = ads;
  f.record = ads ? create_record_ads(name, d) : create_record_tds(name, d);
  f.wrapped = true;
  f.indent = create_record_indent(name);
  const run_result r = store_and_record(screen_sink, f);
  if (r.status != 0) {
    // A failed store leaves the loader's message; a lost record its own.
    if (!r.has_counts) new_line();
    return_prompt();
    return;
  }
  filed_message(name, ads ? ".ADS" : ".TDS");
}

// Each dialog depends on what the ones before it put into name and d. Since d is local, leaving
// early drops all that was typed, and file_created is not reached.
void enter_tds() {
  clear_screen();
  put("CREATE");
  lines(2);
  std::string name;
  if (!ask_output("Enter name of TDS ...  ", ".TDS", name)) return;
  des d;
  if (!create_entry_dialog(false, name, d)) return;
  // The events come from the transitions just typed, so they can be collected only once
  // create_entry_dialog has filled d.states.
  const event_set events = collect_events(d.states);
  std::vector<uint16_t> picked;
  if (!forcible_dialog_tds(events, name, picked)) return;
  event_set_add(d.forcible, picked);
  if (!nondeterminism_check(d, name, false)) return;
  file_created(d, name, false);
}

void enter_ads() {
  clear_screen();
  put("CREATE");
  lines(2);
  std::string name;
  if (!ask_output("Enter name of ADS ...  ", ".ADS", name)) return;
  des d;
  if (!create_entry_dialog(true, name, d)) return;
  const event_set events = collect_events(d.states);
  // An ADS keeps its forcible flags inside the time bounds, not in d.forcible as a TDS does. The
  // bounds must therefore exist before set_bound_forcible marks the picked events in them.
  if (!time_bound_dialog(events, d.bounds)) return;
  std::vector<uint16_t> picked;
  if (!forcible_dialog_ads(events, picked)) return;
  set_bound_forcible(d.bounds, picked, 1);
  if (!nondeterminism_check(d, name, false)) return;
  file_created(d, name, true);
}

void write_template(bool ads) {
  const template_kind kind = ads ? template_kind::aas : template_kind::ats;
  lines(2);
  put(ads ? "Generate AAS file with template" : "Generate ATS file with template");
  lines(2);
  std::string name, path;
  if (prompt_file_name(path, ads ? ".AAS" : ".ATS",
                       ads ? "Enter name of AAS ....  " : "Enter name of ATS ....  ", name,
                       true) != 0) {
    proc_cancel = 1;
    return;
  }
  std::string error;
  if (!write_template_file(path, blank_template(name, kind), error)) {
    new_line();
    put(error);
    new_line();
    return_prompt();
    return;
  }
  // The four lines below and the prompt after them need rows 17 to 21. From row 18 on the cursor
  // is moved back to row 17, with rows 16 to 21 cleared first so that older text does not show
  // through.
  if (cursor_row() > 17) {
    for (int r = 16; r <= 21; ++r) clear_row(r);
    set_cursor(0, 17);
  }
  put("Now exit to OS, use your ASCII editor to complete the file");
  new_line();
  cprintf("%s,", path.c_str());
  new_line();
  put("return to KORV, and use FD to convert");
  new_line();
  cprintf("%s%s to %s%s", name.c_str(), ads ? ".AAS" : ".ATS", name.c_str(),
          ads ? ".ADS" : ".TDS");
  new_line();
  return_prompt();
}

// An untimed DES brought in as a TDS: no origins, no timers, no forcible
// events.  The importer keeps each transition list as the file has it, so
// the lists are put in (event, target) order here before filing.
void import_untimed() {
  lines(2);
  std::string in_name, in_path, out_name, out_path;
  if (prompt_file_name(in_path, ".DES", "Enter name of DES ....  ", in_name, false) != 0 ||
      prompt_file_name(out_path, ".TDS", "Enter name of TDS ...  ", out_name, true) != 0) {
    proc_cancel = 1;
    return;
  }
  des d;
  if (!import_des(build_path(in_name, ""), 0, d)) {
    new_line();
    cprintf("%s is not a DES file that can be imported!", in_path.c_str());
    new_line();
    return_prompt();
    return;
  }
  for (auto& s : d.states) {
    s.atg_origin.clear();
    s.timers.clear();
    // std::unique removes equal neighbours only, so the sort has to come first. A transition the
    // file lists twice is then filed once.
    std::sort(s.trans.begin(), s.trans.end());
    s.trans.erase(std::unique(s.trans.begin(), s.trans.end()), s.trans.end());
  }
  d.forcible.clear();
  d.bounds.clear();
  d.kind = 0;
  // Tested before the store, so that a DES built while memory ran out is not written.
  if (mem_error) return;
  if (store_tds(build_path(out_name, ""), d) == 0) {
    new_line();
    return_prompt();
  }
}

void create_procedure(bool ads) {
  clear_screen();
  put("CREATE");
  lines(2);
  show_esc_hint();
  new_line();
  put(ads ? "1. .ADS file (prompts user to enter ADS data fast and sequentially;"
          : "1. .TDS file (prompts user to enter TDS data fast and sequentially;");
  new_line();
  put("   any entry errors can be corrected later using Edit)");
  lines(2);
  put(ads ? "2. .AAS  file (provides user with ADS template for flexible ASCII"
          : "2. .ATS  file (provides user with TDS template for flexible ASCII");
  new_line();
  put("   text file editing)");
  lines(3);
  put(ads ? "Please choose Option 1 or 2 ....  " : "Please choose Option 1, or 2 ....  ");
  int key = 0;
  // The upper limit is 3 for a TDS and 2 for an ADS, so the last branch below is meant for a TDS
  // alone.
  const int option = read_int(1, ads ? 2 : 3, key);
  // The key is looked at before the number, because any option other than 1 or 2 would fall
  // through to the import.
  if (key == KEY_ESC) {
    proc_cancel = 1;
    return;
  }
  if (option == 1) {
    if (ads)
      enter_ads();
    else
      enter_tds();
  } else if (option == 2) {
    write_template(ads);
  } else {
    import_untimed();
  }
}

void create_tds_dialog() { create_procedure(false); }
void create_ads_dialog() { create_procedure(true); }

}  // namespace

const procedure create_tds_procedure{.record = "Create",
                                     .menu = menu_id::ttg,
                                     .keys = "0",
                                     .dialog = create_tds_dialog,
                                     .batch = create_tds_batch};
const procedure create_ads_procedure{.record = "ACreate",
                                     .menu = menu_id::atg,
                                     .keys = "0",
                                     .dialog = create_ads_dialog,
                                     .batch = create_ads_batch};

}  // namespace korv
