/*
 * Applies a set of edit changes to a DES in memory, and turns such a set into record text and
 * back. parse_edit_lists fills an edit_changes from a record's arguments; apply_edit then runs the
 * sections in a fixed order, followed by edit_cut and edit_close. State numbers in the sections
 * are those from before a new initial state is moved to the front, which happens only in edit_cut.
 * Errors come back as text, an empty string meaning success, and changes made before an error stay
 * in the DES.
 */
#include "create/edit.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "ops/cut.h"
#include "ops/events.h"
#include "ops/reach.h"
#include "shell/batch.h"

namespace korv {
namespace {

bool bound_less(const time_bound& a, const time_bound& b) { return a.event < b.event; }

// Binary search, so bounds must be sorted by event. The result points into the vector and must not
// be kept across an insertion; it is null when the event has no bound.
time_bound* bound_of(std::vector<time_bound>& bounds, uint16_t e) {
  auto it = std::lower_bound(bounds.begin(), bounds.end(), time_bound{e, 0, 0, 0}, bound_less);
  return it != bounds.end() && it->event == e ? &*it : nullptr;
}

bool state_ok(int64_t s) { return s >= 0 && s <= MAX_EDIT_STATE; }
// Output 0 counts as no output. Otherwise the lowest value is 10, so 9 is refused and 10 passes.
bool output_ok(int64_t v) { return v == 0 || (v >= 10 && v <= MAX_EDIT_OUTPUT); }

void clear_reach(des& d) {
  for (des_state& s : d.states) s.flags = uint16_t(s.flags & ~REACH_BIT);
}

}  // namespace

// Grows the list but does not shrink it. Asking for state 7 in a DES of 5 states creates 5, 6 and
// 7, and may move the states in memory, so references to them must be taken afterwards.
void ensure_state(des& d, int32_t s) {
  if (s >= state_count(d)) d.states.resize(size_t(s) + 1);
}

bool edit_mark(des& d, int32_t s) {
  if (s < state_count(d) && is_marked(d.states[size_t(s)])) return false;
  ensure_state(d, s);
  set_marked(d.states[size_t(s)], true);
  return true;
}

// Unlike edit_mark, this creates no state and does not check s; the caller must know that the
// state exists.
bool edit_unmark(des& d, int32_t s) {
  des_state& st = d.states[size_t(s)];
  if (!is_marked(st)) return false;
  set_marked(st, false);
  return true;
}

bool edit_add_tran(des& d, edit_triple t) {
  const int32_t n = state_count(d);
  if (t.source < n && t.target < n &&
      sorted_find(d.states[size_t(t.source)].trans, des_tran{t.target, t.event}))
    return false;
  // The target needs a state as much as the source does, or the new transition would lead past the
  // end of the list. With 3 states, a transition from 1 to 6 leaves 7.
  ensure_state(d, std::max(t.source, t.target));
  return tran_insert(d.states[size_t(t.source)].trans, des_tran{t.target, t.event});
}

bool edit_delete_tran(des& d, edit_triple t) {
  return tran_delete(d.states[size_t(t.source)].trans, des_tran{t.target, t.event});
}

void edit_set_output(des& d, int32_t s, int32_t output) {
  ensure_state(d, s);
  set_vocal_output(d.states[size_t(s)], output);
}

// Changes all outputs in one pass, looking at each state once, so changes do not chain: with pairs
// (10,20) and (20,30) a state with output 10 ends at 20, not 30. When two pairs share an old
// output, the first one counts. The result holds, in list order, the pairs that changed at least
// one state.
std::vector<std::pair<int32_t, int32_t>> apply_uniform_outputs(
    des& d, const std::vector<std::pair<int32_t, int32_t>>& pairs) {
  // The first pair of each old output, by its place in the list.
  std::map<int32_t, size_t> first;
  for (size_t i = 0; i < pairs.size(); ++i) first.emplace(pairs[i].first, i);
  std::vector<char> acted(pairs.size(), 0);
  for (des_state& s : d.states) {
    auto it = first.find(vocal_output(s));
    if (it == first.end()) continue;
    const auto& p = pairs[it->second];
    if (p.second == p.first) continue;
    set_vocal_output(s, p.second);
    acted[it->second] = 1;
  }
  std::vector<std::pair<int32_t, int32_t>> out;
  for (size_t i = 0; i < pairs.size(); ++i)
    if (acted[i]) out.push_back(pairs[i]);
  return out;
}

void add_default_bounds(std::vector<time_bound>& bounds, const std::vector<uint16_t>& events) {
  for (uint16_t e : events)
    sorted_insert(bounds, time_bound{e, 0, INFINITE_BOUND, 0}, bound_less);
}

void trim_trailing_states(des& d) {
  const size_t n = d.states.size();
  if (n == 0) return;
  // The trailing run of states with nothing of their own.  A state other
  // than 0 is reachable only through a transition into it, so among these
  // the ones no transition targets are exactly the unreachable ones: no
  // search from state 0 is needed, and no stale reach mark can count.
  size_t lo = n;
  // Stopping at 1 keeps state 0, even when it is empty.
  while (lo > 1) {
    const des_state& s = d.states[lo - 1];
    if (is_marked(s) || vocal_output(s) != 0 || !s.trans.empty()) break;
    --lo;
  }
  if (lo == n) return;
  // Only the end of the run can go, as dropping a state in the middle would renumber those after
  // it. Say states 3, 4 and 5 of 6 are empty and state 1 leads to 4: lo is 3, only the entry for 4
  // is set, and keep stops at 5. State 5 is dropped, while 3 stays although nothing leads to it.
  std::vector<char> targeted(n - lo, 0);
  for (const des_state& s : d.states)
    for (const des_tran& t : s.trans)
      if (t.target >= int32_t(lo) && size_t(t.target) < n) targeted[size_t(t.target) - lo] = 1;
  size_t keep = n;
  while (keep > lo && !targeted[keep - 1 - lo]) --keep;
  d.states.resize(keep);
}

// Moves state k to the front and shifts the states before it up by one; those after k keep their
// numbers. With k = 2 the order 0,1,2,3 becomes 2,0,1,3, so target 2 turns into 0, 0 into 1 and 1
// into 2. k must be the index of an existing state.
void make_initial_state(des& d, int32_t k) {
  auto& st = d.states;
  std::rotate(st.begin(), st.begin() + k, st.begin() + k + 1);
  for (des_state& s : st) {
    bool moved = false;
    for (des_tran& t : s.trans) {
      if (t.target == k) {
        t.target = 0;
        moved = true;
      } else if (t.target >= 0 && t.target < k) {
        ++t.target;
      }
    }
    // Only a target that became 0 can stand before its neighbours now.
    if (moved && !std::is_sorted(s.trans.begin(), s.trans.end()))
      std::sort(s.trans.begin(), s.trans.end());
  }
}

void edit_cut(des& d, const edit_changes& c, bool ads) {
  if (!c.deleted.empty()) {
    // The reach mark is borrowed as a keep mark: set on every state, then taken off the deleted
    // ones before cut_bad_transitions runs. It is cleared afterwards so that it cannot pass for a
    // real search result.
    for (des_state& s : d.states) s.flags |= REACH_BIT;
    for (int32_t s : c.deleted) d.states[size_t(s)].flags &= uint16_t(~REACH_BIT);
    cut_bad_transitions(d);
    clear_reach(d);
  }
  // This must follow the deletion, because it renumbers the states up to new_initial and c.deleted
  // still holds the old numbers. Trimming comes after both, when the final places of empty states
  // are known.
  if (c.new_initial > 0) make_initial_state(d, c.new_initial);
  trim_trailing_states(d);
  // Collected anew, since the cut may have removed the last transition of an event whose bound or
  // forcible entry is still there.
  const event_set events = collect_events(d.states);
  if (ads)
    prune_time_bounds(d.bounds, events);
  else
    prune_forcible(d.forcible, events);
}

void edit_close(des& d, const edit_changes& c, bool ads, int32_t loaded) {
  if (c.reachable) {
    // Old marks would otherwise mix with those of the new search.
    clear_reach(d);
    if (ads)
      reach_ads(d);
    else
      reach_tds(d);
  }
  // loaded is the state count from before the edit, compared here with the count after trimming.
  // An edit that adds states which are then all trimmed away leaves the origin and timers of state
  // 0 alone.
  if (state_count(d) > loaded && !d.states.empty()) {
    d.states[0].atg_origin.clear();
    d.states[0].timers.clear();
  }
}

namespace {

// The sections of a record's changes up to the deleted states, in the
// dialog's order; "" or what is wrong.
std::string apply_sections(des& d, const edit_changes& c, bool ads) {
  auto state_text = [](int64_t s) { return std::to_string(s); };
  // Additions may create states, so they are checked against the fixed limit only. Removals must
  // name a state that exists by then, which includes those the additions have just created.
  for (int32_t s : c.mark_added) {
    if (!state_ok(s)) return "marker state " + state_text(s) + " out of range";
    edit_mark(d, s);
  }
  for (int32_t s : c.mark_removed) {
    if (s < 0 || s >= state_count(d)) return "unmarked state " + state_text(s) + " not in the DES";
    edit_unmark(d, s);
  }
  std::vector<uint16_t> new_events;
  for (const edit_triple& t : c.trans_added) {
    if (!state_ok(t.source) || !state_ok(t.target) || t.event > MAX_LABEL || (ads && t.event == TICK))
      return "added transition out of range";
    edit_add_tran(d, t);
    new_events.push_back(t.event);
  }
  for (const edit_triple& t : c.trans_removed) {
    if (t.source < 0 || t.source >= state_count(d) || t.target < 0 || t.target >= state_count(d) ||
        t.event > MAX_LABEL)
      return "deleted transition " + state_text(t.source) + "," + state_text(t.event) + "," +
             state_text(t.target) + " not in the DES";
    edit_delete_tran(d, t);
  }
  // Taken after both transition lists, so an event added in this edit can be made forcible or
  // given bounds below, and one that lost its last transition cannot.
  const event_set events = collect_events(d.states);
  if (ads) {
    // Events on new transitions get default bounds before the forcible section, which looks for
    // the bound of each event it marks.
    std::sort(new_events.begin(), new_events.end());
    add_default_bounds(d.bounds, new_events);
    prune_time_bounds(d.bounds, events);
  } else {
    prune_forcible(d.forcible, events);
  }
  for (uint16_t e : c.forcible_added) {
    if (e == TICK || !event_find(events, e) || (ads && !bound_of(d.bounds, e)))
      return "forcible event " + state_text(e) + " is on no transition";
    if (ads)
      bound_of(d.bounds, e)->forcible = 1;
    else
      event_insert(d.forcible, e);
  }
  // Runs after the additions, so an event named in both lists ends up not forcible. In an ADS the
  // event must have a bound with the flag set; in a TDS it must be in d.forcible.
  for (uint16_t e : c.forcible_removed) {
    time_bound* b = ads ? bound_of(d.bounds, e) : nullptr;
    if (ads ? !b || !b->forcible : !event_find(d.forcible, e))
      return "removed forcible event " + state_text(e) + " is not forcible";
    if (ads)
      b->forcible = 0;
    else
      sorted_erase(d.forcible, e);
  }
  // The lower bound may equal the upper but not exceed it, and a controllable event must keep an
  // infinite upper bound: a range from 2 to 5 is accepted only for an event that is not
  // controllable.
  for (const time_bound& tb : c.bounds_changed) {
    if (!event_find(events, tb.event) || tb.lower > tb.upper || tb.upper > INFINITE_BOUND ||
        (is_controllable(tb.event) && tb.upper != INFINITE_BOUND))
      return "bad time bound for event " + state_text(tb.event);
    time_bound* b = bound_of(d.bounds, tb.event);
    if (!b) {
      sorted_insert(d.bounds, time_bound{tb.event, tb.lower, tb.upper, 0}, bound_less);
    } else {
      // Only the two limits are written, so the forcible flag set in the section above survives.
      b->lower = tb.lower;
      b->upper = tb.upper;
    }
  }
  if (!c.unif.empty() || !c.voc.empty()) {
    if (has_tick(d)) return "vocal outputs of a DES with tick transitions";
    // All uniform pairs are checked before any is applied. Outputs of single states follow and win
    // over them: with the uniform pair (10,20) and output 10 for state 3, state 3 ends at 10.
    for (auto [o, n] : c.unif)
      if (!output_ok(o) || !output_ok(n)) return "bad uniform output change";
    apply_uniform_outputs(d, c.unif);
    for (auto [s, o] : c.voc) {
      if (!state_ok(s) || !output_ok(o)) return "bad vocal output of state " + state_text(s);
      edit_set_output(d, s, o);
    }
  }
  for (int32_t s : c.deleted)
    if (s < 0 || s >= state_count(d)) return "deleted state " + state_text(s) + " not in the DES";
  // A negative value means that no new initial state was given. Otherwise state 0 must be among
  // the deleted states, and the replacement must exist and not be deleted itself. sorted_find
  // relies on c.deleted being in order.
  if (c.new_initial >= 0) {
    if (!sorted_find(c.deleted, int32_t(0)) || c.new_initial == 0 ||
        c.new_initial >= state_count(d) || sorted_find(c.deleted, c.new_initial))
      return "the new initial state must be a state kept in place of the deleted state 0";
  }
  return {};
}

std::string apply_edit(des& d, const edit_changes& c, bool ads) {
  // Read before the sections run, as they can add states.
  const int32_t loaded = state_count(d);
  std::string error = apply_sections(d, c, ads);
  if (!error.empty()) return error;
  edit_cut(d, c, ads);
  edit_close(d, c, ads, loaded);
  return {};
}

// --- the record -------------------------------------------------------------

void append_f(std::string& out, const char* fmt, long a, long b = 0, long c = 0) {
  char buf[96];
  // The numbers are passed as long, so formats must use %ld. Formats with fewer than three
  // placeholders are fine, as surplus arguments are ignored.
  std::snprintf(buf, sizeof buf, fmt, a, b, c);
  out += buf;
}

// ",[tag " + added items + removed items + "]", when there are any.
template <class T, class Put>
void signed_part(std::string& out, const char* tag, const std::vector<T>& added,
                 const std::vector<T>& removed, Put put) {
  if (added.empty() && removed.empty()) return;
  out += ",[";
  out += tag;
  out += ' ';
  // Shared by both loops, so that a comma also joins the last added item to the first removed one.
  // Marks 2 and 5 added and 7 removed give ",[mark +[2],+[5],-[7]]".
  bool first = true;
  for (const T& x : added) {
    if (!first) out += ',';
    first = false;
    put(out, '+', x);
  }
  for (const T& x : removed) {
    if (!first) out += ',';
    first = false;
    put(out, '-', x);
  }
  out += ']';
}

void put_number(std::string& out, char sign, long v) {
  out += sign;
  append_f(out, "[%ld]", v);
}

void common_head(std::string& out, std::string_view proc, std::string_view o, std::string_view in,
                 const edit_changes& c) {
  // Opens the parenthesis that common_tail closes, so every part written in between must begin
  // with its own comma.
  out.append(o).append(" = ").append(proc).append("(").append(in);
  signed_part(out, "mark", c.mark_added, c.mark_removed,
              [](std::string& s, char sign, int32_t v) { put_number(s, sign, v); });
  signed_part(out, "states", std::vector<int32_t>{}, c.deleted,
              [](std::string& s, char sign, int32_t v) { put_number(s, sign, v); });
  if (c.new_initial >= 0) append_f(out, ",[initial %ld]", c.new_initial);
}

void common_tail(std::string& out, const edit_changes& c, const des& d) {
  if (c.reachable) out += ",rch";
  out += ')';
  append_f(out, "  (%ld,%ld)\n\n", long(state_count(d)), long(transition_count(d)));
}

void forcible_part(std::string& out, const edit_changes& c) {
  signed_part(out, "forcible", c.forcible_added, c.forcible_removed,
              [](std::string& s, char sign, uint16_t v) { put_number(s, sign, v); });
}

void trans_part(std::string& out, const edit_changes& c) {
  signed_part(out, "trans", c.trans_added, c.trans_removed,
              [](std::string& s, char sign, const edit_triple& t) {
                s += sign;
                append_f(s, "[%ld,%ld,%ld]", t.source, t.event, t.target);
              });
}

void pairs_part(std::string& out, const char* tag,
                const std::vector<std::pair<int32_t, int32_t>>& pairs) {
  if (pairs.empty()) return;
  out += ",[";
  out += tag;
  out += ' ';
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (i) out += ',';
    append_f(out, "[%ld,%ld]", pairs[i].first, pairs[i].second);
  }
  out += ']';
}

// --- reading a record's lists -------------------------------------------------

std::string_view trim_view(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Splits at the commas outside brackets.
std::vector<std::string_view> split_items(std::string_view s) {
  std::vector<std::string_view> out;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '[') ++depth;
    if (s[i] == ']') --depth;
    if (s[i] == ',' && depth == 0) {
      out.push_back(trim_view(s.substr(start, i - start)));
      start = i + 1;
    }
  }
  // The text behind the last outer comma is added even when empty, so there is one item more than
  // there are outer commas, and an empty text gives one empty item.
  out.push_back(trim_view(s.substr(start)));
  return out;
}

