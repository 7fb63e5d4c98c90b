// The product engine of the two-input procedures (Sync, Meet, Supcon, Condat,
// Mutex, Supreduce, Localize, Supnorm, the ADS composition): the reachable
// product of two DES over their common events, the synchronous product with
// selfloops for the private events, the check that two DES agree on which
// shared events are forcible, and the events a product blocks.
//
// Product states are numbered in breadth-first order from the pair (0,0),
// each state's transitions being expanded in ascending event order; for one
// event, every transition of the first DES is matched with every transition
// of the second, in list order, so nondeterministic inputs give the full
// product.  Pairs are looked up in a table sized by the reachable product
// (a direct N1 x N2 table only when that is small), so two large inputs with
// a small reachable product cost little memory.
#pragma once

#include <cstdint>
#include <vector>

#include "model/des.h"
#include "model/flat_graph.h"

namespace korv {

// Product state -> pair index N1 * y + x of its first-DES state x and
// second-DES state y.
struct pair_map {
  int32_t n1 = 0;
  std::vector<int64_t> pairs;

  int32_t first(int32_t i) const { return int32_t(pairs[size_t(i)] % n1); }
  int32_t second(int32_t i) const { return int32_t(pairs[size_t(i)] / n1); }
};

// Reachable product of d1 (supplies x) and d2 (supplies y) over their common
// events.  A state is marked when both components are.  No forcible list,
// vocal outputs, ATG origins or timers; kind 0.  Empty when either input has
// no state.  `map` (optional) receives the pair of every product state.
des product_common(const des& d1, const des& d2, pair_map* map = nullptr);
// The same product in the flat view, built in one pass with no per-state
// lists (what Supcon and Sync work on).
flat_graph product_flat(const des& d1, const des& d2, pair_map* map = nullptr);
// The same from flat inputs, so that a procedure that only reads its inputs
// never unpacks them.
flat_graph product_flat(const flat_graph& d1, const flat_graph& d2, pair_map* map = nullptr);
flat_graph product_flat(const flat_graph& d1, const des& d2, pair_map* map = nullptr);

// The same reachable product, its states in the same order, for a verdict
// on it.  Each state has a name below `names`: its pair index N1 * y + x
// while N1 x N2 is small enough for one bit per pair, else its state
// number.  State s (s-th found) is name[s]; the names of the targets of its
// joint moves are target[first[s] .. first[s+1]), in the order the search
// makes them, a target possibly twice; a state is marked when bit
// name % 64 of marked[name / 64] is set.  No events.
struct product_moves {
  flat_array<uint32_t> first = flat_array<uint32_t>(1, 0);
  flat_array<uint32_t> target;
  flat_array<uint32_t> name;
  flat_array<uint64_t> marked;
  uint64_t names = 0;

  uint32_t states() const { return uint32_t(first.size() - 1); }
};
product_moves product_moves_of(const des& d1, const des& d2);
product_moves product_moves_of(const flat_graph& d1, const flat_graph& d2);

// A - B and B - A of two ascending event sets.
void event_set_split(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b,
                     std::vector<uint16_t>& a_minus_b, std::vector<uint16_t>& b_minus_a);

// Every state i gets the transition (e, i) for each listed event e, unless
// it already has it.  `events` ascending.
void add_selfloops(des& d, const std::vector<uint16_t>& events);

// Synchronous product: each DES first gets selfloops of the events only the
// other one uses (d1 and d2 keep them), then product_common.  Forcible list:
// the union of both lists.  Kind of d1.  Empty (no states, no forcible
// events) when either input has no state.
des sync_product(des& d1, des& d2, pair_map* map = nullptr);
flat_graph sync_product_flat(des& d1, des& d2, pair_map* map = nullptr);
// From flat inputs, which stay as they are (the selfloops go on copies).
flat_graph sync_product_flat(const flat_graph& d1, const flat_graph& d2, pair_map* map = nullptr);

// Meet: product_common, with d1's forcible list pruned to the events that
// occur in the result.  Kind of d1.
des meet_product(const des& d1, const des& d2, pair_map* map = nullptr);
flat_graph meet_product_flat(const des& d1, const des& d2, pair_map* map = nullptr);
flat_graph meet_product_flat(const flat_graph& d1, const flat_graph& d2, pair_map* map = nullptr);

// 0 when the two DES agree on the forcible status of every event they share
// (events only one of them uses do not count; forcible events on no
// transition do), 1 when not.  For an ADS the forcible events are its time
// bounds with the forcible flag set.
int forcible_consistent_tds(const des& d1, const des& d2);
int forcible_consistent_ads(const des& d1, const des& d2);
int forcible_consistent_tds(const flat_graph& d1, const flat_graph& d2);
// Why two DES are inconsistent: the events forcible in one and not in the
// other, among those both use or one uses and forces alone; ascending.
// Both empty exactly when the two are consistent.
void forcible_culprits_tds(const des& d1, const des& d2, std::vector<uint16_t>& only_first,
                           std::vector<uint16_t>& only_second);
void forcible_culprits_ads(const des& d1, const des& d2, std::vector<uint16_t>& only_first,
                           std::vector<uint16_t>& only_second);
void forcible_culprits_tds(const flat_graph& d1, const flat_graph& d2,
                           std::vector<uint16_t>& only_first, std::vector<uint16_t>& only_second);

// The events of d1 or d2 that no transition of `product` carries, ascending.
std::vector<uint16_t> blocked_events(const des& d1, const des& d2, const des& product);
std::vector<uint16_t> blocked_events(const des& d1, const des& d2, const flat_graph& product);
std::vector<uint16_t> blocked_events(const flat_graph& d1, const flat_graph& d2,
                                     const flat_graph& product);

}  // namespace korv
