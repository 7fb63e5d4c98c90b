// The skeleton dialog and batch form of a procedure row, and the run that
// both end in.
#include "shell/procedure.h"

#include <cstdio>

#include "console/console.h"
#include "shell/menus.h"

namespace korv {
namespace {

// Compares the text; `==` on the two char pointers would compare addresses.
bool is_ads(const char* ext) { return std::string_view(ext) == ".ADS"; }

// The extension of the row's (first) result file.
const char* output_ext(const procedure& p) {
  // The first output or new_name prompt decides. A row without one gives "", which run_call treats
  // as neither ".ADS" nor ".DAT".
  for (const prompt& q : p.prompts)
    if (q.kind == prompt_kind::output || q.kind == prompt_kind::new_name) return q.ext;
  return "";
}

size_t input_count(const procedure& p) {
  size_t n = 0;
  for (const prompt& q : p.prompts) n += q.kind == prompt_kind::input;
  return n;
}

// "TDS" or "ADS", as the batch form's messages name the inputs.
const char* input_kind(const procedure& p) {
  for (const prompt& q : p.prompts)
    if (q.kind == prompt_kind::input) return is_ads(q.ext) ? "ADS" : "TDS";
  return "TDS";
}

bool ask_prompts(call& c) {
  // Asks in row order and appends each name to in_names or out_names; run_call later pairs the
  // names with the prompts by position.
  for (const prompt& q : c.proc.prompts) {
    std::string name;
    switch (q.kind) {
      case prompt_kind::input:
        if (!ask_input(q.text, q.ext, name)) return false;
        c.in_names.push_back(name);
        break;
      case prompt_kind::output:
        if (!ask_output(q.text, q.ext, name)) return false;
        c.out_names.push_back(name);
        break;
      case prompt_kind::new_name: {
        // The new name is derived from the latest input, so an input prompt must come before this
        // one in the row: back() on an empty list is undefined. `question` is a printf format that
        // receives that input's name.
        const std::string& in = c.in_names.back();
        con::cprintf(q.question, in.c_str());
        if (!answer_new_name(in, q.ext, q.text, name)) return false;
        c.out_names.push_back(name);
        break;
      }
      case prompt_kind::line:
        con::put(q.text);
        con::new_line();
        break;
    }
  }
  return true;
}

}  // namespace

void call::refuse(std::string first, std::string second, std::string third) {
  // Only stores the refusal. run_call shows it once `compute` has returned, so `compute` must
  // return by itself after calling this.
  refused = true;
  refusal[0] = std::move(first);
  refusal[1] = std::move(second);
  refusal[2] = std::move(third);
}

namespace {

// The check and the refusal of both input forms alike.
template <class G, class Check, class Culprits>
bool check_consistent(call& c, const std::vector<G>& in, Check check, const char* kind,
                      Culprits culprits) {
  // A check result of 0 means consistent. Both graphs must be loaded, so this belongs in a step
  // after run_call's loading. Without `culprits` the refusal's third line stays empty.
  if (check(in[0], in[1]) == 0) return true;
  std::string named;
  if (culprits) {
    std::vector<uint16_t> only_first, only_second;
    culprits(in[0], in[1], only_first, only_second);
    named = forcible_culprits_text(c.in_names.size() > 0 ? c.in_names[0] : "", only_first,
                                   c.in_names.size() > 1 ? c.in_names[1] : "", only_second);
  }
  c.refuse(forcible_inconsistent_text(kind), "Please resolve !", named);
  return false;
}

}  // namespace

bool call::consistent(int (*check)(const des&, const des&), const char* kind,
                      culprit_fn culprits) {
  return check_consistent(*this, in, check, kind, culprits);
}

bool call::flat_consistent(int (*check)(const flat_graph&, const flat_graph&), const char* kind,
                           flat_culprit_fn culprits) {
  // For rows with `flat_inputs`: run_call then loads into `flat_in` and leaves `in` alone, so the
  // check must match the row's input form.
  return check_consistent(*this, flat_in, check, kind, culprits);
}

std::string head_of(const call& c) {
  // A head set on the call wins. Otherwise the inputs come first and the extra arguments after
  // them: result T3, input T1 and argument "[1,2]" give "T3 = Proc(T1,[1,2])". `result_name` goes
  // before the first output name.
  if (!c.head.empty()) return c.head;
  std::vector<std::string> args = c.in_names;
  args.insert(args.end(), c.args.begin(), c.args.end());
  const std::string& result =
      !c.result_name.empty() ? c.result_name
                             : (c.out_names.empty() ? std::string() : c.out_names[0]);
  return record_head(result, c.proc.record ? c.proc.record : "", args);
}

// The part that dialog and batch runs share: load the inputs, ask what depends on them, compute,
// then file by the row's `files` kind. Failures before filing return status 1, and nothing is
// filed.
run_result run_call(call& c) {
  run_result failed;
  failed.status = 1;
  const procedure& p = c.proc;
  if (p.flat_inputs)
    c.flat_in.resize(c.in_names.size());
  else
    c.in.resize(c.in_names.size());
  // Counts inputs, not prompts, because output and line prompts have no entry in in_names.
  size_t i = 0;
  for (const prompt& q : p.prompts) {
    if (q.kind != prompt_kind::input) continue;
    const int32_t kind = std::string_view(q.ext) == ".DAT" ? -1 : 0;
    const bool ok = p.flat_inputs ? load_input_tds(c.out, c.in_names[i], c.flat_in[i], kind)
                    : is_ads(q.ext) ? load_input_ads(c.out, c.in_names[i], c.in[i], kind)
                                    : load_input_tds(c.out, c.in_names[i], c.in[i], kind);
    if (!ok) return failed;
    ++i;
  }
  // Asked only when the output goes to the screen, so a batch run does not stop here for a key. A
  // false answer counts as a cancel.
  if (c.out.screen && p.ask_loaded && !p.ask_loaded(c)) {
    proc_cancel = 1;
    return failed;
  }
  p.compute(c);
  if (c.refused) {
    c.out.refusal(c.refusal[0], c.refusal[1], c.refusal[2]);
    return failed;
  }
  const bool ads = is_ads(output_ext(p));
  const std::string name = c.out_names.empty() ? std::string() : c.out_names[0];
  switch (p.files) {
    case files_kind::des:
    case files_kind::two_des: {
      des_filing f;
      // The filing points into `c` rather than copying the graphs, so `c` must live until the
      // filing is done.
      f.d = &c.result;
      if (c.flat) f.g = &c.flat_result;
      f.name = name;
      f.ads = ads;
      f.kind = std::string_view(output_ext(p)) == ".DAT" ? -1 : 0;
      f.head = p.record ? head_of(c) : std::string();
      f.tail = c.tail;
      f.counts = c.counts;
      f.wrapped = p.wrapped;
      f.indent = c.indent;
      if (p.files == files_kind::des) return file_des(c.out, f);
      // The second filing starts as a copy of the first and so shares its extension kind, wrapping
      // and indent; graph, name, head and tail are then replaced. Its head is `head2` as it
      // stands, not built by head_of.
      des_filing g = f;
      g.d = &c.result2;
      g.name = c.out_names.size() > 1 ? c.out_names[1] : std::string();
      g.head = c.head2;
      g.tail = c.tail2;
      return file_two_des(c.out, f, g);
    }
    case files_kind::text:
      return file_text(c.out, name, output_ext(p), c.text, p.record ? head_of(c) : std::string(),
                       c.tail);
    case files_kind::verdict:
      return file_verdict(c.out, head_of(c), c.tail, p.wrapped, c.indent);
    case files_kind::nothing:
      break;
  }
  // Reached by rows that file nothing: status 0 and no record.
  return {};
}

void run_dialog_of(const procedure& p) {
  // A row's own dialog replaces the whole skeleton, including the header and the call to run_call.
  if (p.dialog) {
    p.dialog();
    return;
  }
  proc_header(p.title, p.signature);
  call c(p, screen_sink);
  if (!ask_prompts(c)) return;
  if (p.ask && !p.ask(c)) {
    proc_cancel = 1;
    return;
  }
  show_processing();
  run_call(c);
}

run_result run_batch_of(const procedure& p, const batch_record& r) {
  // A row's own batch function takes over completely. Otherwise a record that does not fit gives
  // status 2, before any input is loaded.
  if (p.batch) return p.batch(r);
  run_result bad;
  bad.status = 2;
  const char* proc = p.record ? p.record : "";
  call c(p, batch_sink);
  const size_t n = input_count(p);
  if (!p.parse_args) {
    std::vector<std::string> names;
    if (!batch_names(r, n, proc, input_kind(p), names)) return bad;
    // batch_names puts the result last: "T2 = Trim(T1)" gives {T1, T2}, so T2 becomes the output
    // and T1 is left as the input.
    c.out_names.push_back(names.back());
    names.pop_back();
    c.in_names = std::move(names);
  } else {
    if (!p.parse_args(r, c)) return bad;
    // The first `n` arguments are the inputs, and a missing one becomes an empty name and is
    // refused. They are appended after parse_args has run, so parse_args must not add to in_names
    // itself, or the positions in run_call would shift.
    for (size_t i = 0; i < n; ++i) {
      c.in_names.push_back(i < r.args.size() ? batch_name(r.args[i], proc) : std::string());
      if (c.in_names.back().empty()) return bad;
    }
    c.out_names.push_back(batch_name(r.result, proc));
    if (c.out_names.back().empty()) return bad;
  }
  mark_start();
  return run_call(c);
}

procedure_table table_of(const std::vector<const procedure*>& rows) {
  procedure_table t;
  for (const procedure* p : rows) {
    // The tables keep pointers to the rows, which must outlive them. The dialog slot stays null
    // because run_dialog_of picks between the row's own dialog and the skeleton. A row can be in
    // one menu and in the batch list at once.
    if (p->menu == menu_id::ttg) t.ttg.push_back({p->keys, nullptr, p});
    if (p->menu == menu_id::atg) t.atg.push_back({p->keys, nullptr, p});
    if (p->record) t.batch.push_back(p);
  }
  return t;
}

}  // namespace korv
