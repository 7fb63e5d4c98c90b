// The batch forms of the Create and ACreate records: the DES is rebuilt from
// the record's lists and filed as Create files it.
#include <array>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/ui/template_procedures.h"
#include "ops/events.h"
#include "shell/shell.h"

namespace korv {
namespace {

// Reads the record's lists into d in two steps. Forcible events and time bounds go into d at once,
// while marks, outputs and transitions wait in their own vectors, because the state vector can be
// sized only when every list has been read and the highest state is known. The record is held by
// reference, so it must outlive this object.
struct rebuild {
  const batch_record& r;
  bool ads;
  std::string error;
  des d;
  int64_t top_state = -1;  // highest state the lists name
  // Stays -1 without a [states] list, so that an explicit count of 0 can be told from none.
  int64_t given_states = -1;
  std::vector<std::pair<int64_t, int64_t>> marks_vocals[2];  // [0] marks, [1] (state, output)
  std::vector<std::array<int64_t, 3>> trans;

  bool bad(const std::string& what) {
    error = std::string(ads ? "ACreate" : "Create") + ": " + record_excerpt(what);
    return false;
  }

  // "[a,b,c]" with exactly `want` numbers.
  bool tuple(const std::string& item, int64_t* out, size_t want) {
    std::string tag;
    std::vector<std::string> parts;
    if (!parse_list(item, tag, parts) || !tag.empty() || parts.size() != want) return false;
    for (size_t i = 0; i < want; ++i)
      if (!parse_number(parts[i], out[i])) return false;
    return true;
  }

  // Accepts 0 to MAX_ENTRY_STATES - 1 and raises top_state, from which run() derives the size of
  // the DES and its bounds check.
  bool state(int64_t s) {
    if (s < 0 || s >= MAX_ENTRY_STATES) return false;
    top_state = std::max(top_state, s);
    return true;
  }

  bool event_ok(int64_t e) const { return e >= (ads ? 1 : 0) && e <= MAX_LABEL; }

  bool list(const std::string& arg) {
    std::string tag;
    std::vector<std::string> items;
    if (!parse_list(arg, tag, items)) return bad("not a list: " + arg);
    if (tag == "mark") {
      for (const std::string& it : items) {
        int64_t s;
        if (!parse_number(it, s) || !state(s)) return bad("bad marker state " + it);
        marks_vocals[0].push_back({s, 0});
      }
    } else if (tag == "voc") {
      for (const std::string& it : items) {
        int64_t v[2];
        // The tests run left to right: tuple() fills v before state() and the range test read it.
        // Outputs are the two-digit numbers 10 to 99.
        if (!tuple(it, v, 2) || !state(v[0]) || v[1] < 10 || v[1] > 99)
          return bad("bad vocal state " + it);
        marks_vocals[1].push_back({v[0], v[1]});
      }
    } else if (tag == "tran") {
      for (const std::string& it : items) {
        int64_t v[3];
        if (!tuple(it, v, 3) || !state(v[0]) || !event_ok(v[1]) || !state(v[2]))
          return bad("bad transition " + it);
        trans.push_back({v[0], v[1], v[2]});
      }
    } else if (tag == "forcible") {
      for (const std::string& it : items) {
        int64_t e;
        if (!parse_number(it, e) || !event_ok(e)) return bad("bad forcible event " + it);
        if (!ads) {
          event_insert(d.forcible, uint16_t(e));
        } else {
          // An ADS keeps the forcible flag in the event's time bound, so its time bounds list must
          // come before its forcible list.
          auto* b = find_bound(d.bounds, uint16_t(e));
          if (!b) return bad("forcible event " + it + " has no time bound before it");
          const uint16_t one[] = {uint16_t(e)};
          set_bound_forcible(d.bounds, one, 1);
        }
      }
    } else if (tag == "time bounds" && ads) {
      for (const std::string& it : items) {
        int64_t v[3];
        if (!tuple(it, v, 3) || !event_ok(v[0]) || v[1] < 0 || v[1] > v[2] || v[2] > INFINITE_BOUND)
          return bad("bad time bound " + it);
        time_bound b{uint16_t(v[0]), uint16_t(v[1]), uint16_t(v[2]), 0};
        // Ordered by event alone: [5,0,3] and [5,1,2] clash although their bounds differ, and the
        // second one ends the run.
        if (!sorted_insert(d.bounds, b, [](const time_bound& x, const time_bound& y) {
              return x.event < y.event;
            }))
          return bad("event " + std::to_string(v[0]) + " has two time bounds");
      }
    } else if (tag == "states") {
      if (items.size() != 1 || !parse_number(items[0], given_states) || given_states < 0 ||
          given_states > MAX_ENTRY_STATES)
        return bad("bad state count " + arg);
    } else {
      return bad("unknown list " + arg);
    }
    return true;
  }

  bool run() {
    for (size_t i = 1; i < r.args.size(); ++i)
      if (!list(r.args[i])) return false;
    // The [states] count comes first, then the record's counts, then the highest state plus one.
    // With [0,5,3] as the one entry n is 4; a given count of 6 adds states 4 and 5, which no list
    // names.
    int64_t n = top_state + 1;
    if (given_states >= 0) {
      if (r.has_counts && r.states != given_states)
        return bad("[states] and the counts disagree");
      n = given_states;
    } else if (r.has_counts) {
      n = r.states;
    }
    if (n > MAX_ENTRY_STATES) return bad("more than 2000000 states");
    // Guards the indexing below: with state 3 named and a count of 3, index 3 would lie behind the
    // last state.
    if (top_state >= n) return bad("state " + std::to_string(top_state) + " outside the DES");
    d.states.resize(size_t(n));
    for (auto [s, v] : marks_vocals[0]) set_marked(d.states[size_t(s)], true);
    for (auto [s, v] : marks_vocals[1]) set_vocal_output(d.states[size_t(s)], int(v));
    // A triple is source, event, target, so [0,5,3] puts target 3 with event 5 into the list of
    // state 0.
    for (const auto& t : trans)
      tran_insert(d.states[size_t(t[0])].trans, des_tran{int32_t(t[2]), uint16_t(t[1])});
    return true;
  }
};

run_result create_batch(const batch_record& r, bool ads) {
  run_result bad;
  bad.status = 2;
  const char* proc = ads ? "ACreate" : "Create";
  const std::string name = batch_name(r.result, proc);
  if (name.empty()) return bad;
  if (r.args.empty() || batch_name(r.args[0], proc) != name) {
    std::fprintf(stderr, "%s names its DES twice, as in X = %s(X,...)\n", proc, proc);
    return bad;
  }
  // Filled by position, so the values must follow the order of the fields in rebuild.
  rebuild b{r, ads, {}, {}, -1, -1, {}, {}};
  if (!b.run()) {
    std::fprintf(stderr, "%s\n", b.error.c_str());
    return bad;
  }
  mark_start();
  return file_created_des(batch_sink, b.d, name, ads ? template_kind::aas : template_kind::ats);
}

}  // namespace

run_result create_tds_batch(const batch_record& r) { return create_batch(r, false); }
run_result create_ads_batch(const batch_record& r) { return create_batch(r, true); }

}  // namespace korv
