/*
 * Runs the isomorphism, nonconflict, event-collecting and sanity procedures, from the menus and
 * from batch records. A screen run first stores the cursor position in c.values; the compute step
 * then calls the checking routine, returns to that position and prints the verdict there. The
 * verdict leaves the compute step by a different field per procedure: c.head for isomorphism,
 * c.result_name for nonconflict, c.choice for sanity, while the event collector fills c.result.
 * Isomorphism and sanity have batch handlers of their own, because their record forms differ from
 * the plain "result = name(arguments)".
 */
#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "ops/checks.h"
#include "ops/isomorph.h"
#include "ops/ui/inspect_procedures.h"

namespace korv {
namespace {

// The verdicts are shown where the prompts left the cursor: remembered
// after them, in c.values.
bool remember_cursor(call& c) {
  // Column first, then row: back_to_prompts reads the two by position. The result is true in every
  // case, so this step cannot cancel the call.
  c.values = {con::cursor_col(), con::cursor_row()};
  return true;
}

// Needs the two values of remember_cursor; at() throws when they are absent. The compute functions
// therefore call it only under c.out.screen.
void back_to_prompts(const call& c) {
  con::set_cursor(int(c.values.at(0)), int(c.values.at(1)));
}

// --- Isomorph ----------------------------------------------------------------

// The pairs that are not the identity, a page at a time; ESC ends the
// listing early.
void show_correspondence(const std::vector<int32_t>& corr) {
  // Later pages are cleared from this row down, so the verdict printed above it stays in view.
  const int first_row = con::cursor_row();
  for (size_t i = 0; i < corr.size(); ++i) {
    // With corr = {0,2,1} state 0 is skipped and the pairs [1,2] and [2,1] are listed.
    if (corr[i] == int32_t(i)) continue;
    // Tested before a pair is printed, so a full last page raises no needless prompt, and row 23
    // stays free for the prompt itself.
    if (con::cursor_row() > 21) {
      con::clear_row(23);
      con::put("Press <Enter> to page corresponding states or <ESC> to return  ");
      // Starts at 0 so that a key is read at least once; keys other than Enter and ESC are
      // ignored.
      int key = 0;
      while (key != con::KEY_ENTER && key != con::KEY_ESC) key = con::read_key();
      // Leaves the for loop, not just the wait, so the closing new line is still written.
      if (key == con::KEY_ESC) break;
      for (int r = first_row; r <= 24; ++r) con::clear_row(r);
      con::set_cursor(0, first_row + 1);
    }
    // No line break: entries follow one another along the row, each 20 columns wide for state
    // numbers of up to five digits.
    con::cprintf("  [ %5d, %5d ]  ", int(i), int(corr[i]));
  }
  con::new_line();
}

// Decides the verdict, shows it on a screen run and composes the record text in c.head, which the
// screen output does not influence.
void isomorph_compute(call& c, bool ads) {
  const std::string& name1 = c.in_names[0];
  const std::string& name2 = c.in_names[1];
  // A DES is isomorphic to itself, so equal names skip the search; corr then stays empty and the
  // result reads as the identity.
  const bool same = name1 == name2;
  std::vector<int32_t> corr;
  // TDS inputs come loaded flat (the row's flat_inputs), ADS ones editable.
  const bool iso = same || (ads ? iso_test(c.in[0], c.in[1], true, corr)
                                : iso_test(c.flat_in[0], c.flat_in[1], false, corr));
  // Doubles as the "no item yet" flag for the comma: corr = {0,2,1} gives "[1,2],[2,1]" and clears
  // it at state 1.
  bool identity = true;
  std::string items;
  // The iso test keeps whatever a failed search left in corr out of the record.
  for (size_t i = 0; i < corr.size() && iso; ++i) {
    if (corr[i] == int32_t(i)) continue;
    if (!identity) items += ",";
    identity = false;
    items += "[" + std::to_string(i) + "," + std::to_string(corr[i]) + "]";
  }
  if (c.out.screen) {
    con::clear_row(22);
    con::clear_row(23);
    back_to_prompts(c);
    if (iso) {
      con::cprintf("%s and %s are isomorphic, under state correspondence", name1.c_str(),
                   name2.c_str());
      con::new_line();
      con::new_line();
      if (!same && !corr.empty() && !identity) show_correspondence(corr);
      if (identity) {
        con::put("   IDENTITY");
        con::new_line();
      }
    } else {
      con::cprintf("%s and %s are not isomorphic", name1.c_str(), name2.c_str());
      con::new_line();
    }
    con::clear_row(23);
  }
  // The second name goes first: for T1 and T2 this gives "true = Isomorph(T2,T1;[[1,2],[2,1]])",
  // or ";identity" as the tail. A false verdict has no tail.
  c.head = std::string(iso ? "true" : "false") + " = " + c.proc.record + "(" + name2 + "," +
           name1 + (!iso ? "" : identity ? ";identity" : ";[" + items + "]") + ")";
}
void isomorph_tds_compute(call& c) { isomorph_compute(c, false); }
void isomorph_ads_compute(call& c) { isomorph_compute(c, true); }

// The name in "T1;identity" or "T1;[[1,2],[2,1]]" (or a bare "T1").  A name
// may hold ';' itself, but never '[' and, being upper case, never
// "identity": so the tail is found from those.
std::string name_before_correspondence(const std::string& arg) {
  static const std::string identity = ";identity";
  // The size must be strictly greater, so the name returned by this branch is never empty.
  if (arg.size() > identity.size() &&
      arg.compare(arg.size() - identity.size(), identity.size(), identity) == 0)
    return arg.substr(0, arg.size() - identity.size());
  // "T1;[[1,2],[2,1]]" is cut at position 2, giving "T1". Without ";[" find returns npos, and
  // substr then yields the whole argument.
  return arg.substr(0, arg.find(";["));
}

// "true = Isomorph(T2,T1;...)": the second DES first, the correspondence
// after a ';' (not read).
run_result isomorph_batch(const procedure& p, const batch_record& r) {
  // Returned for malformed arguments and unusable names, before anything has run.
  run_result bad;
  bad.status = 2;
  // Evaluated ahead of the argument check below, hence its own size test before args[1] is
  // touched.
  const std::string second = r.args.size() == 2 ? name_before_correspondence(r.args[1]) : "";
  if (r.args.size() != 2 || (r.result != "true" && r.result != "false")) {
    std::fprintf(stderr,
                 "%s takes a verdict and two names, e.g. \"true = %s(X2,X1;identity)\": %s\n",
                 p.record, p.record, r.text.c_str());
    return bad;
  }
  call c(p, batch_sink);
  // Undoes the swap made in c.head: the record's second name becomes input 1, so a replay composes
  // its names in the recorded order.
  c.in_names = {batch_name(second, p.record), batch_name(r.args[0], p.record)};
  if (c.in_names[0].empty() || c.in_names[1].empty()) return bad;
  mark_start();
  return run_call(c);
}
run_result isomorph_tds_batch(const batch_record& r) {
  return isomorph_batch(isomorph_tds_procedure, r);
}
run_result isomorph_ads_batch(const batch_record& r) {
  return isomorph_batch(isomorph_ads_procedure, r);
}

// --- Nonconflict -------------------------------------------------------------

void nonconflict_compute(call& c) {
  const bool ok = nonconflicting(c.flat_in[0], c.flat_in[1]);
  if (c.out.screen) {
    con::clear_row(23);
    back_to_prompts(c);
    con::new_line();
    con::new_line();
    con::cprintf(ok ? "%s and %s are NONCONFLICTING" : "%s and %s are CONFLICTING!",
                 c.in_names[0].c_str(), c.in_names[1].c_str());
    con::new_line();
  }
  // The verdict stands where other procedures have an output name, as in "false =
  // Nonconflict(T1,T2)".
  c.result_name = ok ? "true" : "false";
}

// --- Allevents ---------------------------------------------------------------

void allevents_compute(call& c) { c.result = allevents_build(c.in[0]); }

// --- Sanity ------------------------------------------------------------------

void sanity_compute(call& c) {
  const bool sane = sanity_check(c.in[0]);
  // Set before the early return, because sanity_batch reads it after a run without a screen.
  c.choice = sane;
  if (!c.out.screen) return;
  con::clear_row(23);
  back_to_prompts(c);
  con::new_line();
  con::new_line();
  con::cprintf(sane ? "%s is OK." : "%s is insane.", c.in_names[0].c_str());
  c.out.return_prompt();
}

// Exit status: 2 for bad arguments or an unusable name, the run's own status if that is not 0,
// otherwise 0 for a sane TDS and 1 for an insane one.
run_result sanity_batch(const batch_record& r) {
  run_result result;
  result.status = 2;
  call c(sanity_procedure, batch_sink);
  if (r.args.size() != 1) {
    std::fprintf(stderr, "Sanity takes one TDS name, e.g. \"Sanity(T1)\": %s\n", r.text.c_str());
    return result;
  }
  c.in_names = {batch_name(r.args[0], "Sanity")};
  if (c.in_names[0].empty()) return result;
  result = run_call(c);
  // c.choice is looked at only after a run that ended with status 0; before that it holds no
  // verdict.
  if (result.status != 0) return result;
  std::printf(c.choice ? "%s is OK.\n" : "%s is insane.\n", c.in_names[0].c_str());
  // Standard output may be buffered when it is redirected; flushing hands the line over at once.
  std::fflush(stdout);
  result.status = c.choice ? 0 : 1;
  return result;
}

}  // namespace

// flat_inputs must agree with isomorph_compute, which reads c.flat_in when its ads argument is
// false.
const procedure isomorph_tds_procedure{
    .record = "Isomorph",
    .menu = menu_id::ttg,
    .keys = "I",
    .title = "ISOMORPH",
    .signature = "ISOMORPH (TDS1, TDS2)",
    .prompts = {{prompt_kind::input, "Enter name of TDS1 ....  ", ".TDS"},
                {prompt_kind::input, "Enter name of TDS2 ....  ", ".TDS"}},
    .compute = isomorph_tds_compute,
    .files = files_kind::verdict,
    .wrapped = true,
    .flat_inputs = true,
    .ask = remember_cursor,
    .batch = isomorph_tds_batch,
};

// flat_inputs is left out because the ADS branch of isomorph_compute reads c.in.
const procedure isomorph_ads_procedure{
    .record = "AIsomorph",
    .menu = menu_id::atg,
    .keys = "I",
    .title = "ISOMORPH",
    .signature = "ISOMORPH (ADS1, ADS2)",
    .prompts = {{prompt_kind::input, "Enter name of ADS1 ....  ", ".ADS"},
                {prompt_kind::input, "Enter name of ADS2 ....  ", ".ADS"}},
    .compute = isomorph_ads_compute,
    .files = files_kind::verdict,
    .wrapped = true,
    .ask = remember_cursor,
    .batch = isomorph_ads_batch,
};

// Has no batch handler of its own: the record is a plain verdict with two names, without a
// correspondence tail.
const procedure nonconflict_procedure{
    .record = "Nonconflict",
    .menu = menu_id::ttg,
    .keys = "N",
    .title = "NONCONFLICT",
    .signature = "NONCONFLICT (TDS1, TDS2)",
    .prompts = {{prompt_kind::input, "Enter name of TDS1 ....  ", ".TDS"},
                {prompt_kind::input, "Enter name of TDS2 ....  ", ".TDS"}},
    .compute = nonconflict_compute,
    .files = files_kind::verdict,
    .flat_inputs = true,
    .ask = remember_cursor,
};

const procedure allevents_procedure{
    .record = "Allevents",
    .menu = menu_id::ttg,
    .keys = "H4",
    .title = "ALLEVENTS",
    .signature = "TDS2 = ALLEVENTS (TDS1)",
    .prompts = {{prompt_kind::input, "Enter name of TDS1 to be searched .....  ", ".TDS"},
                {prompt_kind::output, "Enter name of TDS2 ....................  ", ".TDS"}},
    .compute = allevents_compute,
};

// Files nothing, so the verdict reaches sanity_batch through c.choice alone.
const procedure sanity_procedure{
    .record = "Sanity",
    .menu = menu_id::ttg,
    .keys = "H5",
    .title = "CHECK TDS SANITY",
    .signature = "CHECK (TDS1)",
    .prompts = {{prompt_kind::input, "Enter name of TDS ...  ", ".TDS"}},
    .compute = sanity_compute,
    .files = files_kind::nothing,
    .ask = remember_cursor,
    .batch = sanity_batch,
};

}  // namespace korv