// "[a,b,...]" with exactly `want` numbers, each from lo to hi.
bool bracket_numbers(std::string_view item, size_t want, int64_t lo, int64_t hi, int64_t* out) {
  item = trim_view(item);
  // The length test protects front and back on an empty item and keeps size() - 2 from wrapping
  // around. On failure, out may already hold some of the numbers.
  if (item.size() < 2 || item.front() != '[' || item.back() != ']') return false;
  const auto parts = split_items(item.substr(1, item.size() - 2));
  if (parts.size() != want) return false;
  for (size_t i = 0; i < want; ++i)
    if (!parse_number(parts[i], out[i]) || out[i] < lo || out[i] > hi) return false;
  return true;
}

// A wide limit for signed items, so that a number too large or negative for its list gets past
// bracket_numbers and meets that list's own check and message.
constexpr int64_t BIG = 1'000'000'000;

}  // namespace

std::string apply_edit_tds(des& d, const edit_changes& c) { return apply_edit(d, c, false); }
std::string apply_edit_ads(des& d, const edit_changes& c) { return apply_edit(d, c, true); }

// The lists stand in another order than apply_sections handles them. That does no harm, as
// parse_edit_lists goes by the tag and not by the place.
std::string edit_record_tds(std::string_view out, std::string_view in, const edit_changes& c,
                            const des& d) {
  std::string r;
  common_head(r, "Edit", out, in, c);
  forcible_part(r, c);
  trans_part(r, c);
  pairs_part(r, "voc", c.voc);
  pairs_part(r, "unif", c.unif);
  common_tail(r, c, d);
  return r;
}

