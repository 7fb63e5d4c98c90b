// Edit TDS and Edit ADS, the compute part: the changes a user makes to a
// loaded DES, section by section, and the list of those changes that the
// Edit / AEdit record carries.  The dialog applies each entry as it is typed
// with the entry operations below and keeps in `edit_changes` exactly the
// entries that changed the DES; the batch form applies a record's changes
// with apply_edit_tds / apply_edit_ads, which call the same operations in the
// dialog's section order, so a replayed record rebuilds the DES byte for
// byte.  Both end with the same closing steps (edit_cut, edit_close).
//
// Section order: marker states (added, then removed), transitions (added,
// then removed), the forcible list pruned, forcible events (added, then
// removed), time bounds (ADS) or vocal outputs (TDS without tick: uniform
// changes, then single states), deleted states with a new initial state,
// the optional cut to the reachable part.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/des.h"

namespace korv {

// The highest state number an entry may name: the count then stays within
// the dialogs' limit of 2000000 states.
constexpr int32_t MAX_EDIT_STATE = MAX_ENTRY_STATES - 1;
// Vocal outputs an edit may set: 0 (silent) or 10 up to this.
constexpr int32_t MAX_EDIT_OUTPUT = 999;

struct edit_triple {
  int32_t source = 0;
  uint16_t event = 0;
  int32_t target = 0;
  friend auto operator<=>(const edit_triple&, const edit_triple&) = default;
};

struct edit_changes {
  std::vector<int32_t> mark_added, mark_removed;           // ascending, no repeats
  std::vector<edit_triple> trans_added, trans_removed;     // ascending, no repeats
  std::vector<uint16_t> forcible_added, forcible_removed;  // order of entry, no repeats
  std::vector<time_bound> bounds_changed;  // ADS: order of entry (event, lower, upper)
  std::vector<std::pair<int32_t, int32_t>> unif;  // (old, new) ascending, each one that acted
  std::vector<std::pair<int32_t, int32_t>> voc;   // (state, output) ascending by state
  std::vector<int32_t> deleted;                   // ascending, no repeats
  int32_t new_initial = -1;                       // the state that becomes state 0
  bool reachable = false;
};

// Grows the state array to s + 1 empty states when s is not below the
// count.  May throw std::bad_alloc, leaving the array as it was.
void ensure_state(des& d, int32_t s);

// --- entry operations: true when the DES changed ----------------------------
bool edit_mark(des& d, int32_t s);    // grows the array for a new state
bool edit_unmark(des& d, int32_t s);  // s below the count
// Adds (event, target) to `source`; grows the array for both states.
bool edit_add_tran(des& d, edit_triple t);
bool edit_delete_tran(des& d, edit_triple t);  // both states below the count
// Sets the output of s (0 = silent), growing the array for a new state.
void edit_set_output(des& d, int32_t s, int32_t output);

// Every state whose output equals the old output of a pair gets the new
// output of the first such pair in the list's order.  Returns the pairs that
// changed some state, in list order.
std::vector<std::pair<int32_t, int32_t>> apply_uniform_outputs(
    des& d, const std::vector<std::pair<int32_t, int32_t>>& pairs);

// Each listed event without a time bound gets [0, infinity], not forcible.
void add_default_bounds(std::vector<time_bound>& bounds, const std::vector<uint16_t>& events);

// Removes from the end of the array every state that is unreachable from
// state 0, unmarked, silent, without transitions and the target of no
// transition, stopping at the first that is not.  Reach marks left by
// earlier searches count for nothing.
void trim_trailing_states(des& d);

// State k becomes state 0; the states below it move up by one, the others
// keep their numbers.  k from 1 to the count less one.
void make_initial_state(des& d, int32_t k);

// The closing steps shared by the dialog and the batch form.  edit_cut: the
// transitions of the deleted states and into them go (the states stay,
// empty of transitions), the new initial state becomes state 0, trailing
// empty states go, and the forcible list (TDS) or the time-bound list (ADS)
// keeps only the events still on transitions.  edit_close: the reachable
// cut when asked for; then, when the DES has more states than the `loaded`
// count, state 0 loses its ATG origin and timers, so that the file carries
// none.
void edit_cut(des& d, const edit_changes& c, bool ads);
void edit_close(des& d, const edit_changes& c, bool ads, int32_t loaded);

// Applies a record's changes to the DES as loaded; "" on success, else what
// is wrong with them (the DES is then of no use).
std::string apply_edit_tds(des& d, const edit_changes& c);
std::string apply_edit_ads(des& d, const edit_changes& c);

// The Edit / AEdit record, counts and "\n\n" included; wrapped with the
// indent edit_record_indent.
std::string edit_record_tds(std::string_view out, std::string_view in, const edit_changes& c,
                            const des& d);
std::string edit_record_ads(std::string_view out, std::string_view in, const edit_changes& c,
                            const des& d);
inline int edit_record_indent(std::string_view out) { return int(out.size()) + 3; }

// The changes a record's lists carry (the arguments behind the input name).
// False with a message in `error` when a list is not one of them.
bool parse_edit_lists(const std::vector<std::string>& args, bool ads, edit_changes& c,
                      std::string& error);

}  // namespace korv
