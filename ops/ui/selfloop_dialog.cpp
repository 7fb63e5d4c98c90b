/*
 * Adjoins selfloops to a DES or complements it, with labels, time bounds and forcible events taken
 * from dialogs or from a batch record. Both sources fill a label_args, which args_of turns into
 * the record's argument texts in c.args; the compute functions parse those texts again, so what is
 * computed is what is recorded. args_of and parse_args_of must therefore stay exact counterparts.
 * Selfloop has its own dialog, since it offers to reuse the input name, while Complement asks its
 * extra questions after the name prompts.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "ops/complement.h"
#include "ops/compose.h"
#include "ops/events.h"
#include "ops/product.h"
#include "ops/reach.h"
#include "ops/ui/edit_procedures.h"
#include "shell/dialogs.h"

namespace korv {
namespace {

// What the dialogs ask beyond the names, and the record carries: the
// labels (events to adjoin, or auxiliary labels), for an ADS their new time
// bounds, and the new forcible events among them.
struct label_args {
  std::vector<uint16_t> labels;
  // Used for an ADS only, and parallel to labels: bounds[i] belongs to labels[i].
  std::vector<time_bound> bounds;
  // A subset of labels that never contains tick; parse_args_of enforces this.
  std::vector<uint16_t> forcible;
};

// Without brackets, so that args_of can put a tag such as "new forcible " in front.
std::string join(const std::vector<uint16_t>& v) {
  std::string s;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) s += ",";
    s += std::to_string(v[i]);
  }
  return s;
}

// The record arguments behind the input name.  AComplement writes nothing
// at all for no labels ("A2 = AComplement(A1,)"); the others an empty list.
std::vector<std::string> args_of(const label_args& a, bool ads, bool complement) {
  // For an ASelfloop with label 5, bound (5,2,10) and 5 forcible the result is "[5]", "[new time
  // bounds [5,2,10]]", "[new forcible 5]". The order is fixed, because parse_args_of reads by
  // position.
  std::vector<std::string> args;
  if (ads && complement && a.labels.empty()) {
    args.push_back("");
  } else {
    args.push_back("[" + join(a.labels) + "]");
  }
  // Left out when there are no labels, just as the reader then expects no bounds.
  if (ads && !a.labels.empty()) {
    std::string s = "[new time bounds ";
    for (size_t i = 0; i < a.bounds.size(); ++i) {
      const time_bound& b = a.bounds[i];
      if (i) s += ",";
      s += "[" + std::to_string(b.event) + "," + std::to_string(b.lower) + "," +
           std::to_string(b.upper) + "]";
    }
    args.push_back(s + "]");
  }
  if (!a.forcible.empty()) args.push_back("[new forcible " + join(a.forcible) + "]");
  return args;
}

// Label 0 is tick, which an ADS may not be given, so its range starts at 1. The check is made on
// 64 bits, before the value is narrowed.
bool parse_label(const std::string& item, bool ads, uint16_t& out) {
  int64_t v = 0;
  if (!parse_number(item, v) || v < (ads ? 1 : 0) || v > MAX_LABEL) return false;
  out = uint16_t(v);
  return true;
}

// Reads the arguments args_of writes (from position 1 of `args`); false
// with the reason in `error`.
bool parse_args_of(const std::vector<std::string>& args, bool ads, label_args& a,
                   std::string& error) {
  a = label_args{};
  // args[0] is the input name, so even an empty label list needs a second argument.
  if (args.size() < 2) {
    error = "a label list is missing";
    return false;
  }
  std::string tag;
  std::vector<std::string> items;
  // Index of the next argument to read; it moves on only past parts that are present, since the
  // later ones are optional.
  size_t k = 1;
  // An empty text is AComplement's way of writing no labels; it is accepted here for the other
  // procedures as well.
  if (!args[1].empty()) {
    if (!parse_list(args[1], tag, items) || !tag.empty()) {
      error = "\"" + args[1] + "\" is not a list of labels";
      return false;
    }
    for (const std::string& item : items) {
      uint16_t e = 0;
      if (!parse_label(item, ads, e)) {
        error = "\"" + item + "\" is not an event label (" + (ads ? "1" : "0") + "..999)";
        return false;
      }
      event_insert(a.labels, e);
    }
  }
  ++k;
  if (ads && !a.labels.empty()) {
    // The count is compared with a.labels, that is after insertion, not with the items of the
    // label text.
    if (k >= args.size() || !parse_list(args[k], tag, items) || tag != "new time bounds" ||
        items.size() != a.labels.size()) {
      error = "the time bounds of the labels are missing: [new time bounds [e,l,u],...]";
      return false;
    }
    for (size_t i = 0; i < items.size(); ++i) {
      std::string inner_tag;
      std::vector<std::string> f;
      int64_t e = 0, l = 0, u = 0;
      // Each bound must name the label at the same position and satisfy 0 <= lower <= upper <=
      // INFINITE_BOUND. [5,2,10] passes for label 5, while [5,10,2] is refused.
      if (!parse_list(items[i], inner_tag, f) || !inner_tag.empty() || f.size() != 3 ||
          !parse_number(f[0], e) || !parse_number(f[1], l) || !parse_number(f[2], u) ||
          e != a.labels[i] || l < 0 || u < l || u > INFINITE_BOUND) {
        error = "\"" + items[i] + "\" is not the time bound [event,lower,upper] of label " +
                std::to_string(a.labels[i]);
        return false;
      }
      a.bounds.push_back(time_bound{uint16_t(e), uint16_t(l), uint16_t(u), 0});
    }
    ++k;
  }
  // Whatever follows must be the forcible list. It may be absent but not empty, as args_of never
  // writes an empty one.
  if (k < args.size()) {
    if (!parse_list(args[k], tag, items) || tag != "new forcible" || items.empty()) {
      error = "\"" + args[k] + "\" is not [new forcible labels]";
      return false;
    }
    for (const std::string& item : items) {
      uint16_t e = 0;
      if (!parse_label(item, ads, e) || e == TICK || !event_find(a.labels, e)) {
        error = "forcible \"" + item + "\" is not one of the labels (tick never is)";
        return false;
      }
      event_insert(a.forcible, e);
    }
    ++k;
  }
  // A surplus argument is an error, so a record is not replayed with part of it ignored.
  if (k != args.size()) {
    error = "unexpected \"" + args[k] + "\"";
    return false;
  }
  return true;
}

// The labels' time bounds (ADS) and forcible events, after the label list.
bool ask_bounds_and_forcible(bool ads, const std::string& name, label_args& a) {
  // Forcible events are gathered here first and reach a.forcible only when no dialog was
  // cancelled.
  std::vector<uint16_t> picked;
  if (ads) {
    // The bounds are asked first; if that dialog returns false the forcible one is not opened.
    if (!time_bound_dialog(a.labels, a.bounds) || !forcible_dialog_ads(a.labels, picked))
      return false;
    con::clear_row(22);
    con::clear_row(23);
  } else if (!forcible_dialog_tds(a.labels, name, picked)) {
    return false;
  }
  event_set_add(a.forcible, picked);
  return true;
}

// Rebuilds the label_args from c.args, putting the input name (or an empty text) in front because
// parse_args_of starts at position 1.
label_args args_in(const call& c, bool ads) {
  std::vector<std::string> all{c.in_names.empty() ? std::string() : c.in_names[0]};
  all.insert(all.end(), c.args.begin(), c.args.end());
  label_args a;
  std::string error;
  parse_args_of(all, ads, a, error);  // made by args_of: always reads
  return a;
}

// Checks a record's arguments and stores them in args_of's own spelling; on an error c.args is
// left as it was. The complement flag matters only for how an ADS without labels is written.
bool parse_for(const batch_record& r, call& c, bool ads, bool complement) {
  label_args a;
  std::string error;
  if (!parse_args_of(r.args, ads, a, error)) {
    std::fprintf(stderr, "%s: %s: %s\n", c.proc.record, error.c_str(), r.text.c_str());
    return false;
  }
  c.args = args_of(a, ads, complement);
  return true;
}

// --- Selfloop ----------------------------------------------------------------

void selfloop_compute(call& c, bool ads) {
  const label_args a = args_in(c, ads);
  // A reference: the input is edited in place and finally moved into c.result, so c.in[0] must not
  // be used after that.
  des& d = c.in[0];
  add_selfloops(d, a.labels);
  if (!ads) {
    // Adds to the forcible events the TDS already has; none is removed.
    event_set_add(d.forcible, a.forcible);
  } else if (!d.states.empty()) {
    // Determined before the merge, while d.bounds still holds the input's own bounds.
    const std::string culprit = empty_interval_culprit(d.bounds, a.bounds);
    // True means that a label's old and new bounds have no common interval. The refusal leaves
    // c.result unset, although the selfloops are already in c.in[0].
    if (merge_time_bounds(d.bounds, a.bounds)) {
      c.refuse(std::string(EMPTY_INTERVAL_MESSAGE), culprit);
      return;
    }
    // After the merge, so that entries for newly adjoined labels are there to be marked.
    set_bound_forcible(d.bounds, a.forcible, 1);
  }
  c.result = std::move(d);
}
void selfloop_tds_compute(call& c) { selfloop_compute(c, false); }
void selfloop_ads_compute(call& c) { selfloop_compute(c, true); }

// Asks for names, labels, bounds and forcible events in turn, with ESC leaving at any question. A
// TDS then goes through run_call, while an ADS is loaded, computed and filed step by step here.
void selfloop_dialog(const procedure& p, bool ads) {
  const char* ext = ads ? ".ADS" : ".TDS";
  proc_header("SELFLOOP", "TDS2 = SELFLOOP (TDS1, EVENT_LIST)");
  call c(p, screen_sink);
  std::string in, out;
  if (!ask_input(ads ? "Enter name of ADS1 to be augmented ....  "
                     : "Enter name of TDS1 to be augmented ....  ",
                 ext, in))
    return;
  con::put(ads ? "Same name for ADS2?   (*y/n)   " : "Same name for TDS2?   (*y/n)   ");
  const int key = con::read_key();
  if (key == con::KEY_ESC) {
    proc_cancel = 1;
    return;
  }
  // Only n or N asks for a new name. Any other key except ESC means yes, and the result is then
  // filed under the input's name.
  if (key == 'n' || key == 'N') {
    con::echo_key(key);
    kit::lines(2);
    if (!ask_output(ads ? "Enter new name for ADS2 ...............  "
                        : "Enter new name for TDS2 ...............  ",
                    ext, out))
      return;
  } else {
    kit::lines(2);
    out = in;
  }
  label_args a;
  // The tick hint is shown for a TDS only, since label 0 is not allowed for an ADS.
  const auto first = [ads] {
    con::put(ads ? "Enter list of events to be adjoined.  Terminate list with -1."
                 : "Enter list of events to be adjoined (0=tick).  Terminate list with -1.");
    kit::lines(2);
  };
  const auto next = [] {
    con::put("Continue to enter list of events to be adjoined.  Terminate list with -1.");
    kit::lines(2);
  };
  if (!label_list_field(first, next, ads, a.labels)) return;
  if (!ask_bounds_and_forcible(ads, out, a)) return;
  c.in_names = {in};
  c.out_names = {out};
  // Must come before the computation, which takes its labels from c.args and not from the local a.
  c.args = args_of(a, ads, false);
  show_processing();
  if (!ads) {
    run_call(c);
    return;
  }
  // ASelfloop goes back to the menu as soon as it has filed: no return
  // prompt (a refusal or a failed filing still waits for it, so that its
  // message is read).
  c.in.resize(1);
  if (!load_input_ads(in, c.in[0])) return;
  p.compute(c);
  // Nothing is filed after a refusal; its two texts, the message and the culprit or advice, are
  // shown instead.
  if (c.refused) {
    c.out.refusal(c.refusal[0], c.refusal[1]);
    return;
  }
  con::clear_row(23);
  des_filing f;
  // A pointer, not a copy: c must outlive the store_and_record call.
  f.d = &c.result;
  f.name = out;
  f.ads = true;
  f.head = head_of(c);
  f.wrapped = true;
  if (store_and_record(c.out, f).status != 0) c.out.return_prompt();
}

void selfloop_tds_dialog() { selfloop_dialog(selfloop_tds_procedure, false); }
void selfloop_ads_dialog() { selfloop_dialog(selfloop_ads_procedure, true); }

// The two flags are ads and complement, in that order.
bool selfloop_tds_parse(const batch_record& r, call& c) { return parse_for(r, c, false, false); }
bool selfloop_ads_parse(const batch_record& r, call& c) { return parse_for(r, c, true, false); }

// --- Complement --------------------------------------------------------------

void complement_compute(call& c, bool ads) {
  // Refuses a nondeterministic input first, then merges the bounds or forcible events,
  // complements, and keeps the reachable part.
  const label_args a = args_in(c, ads);
  des& d = c.in[0];
  // Toggling markers and adding a dump state complements only a
  // deterministic DES.
  if (is_nondeterministic(d)) {
    c.refuse(c.in_names[0] + " is nondeterministic: Complement needs a deterministic " +
                 (ads ? "ADS !" : "TDS !"),
             "Please resolve !");
    return;
  }
  if (ads) {
    const std::string culprit = empty_interval_culprit(d.bounds, a.bounds);
    // Checked before complement_des, so a refused call has not had its states altered.
    if (merge_time_bounds(d.bounds, a.bounds)) {
      c.refuse(std::string(EMPTY_INTERVAL_MESSAGE), culprit);
      return;
    }
    set_bound_forcible(d.bounds, a.forcible, 1);
  } else {
    event_set_add(d.forcible, a.forcible);
  }
  // Must precede the reach step: when a state goes, reach prunes the forcible or time-bound list
  // to events found on transitions, and an auxiliary label has none until the complement is built.
  complement_des(d, a.labels);
  if (ads)
    reach_ads(d);
  else
    reach_tds(d);
  c.result = std::move(d);
}
void complement_tds_compute(call& c) { complement_compute(c, false); }
void complement_ads_compute(call& c) { complement_compute(c, true); }

// Any key except n, N and ESC means no auxiliary labels; the bounds and forcible dialogs are then
// called with an empty list.
bool complement_ask(call& c, bool ads) {
  const char* des1 = ads ? "ADS1" : "TDS1";
  con::cprintf("Compute complement using event labels of %s only? (*y/n)  ", des1);
  const int key = con::read_key();
  if (key == con::KEY_ESC) return false;
  label_args a;
  if (key == 'n' || key == 'N') {
    con::echo_key(key);
    kit::lines(2);
    const auto first = [des1] {
      con::cprintf("Enter auxiliary LIST of event labels not in %s;", des1);
      con::new_line();
      con::put("type -1 to quit:");
      kit::lines(2);
    };
    // Redraws the header for a further page, hence the reference to c, whose procedure supplies
    // title and signature.
    const auto next = [&c, des1] {
      proc_header(c.proc.title, c.proc.signature);
      con::put("Continue to enter auxilary LIST");
      con::new_line();
      con::cprintf("of event labels not in %s;", des1);
      kit::lines(2);
    };
    if (!label_list_field(first, next, ads, a.labels)) return false;
  }
  // The output name is already known, because the name prompts are answered before this step.
  if (!ask_bounds_and_forcible(ads, c.out_names[0], a)) return false;
  c.args = args_of(a, ads, true);
  return true;
}
bool complement_tds_ask(call& c) { return complement_ask(c, false); }
bool complement_ads_ask(call& c) { return complement_ask(c, true); }

bool complement_tds_parse(const batch_record& r, call& c) { return parse_for(r, c, false, true); }
bool complement_ads_parse(const batch_record& r, call& c) { return parse_for(r, c, true, true); }

}  // namespace

// Complement's key in the same menu is 10, which also starts with 1; the carriage return tells the
// two apart.
const procedure selfloop_tds_procedure{
    .record = "Selfloop",
    .menu = menu_id::ttg,
    .keys = "1\r",
    .title = "SELFLOOP",
    .signature = "TDS2 = SELFLOOP (TDS1, EVENT_LIST)",
    .prompts = {{prompt_kind::input, "Enter name of TDS1 to be augmented ....  ", ".TDS"},
                {prompt_kind::output, "Enter new name for TDS2 ...............  ", ".TDS"}},
    .compute = selfloop_tds_compute,
    .wrapped = true,
    .parse_args = selfloop_tds_parse,
    .dialog = selfloop_tds_dialog,
};

const procedure selfloop_ads_procedure{
    .record = "ASelfloop",
    .menu = menu_id::atg,
    .keys = "1",
    .title = "SELFLOOP",
    .signature = "TDS2 = SELFLOOP (TDS1, EVENT_LIST)",
    .prompts = {{prompt_kind::input, "Enter name of ADS1 to be augmented ....  ", ".ADS"},
                {prompt_kind::output, "Enter new name for ADS2 ...............  ", ".ADS"}},
    .compute = selfloop_ads_compute,
    .wrapped = true,
    .parse_args = selfloop_ads_parse,
    .dialog = selfloop_ads_dialog,
};

// flat_inputs is left out because complement_compute edits the state lists of c.in[0].
const procedure complement_tds_procedure{
    .record = "Complement",
    .menu = menu_id::ttg,
    .keys = "10",
    .title = "COMPLEMENT",
    .signature = "TDS2 = COMPLEMENT (TDS1, LIST)",
    .prompts = {{prompt_kind::input, "Enter name of TDS1 ....  ", ".TDS"},
                {prompt_kind::output, "Enter name of TDS2 ....  ", ".TDS"}},
    .compute = complement_tds_compute,
    .wrapped = true,
    .ask = complement_tds_ask,
    .parse_args = complement_tds_parse,
};

// Uses ask, not a dialog of its own, so the ordinary name prompts come first and
// complement_ads_ask adds the label questions.
const procedure complement_ads_procedure{
    .record = "AComplement",
    .menu = menu_id::atg,
    .keys = "6",
    .title = "COMPLEMENT",
    .signature = "ADS2 = COMPLEMENT (ADS1, LIST)",
    .prompts = {{prompt_kind::input, "Enter name of ADS1 ....  ", ".ADS"},
                {prompt_kind::output, "Enter name of ADS2 ....  ", ".ADS"}},
    .compute = complement_ads_compute,
    .wrapped = true,
    .ask = complement_ads_ask,
    .parse_args = complement_ads_parse,
};

}  // namespace korv