std::string edit_record_ads(std::string_view out, std::string_view in, const edit_changes& c,
                            const des& d) {
  std::string r;
  common_head(r, "AEdit", out, in, c);
  forcible_part(r, c);
  if (!c.bounds_changed.empty()) {
    // Each change shows the bounds the event was left with.
    std::map<uint16_t, time_bound> last;
    for (const time_bound& b : c.bounds_changed) last[b.event] = b;
    r += ",[changed time bounds ";
    for (size_t i = 0; i < c.bounds_changed.size(); ++i) {
      // An event changed twice is written twice with its last bounds. Event 3 set to 0 and 10,
      // then to 2 and 8, gives "[  3 [   2,   8]]" both times.
      const time_bound& b = last[c.bounds_changed[i].event];
      if (i) r += ',';
      append_f(r, "[%3ld [%4ld,", b.event, b.lower);
      append_f(r, "%4ld]]", b.upper);
    }
    r += ']';
  }
  trans_part(r, c);
  common_tail(r, c, d);
  return r;
}

bool parse_edit_lists(const std::vector<std::string>& args, bool ads, edit_changes& c,
                      std::string& error) {
  c = edit_changes{};
  std::vector<std::string> seen;
  for (const std::string& arg_text : args) {
    std::string_view arg = trim_view(arg_text);
    // Sets the message and returns false, so that "return bad(...)" reports and stops in one step.
    auto bad = [&](std::string_view what) {
      error = std::string(what) + ": " + std::string(arg);
      return false;
    };
    if (arg == "rch") {
      if (c.reachable) return bad("rch given twice");
      c.reachable = true;
      continue;
    }
    if (arg.size() < 2 || arg.front() != '[' || arg.back() != ']') return bad("not a list");
    std::string_view inner = arg.substr(1, arg.size() - 2);
    // A tag may contain spaces, as in "changed time bounds", and ends at the first character that
    // is neither a small letter nor a space. "initial 4" splits into the tag "initial" and the
    // rest "4".
    size_t i = 0;
    while (i < inner.size() && ((inner[i] >= 'a' && inner[i] <= 'z') || inner[i] == ' ')) ++i;
    const std::string tag(trim_view(inner.substr(0, i)));
    if (std::find(seen.begin(), seen.end(), tag) != seen.end()) return bad("list given twice");
    seen.push_back(tag);
    std::string_view rest = trim_view(inner.substr(i));
    if (rest.empty()) return bad("empty list");
    const auto items = split_items(rest);
    // "+[...]" or "-[...]": the sign, and the numbers behind it.
    auto signed_item = [&](std::string_view item, size_t want, int64_t* v, bool& add) {
      if (item.empty() || (item[0] != '+' && item[0] != '-')) return false;
      add = item[0] == '+';
      return bracket_numbers(item.substr(1), want, -BIG, BIG, v);
    };
    if (tag == "mark" || tag == "forcible") {
      for (std::string_view item : items) {
        int64_t v;
        bool add;
        if (!signed_item(item, 1, &v, add)) return bad("bad item " + std::string(item));
        if (tag == "mark") {
          if (v < 0 || v > MAX_EDIT_STATE) return bad("state out of range");
          sorted_insert(add ? c.mark_added : c.mark_removed, int32_t(v));
        } else {
          if (v < 0 || v > MAX_LABEL) return bad("event out of range");
          // Forcible events keep the order of the record, with repeats dropped.
          auto& list = add ? c.forcible_added : c.forcible_removed;
          if (std::find(list.begin(), list.end(), uint16_t(v)) == list.end())
            list.push_back(uint16_t(v));
        }
      }
    } else if (tag == "states") {
      // Deleted states take a minus sign only: "-[4]" is read, "+[4]" is refused.
      for (std::string_view item : items) {
        int64_t v;
        bool add;
        if (!signed_item(item, 1, &v, add) || add || v < 0 || v > MAX_EDIT_STATE)
          return bad("bad item " + std::string(item));
        sorted_insert(c.deleted, int32_t(v));
      }
    } else if (tag == "initial") {
      int64_t v;
      // A single number without brackets, as in "[initial 4]". 0 is refused because it is the
      // state being replaced.
      if (items.size() != 1 || !parse_number(items[0], v) || v < 1 || v > MAX_EDIT_STATE)
        return bad("bad initial state");
      c.new_initial = int32_t(v);
    } else if (tag == "trans") {
      for (std::string_view item : items) {
        int64_t v[3];
        bool add;
        if (!signed_item(item, 3, v, add) || v[0] < 0 || v[0] > MAX_EDIT_STATE || v[1] < 0 ||
            v[1] > MAX_LABEL || v[2] < 0 || v[2] > MAX_EDIT_STATE)
          return bad("bad transition " + std::string(item));
        sorted_insert(add ? c.trans_added : c.trans_removed,
                      edit_triple{int32_t(v[0]), uint16_t(v[1]), int32_t(v[2])});
      }
    } else if ((tag == "voc" || tag == "unif") && !ads) {
      std::map<int32_t, int32_t> by_state;
      for (std::string_view item : items) {
        int64_t v[2];
        // Both numbers get the same loose range here. An output such as 5 is refused later, by
        // output_ok in apply_sections.
        if (!bracket_numbers(item, 2, 0, MAX_EDIT_STATE, v)) return bad("bad pair " + std::string(item));
        if (tag == "voc")
          by_state[int32_t(v[0])] = int32_t(v[1]);  // the later entry wins
        else
          sorted_insert(c.unif, std::pair<int32_t, int32_t>(int32_t(v[0]), int32_t(v[1])));
      }
      if (tag == "voc") c.voc.assign(by_state.begin(), by_state.end());
    } else if (tag == "changed time bounds" && ads) {
      for (std::string_view item : items) {
        // "[  3 [   0,1000]]"
        if (item.size() < 2 || item.front() != '[' || item.back() != ']')
          return bad("bad time bound " + std::string(item));
        // The inner bracket separates the event from its bounds: "  3 [   0,1000]" gives "  3 "
        // and "[   0,1000]". Whether the lower bound exceeds the upper is left to apply_sections.
        std::string_view body = item.substr(1, item.size() - 2);
        const size_t open = body.find('[');
        int64_t e, v[2];
        if (open == std::string_view::npos || !parse_number(body.substr(0, open), e) || e < 1 ||
            e > MAX_LABEL || !bracket_numbers(body.substr(open), 2, 0, INFINITE_BOUND, v))
          return bad("bad time bound " + std::string(item));
        // Repeated events are kept in order, so the last change is the one in force once
        // apply_sections has gone through the list.
        c.bounds_changed.push_back({uint16_t(e), uint16_t(v[0]), uint16_t(v[1]), 0});
      }
    } else {
      // Tags of the other kind end here too: voc and unif for an ADS, changed time bounds for a
      // TDS.
      return bad("unknown list");
    }
  }
  return true;
}

}  // namespace korv
