// links: korv_atg_ui korv_atg korv_ops
// Cross-checks of the timed-graph construction and the ADS composition
// against a second, deliberately plain implementation kept in this file:
// linear searches, in-place list edits, one walk per step as the procedures
// describe it, no shared code with the production builders.  Small generated
// activity graphs (fixed seeds) go through both and must agree exactly:
// state numbering, flags, ATG origins, timer lists, transition lists,
// forcible list, time bounds and file kind.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ops/compose.h"
#include "atg/timed_graph.h"
#include "atg/ui/atg_procedures.h"
#include "model/io_desff.h"
#include "ops/product.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

constexpr uint16_t INF = INFINITE_BOUND;

// --- reference implementation ----------------------------------------------

int ref_bound(const std::vector<time_bound>& bounds, uint16_t e) {
  for (size_t k = 0; k < bounds.size(); ++k)
    if (bounds[k].event == e) return int(k);
  return -1;
}

int16_t ref_default(const std::vector<time_bound>& bounds, uint16_t e) {
  const time_bound& b = bounds[size_t(ref_bound(bounds, e))];
  return int16_t(b.upper != INF ? b.upper : b.lower);
}

// Sorted insert without duplicates, by (event, target).
void ref_tran_insert(std::vector<des_tran>& list, des_tran t) {
  size_t pos = 0;
  while (pos < list.size() && list[pos] < t) ++pos;
  if (pos < list.size() && list[pos] == t) return;
  list.insert(list.begin() + std::ptrdiff_t(pos), t);
}

// One walk over the timers and the target's transitions, editing in place.
void ref_merge(std::vector<timer_entry>& timers, const std::vector<des_tran>& trans,
               const std::vector<time_bound>& bounds, uint16_t occurred) {
  size_t ti = 0, tj = 0;
  while (true) {
    if (ti == timers.size()) {
      for (; tj < trans.size(); ++tj)
        timers.push_back({trans[tj].event, ref_default(bounds, trans[tj].event)});
      return;
    }
    if (tj == trans.size()) {
      timers.resize(ti);
      return;
    }
    if (timers[ti].event == trans[tj].event) {
      if (occurred != 0 && timers[ti].event == occurred)
        timers[ti].timer = ref_default(bounds, occurred);
      ++ti;
      ++tj;
    } else if (trans[tj].event < timers[ti].event) {
      timers.insert(timers.begin() + std::ptrdiff_t(ti),
                    timer_entry{trans[tj].event, ref_default(bounds, trans[tj].event)});
      ++ti;
      ++tj;
    } else {
      timers.erase(timers.begin() + std::ptrdiff_t(ti));
    }
  }
}

des ref_timed_graph(const des& ads, bool mark_default) {
  des out;
  out.kind = ads.kind;
  if (ads.states.empty()) return out;
  const auto& bounds = ads.bounds;
  std::vector<des_state>& st = out.states;
  std::vector<std::vector<int32_t>> ttg_index(ads.states.size());

  des_state s0;
  s0.flags = ads.states[0].flags;
  s0.atg_origin = {0};
  ref_merge(s0.timers, ads.states[0].trans, bounds, 0);
  st.push_back(s0);
  ttg_index[0].push_back(0);

  auto successor = [&](size_t i, uint16_t e, int32_t a2) {
    des_state cand;
    cand.flags = ads.states[size_t(a2)].flags;
    cand.atg_origin = {a2};
    cand.timers = st[i].timers;
    if (e != 0) {
      ref_merge(cand.timers, ads.states[size_t(a2)].trans, bounds, e);
    } else {
      for (auto& t : cand.timers)
        if (t.timer > 0) --t.timer;
    }
    if (mark_default) {
      bool clear = e == 0;
      for (const auto& t : cand.timers)
        if (t.timer != ref_default(bounds, t.event)) clear = true;
      if (clear) cand.flags = uint16_t(cand.flags & ~MARK_BIT);
    }
    int32_t target = -1;
    for (int32_t k : ttg_index[size_t(a2)])
      if (st[size_t(k)].timers.size() == cand.timers.size() &&
          st[size_t(k)].timers == cand.timers) {
        target = k;
        break;
      }
    const bool found = target >= 0;
    if (!found) target = int32_t(st.size());
    if (e != 0)
      st[i].trans.push_back({target, e});
    else
      ref_tran_insert(st[i].trans, {target, e});
    if (!found) {
      st.push_back(cand);
      auto& idx = ttg_index[size_t(a2)];
      idx.insert(std::upper_bound(idx.begin(), idx.end(), target), target);
    }
  };

  for (size_t i = 0; i < st.size(); ++i) {
    const int32_t a = st[i].atg_origin[0];
    const std::vector<timer_entry> timers = st[i].timers;
    bool tick_forbidden = false;
    for (size_t p = 0; p < timers.size(); ++p) {
      const time_bound& b = bounds[size_t(ref_bound(bounds, timers[p].event))];
      const int32_t a2 = ads.states[size_t(a)].trans[p].target;
      const int v = timers[p].timer;
      bool eligible = false;
      if (v != 0) {
        eligible = b.upper != INF && v <= int(b.upper) - int(b.lower);
      } else {
        eligible = true;
        if (b.upper != INF) tick_forbidden = true;
      }
      if (eligible) successor(i, timers[p].event, a2);
    }
    if (!tick_forbidden) successor(i, 0, a);
  }
  // A state's list is kept in (event, target) order; appending leaves it
  // out of target order only for an event with several ATG targets.
  for (auto& s : st) std::stable_sort(s.trans.begin(), s.trans.end());

  std::vector<uint16_t> used;
  for (const auto& s : st)
    for (const auto& t : s.trans)
      if (std::find(used.begin(), used.end(), t.event) == used.end()) used.push_back(t.event);
  std::sort(used.begin(), used.end());
  for (uint16_t e : used) {
    if (e == 0) continue;
    const int k = ref_bound(bounds, e);
    if (k >= 0 && bounds[size_t(k)].forcible) out.forcible.push_back(e);
  }
  return out;
}

std::vector<uint16_t> ref_events(const des& d) {
  std::vector<uint16_t> ev;
  for (const auto& s : d.states)
    for (const auto& t : s.trans)
      if (std::find(ev.begin(), ev.end(), t.event) == ev.end()) ev.push_back(t.event);
  std::sort(ev.begin(), ev.end());
  return ev;
}

int ref_merge_bounds(std::vector<time_bound>& tb, const std::vector<time_bound>& added) {
  for (const time_bound& nb : added) {
    const int k = ref_bound(tb, nb.event);
    if (k >= 0) {
      time_bound& b = tb[size_t(k)];
      b.lower = std::max(b.lower, nb.lower);
      b.upper = std::min(b.upper, nb.upper);
      if (b.upper < b.lower) return 1;
    } else {
      size_t pos = 0;
      while (pos < tb.size() && tb[pos].event < nb.event) ++pos;
      tb.insert(tb.begin() + std::ptrdiff_t(pos), nb);
    }
  }
  return 0;
}

// The forcible events each ADS has on shared or unused events, in list
// order, must agree.
bool ref_forcible_consistent(const des& a1, const des& a2) {
  const auto e1 = ref_events(a1), e2 = ref_events(a2);
  auto reduced = [](const des& d, const std::vector<uint16_t>& own,
                    const std::vector<uint16_t>& other) {
    std::vector<uint16_t> f;
    for (const auto& b : d.bounds) {
      const bool private_event = std::count(own.begin(), own.end(), b.event) &&
                                 !std::count(other.begin(), other.end(), b.event);
      if (b.forcible && !private_event) f.push_back(b.event);
    }
    return f;
  };
  return reduced(a1, e1, e2) == reduced(a2, e2, e1);
}

// Product over equal labels; every pair of equal-label transitions moves
// jointly, first DES in its list order, second inside it.
int ref_compose(const des& a1, const des& a2, des& out) {
  out = des{};
  out.kind = a2.kind;
  if (a1.states.empty() || a2.states.empty()) return 0;
  des s1 = a1, s2 = a2;
  const auto e1 = ref_events(a1), e2 = ref_events(a2);
  for (uint16_t e : e2)
    if (!std::count(e1.begin(), e1.end(), e))
      for (size_t i = 0; i < s1.states.size(); ++i)
        ref_tran_insert(s1.states[i].trans, {int32_t(i), e});
  for (uint16_t e : e1)
    if (!std::count(e2.begin(), e2.end(), e))
      for (size_t i = 0; i < s2.states.size(); ++i)
        ref_tran_insert(s2.states[i].trans, {int32_t(i), e});

  std::vector<std::pair<int32_t, int32_t>> inv = {{0, 0}};
  std::vector<des_state> st(1);
  for (size_t j = 0; j < inv.size(); ++j) {
    const auto [x, y] = inv[j];
    for (const des_tran& t1 : s1.states[size_t(x)].trans)
      for (const des_tran& t2 : s2.states[size_t(y)].trans) {
        if (t1.event != t2.event) continue;
        const std::pair<int32_t, int32_t> p = {t1.target, t2.target};
        auto it = std::find(inv.begin(), inv.end(), p);
        int32_t num = int32_t(it - inv.begin());
        if (it == inv.end()) {
          inv.push_back(p);
          st.emplace_back();
        }
        ref_tran_insert(st[j].trans, {num, t1.event});
      }
  }
  for (size_t j = 0; j < inv.size(); ++j)
    if (is_marked(a1.states[size_t(inv[j].first)]) && is_marked(a2.states[size_t(inv[j].second)]))
      st[j].flags = MARK_BIT;

  std::vector<time_bound> tb = a1.bounds;
  if (ref_merge_bounds(tb, a2.bounds)) {
    out = des{};
    out.kind = a2.kind;
    return 1;
  }
  out.states = std::move(st);
  out.bounds = std::move(tb);
  return 0;
}

// --- generated activity graphs ---------------------------------------------

struct gen_params {
  int max_states = 5;
  int max_out = 3;
  std::vector<uint16_t> events = {1, 2, 3, 4, 5, 6};
  bool nondeterministic = false;
  int empty_percent = 0;  // chance of an ADS without states
};

time_bound random_bound(std::mt19937& rng, uint16_t e) {
  static const uint16_t lowers[] = {0, 0, 0, 1, 1, 2, 3, 4, 6};
  std::uniform_int_distribution<int> pick(0, 99);
  time_bound b{e, lowers[size_t(pick(rng)) % std::size(lowers)], 0, 0};
  const int shape = pick(rng);
  if (shape < 30)
    b.upper = INF;
  else if (shape < 45)
    b.upper = b.lower;  // equal bounds
  else if (shape < 52)
    b.upper = b.lower > 0 ? uint16_t(b.lower - 1) : 0;  // lower above upper
  else
    b.upper = uint16_t(b.lower + 1 + pick(rng) % 3);
  b.forcible = pick(rng) < 30 ? uint16_t(1 + pick(rng) % 3) : 0;
  return b;
}

des random_ads(std::mt19937& rng, const gen_params& g) {
  std::uniform_int_distribution<int> pct(0, 99);
  des d;
  if (pct(rng) < g.empty_percent) return d;
  const int n = 1 + pct(rng) % g.max_states;
  d.states.resize(size_t(n));
  std::vector<bool> used(1024, false);
  for (int i = 0; i < n; ++i) {
    des_state& s = d.states[size_t(i)];
    if (pct(rng) < 45) s.flags |= MARK_BIT;
    if (pct(rng) < 15) set_vocal_output(s, 10 + pct(rng) % 90);
    int k = pct(rng) % (g.max_out + 1);
    if (i == 0 && k == 0 && pct(rng) < 80) k = 1;  // mostly more than a lone state
    for (int t = 0; t < k; ++t) {
      const uint16_t e = g.events[size_t(pct(rng)) % g.events.size()];
      const bool taken = std::any_of(s.trans.begin(), s.trans.end(),
                                     [&](const des_tran& x) { return x.event == e; });
      if (taken && !g.nondeterministic) continue;
      if (tran_insert(s.trans, {int32_t(pct(rng) % n), e})) used[e] = true;
    }
  }
  for (uint16_t e : g.events)
    if (used[e] || pct(rng) < 20) d.bounds.push_back(random_bound(rng, e));
  return d;
}

void expect_same(const des& got, const des& want, const std::string& what) {
  ASSERT_EQ(got.states.size(), want.states.size()) << what;
  for (size_t i = 0; i < want.states.size(); ++i) {
    const des_state &g = got.states[i], &w = want.states[i];
    ASSERT_EQ(g.flags, w.flags) << what << " state " << i;
    ASSERT_EQ(g.atg_origin, w.atg_origin) << what << " state " << i;
    ASSERT_EQ(g.timers, w.timers) << what << " state " << i;
    ASSERT_EQ(g.trans, w.trans) << what << " state " << i;
  }
  EXPECT_EQ(got.forcible, want.forcible) << what;
  EXPECT_EQ(got.bounds, want.bounds) << what;
  EXPECT_EQ(got.kind, want.kind) << what;
}

std::string describe(const des& d) {
  std::string s = std::to_string(d.states.size()) + " states:";
  for (size_t i = 0; i < d.states.size(); ++i) {
    s += " " + std::to_string(i) + (is_marked(d.states[i]) ? "*" : "") + "[";
    for (const auto& t : d.states[i].trans)
      s += std::to_string(t.event) + ">" + std::to_string(t.target) + " ";
    s += "]";
  }
  s += " bounds:";
  for (const auto& b : d.bounds)
    s += " " + std::to_string(b.event) + "[" + std::to_string(b.lower) + "," +
         std::to_string(b.upper) + (b.forcible ? "]f" : "]");
  return s;
}

// Both answers to the marking question on every generated graph, with each
// way of finding known TTG states (the automatic one switches from the
// hash table to the direct array part way through many of these walks).
void check_timed_graph(const des& ads, const std::string& what) {
  const des want[2] = {ref_timed_graph(ads, false), ref_timed_graph(ads, true)};
  for (bool mark_default : {true, false})
    for (auto [how, name] : {std::pair{timed_graph_index::automatic, " automatic"},
                             std::pair{timed_graph_index::hashed, " hashed"},
                             std::pair{timed_graph_index::direct, " direct"}}) {
      des got;
      const timed_graph_result r = build_timed_graph(ads, mark_default, got, how);
      ASSERT_EQ(r.status, timed_graph_status::ok) << what << name << ": " << r.message;
      expect_same(got, want[mark_default],
                  what + name + (mark_default ? " marking defaults" : " marking all") + ": " +
                      describe(ads));
    }
}

TEST(timed_graph_reference, generated_deterministic_graphs) {
  std::mt19937 rng(7101);
  gen_params g;
  for (int c = 0; c < 600; ++c) check_timed_graph(random_ads(rng, g), "case " + std::to_string(c));
}

TEST(timed_graph_reference, generated_wider_graphs_and_far_labels) {
  std::mt19937 rng(7102);
  gen_params g;
  g.max_states = 8;
  g.max_out = 4;
  g.events = {1, 2, 7, 10, 11, 998, 999};
  for (int c = 0; c < 200; ++c) check_timed_graph(random_ads(rng, g), "case " + std::to_string(c));
}

TEST(timed_graph_reference, generated_nondeterministic_graphs) {
  std::mt19937 rng(7103);
  gen_params g;
  g.events = {1, 2, 3};
  g.nondeterministic = true;
  for (int c = 0; c < 200; ++c) check_timed_graph(random_ads(rng, g), "case " + std::to_string(c));
}

// ATG states with up to ten transitions: timer lists too long to pack
// into the hash key are compared in full, and boxes too large for the
// direct array leave the hash table in charge.
TEST(timed_graph_reference, generated_long_timer_lists) {
  std::mt19937 rng(7104);
  gen_params g;
  g.max_states = 3;
  g.max_out = 10;
  g.events = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  g.nondeterministic = true;
  for (int c = 0; c < 60; ++c) check_timed_graph(random_ads(rng, g), "case " + std::to_string(c));
}

// An event whose two ATG targets get TTG numbers against their order: from
// TTG 2 (ATG 3) event 1 leads to ATG 1 (new, TTG 3) and ATG 2 (TTG 1,
// reached before); the stored list is still in (event, target) order.
TEST(timed_graph_reference, several_targets_of_one_event_stay_sorted) {
  des ads = make_des(4, {{0, 1, 2}, {0, 2, 3}, {3, 1, 1}, {3, 1, 2}});
  ads.bounds = {{1, 0, INF, 0}, {2, 0, INF, 0}};
  check_timed_graph(ads, "fixture");
  des tds;
  ASSERT_EQ(build_timed_graph(ads, true, tds).status, timed_graph_status::ok);
  ASSERT_EQ(tds.states.size(), 4u);
  EXPECT_EQ(tds.states[2].trans, (std::vector<des_tran>{{2, 0}, {1, 1}, {3, 1}}));
}

// A long lower bound: the timer walks down from l to 0 one tick at a time.
TEST(timed_graph_reference, long_countdowns) {
  des ads = make_des(2, {{0, 1, 1}, {0, 2, 0}, {1, 2, 0}}, {1});
  ads.bounds = {{1, 1000, 1000, 0}, {2, 5, 12, 1}};
  check_timed_graph(ads, "[1000,1000]");
  ads.bounds = {{1, 250, INF, 1}, {2, 0, 3, 0}};
  check_timed_graph(ads, "[250,inf]");
}

class atg_reference_dialog : public user_dir_test {};

// Graphs no entry path makes (only a damaged or foreign file): refused with
// the reason, nothing built.  The tick case used to read past the timers of
// the ATG state it had moved into.
TEST(timed_graph_reference, damaged_activity_graphs_are_refused) {
  struct refusal {
    des ads;
    timed_graph_status status;
    const char* message;
  };
  des tick_loop = make_des(2, {{0, 0, 1}, {0, 1, 0}});
  tick_loop.bounds = {{0, 0, INF, 0}, {1, 0, 2, 0}};
  des too_long = make_des(2, {{0, 3, 1}, {1, 5, 0}, {1, 7, 1}});
  too_long.bounds = {{3, 0, 1001, 0}, {5, 2000, INF, 0}, {7, 1, 4, 0}, {9, 5000, 5000, 0}};
  const refusal cases[] = {
      {tick_loop, timed_graph_status::tick_transition,
       "Event 0 (tick) labels an ATG transition: not an activity graph !"},
      {too_long, timed_graph_status::bad_bounds, "Time bound outside 0..1000 for events 3,5 !"},
  };
  for (const auto& c : cases) {
    des tds = make_des(1, {{0, 1, 0}});
    const timed_graph_result r = build_timed_graph(c.ads, true, tds);
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_EQ(r.message, c.message);
    EXPECT_TRUE(tds.states.empty());
  }
  // A bad bound of an event on no transition does not matter.
  des unused = make_des(1, {{0, 1, 0}});
  unused.bounds = {{1, 0, 1, 0}, {2, 4000, 4000, 0}};
  check_timed_graph(unused, "unused bad bound");
}

// The state numbers must fit a transition's target: three activities in
// [0,127] on one ATG state give every timer vector, 128^3 = 2097152 TTG
// states, the most there can be; one more state (ATG state 1, reached by an
// activity whose timer never moves) is refused.
TEST(timed_graph_reference, state_numbers_fit_the_transition_target) {
  des ads = make_des(2, {{0, 1, 0}, {0, 3, 0}, {0, 5, 0}});
  ads.bounds = {{1, 0, 127, 0}, {3, 0, 127, 0}, {5, 0, 127, 0}, {7, 0, INF, 0}};
  des tds;
  timed_graph_result r = build_timed_graph(ads, true, tds);
  ASSERT_EQ(r.status, timed_graph_status::ok) << r.message;
  EXPECT_EQ(tds.states.size(), size_t(MAX_STATES));
  tds = des{};

  add_tran(ads, 0, 7, 1);
  r = build_timed_graph(ads, true, tds);
  EXPECT_EQ(r.status, timed_graph_status::too_many_states);
  EXPECT_EQ(r.message, "Timed graph too large: more than 2097152 states !");
  EXPECT_TRUE(tds.states.empty());
}

TEST_F(atg_reference_dialog, a_damaged_activity_graph_is_refused_without_a_file) {
  des ads = make_des(2, {{0, 0, 1}});
  ads.bounds = {{0, 1, 1, 0}};
  ASSERT_GT(store_ads(path("TK"), ads), 0);
  run_dialog(timed_graph_procedure, "TK" + ENTER + "y" + "T" + ENTER + ENTER + ENTER);
  EXPECT_EQ(row(15).substr(0, 64),
            "Event 0 (tick) labels an ATG transition: not an activity graph !");
  EXPECT_FALSE(exists("T.TDS"));
  EXPECT_EQ(history(), "");
}

TEST(compose_reference, merging_bounds_matches_on_generated_lists) {
  std::mt19937 rng(7201);
  std::uniform_int_distribution<int> pct(0, 99);
  int empties = 0;
  for (int c = 0; c < 1000; ++c) {
    std::vector<time_bound> a, b;
    for (uint16_t e = 1; e <= 8; ++e) {
      if (pct(rng) < 50) a.push_back(random_bound(rng, e));
      if (pct(rng) < 50) b.push_back(random_bound(rng, e));
    }
    std::vector<time_bound> got = a, want = a;
    const int rg = merge_time_bounds(got, b), rw = ref_merge_bounds(want, b);
    empties += rw;
    ASSERT_EQ(rg, rw) << "case " << c;
    ASSERT_EQ(got, want) << "case " << c;
  }
  EXPECT_GT(empties, 50);  // both outcomes were exercised
}

void check_compose(const des& a1, const des& a2, const std::string& what, int& refused) {
  EXPECT_EQ(forcible_consistent_ads(a1, a2) == 0, ref_forcible_consistent(a1, a2))
      << what << ": " << describe(a1) << " | " << describe(a2);
  des got, want;
  const int rg = compose_product(a1, a2, got);
  const int rw = ref_compose(a1, a2, want);
  refused += rw;
  ASSERT_EQ(rg, rw) << what << ": " << describe(a1) << " | " << describe(a2);
  expect_same(got, want, what + ": " + describe(a1) + " | " + describe(a2));
  if (rw == 0 && !want.states.empty()) check_timed_graph(got, what + " then timed graph");
}

TEST(compose_reference, generated_pairs_and_their_timed_graphs) {
  std::mt19937 rng(7202);
  gen_params g1, g2;
  g1.events = {1, 2, 3, 4};
  g2.events = {3, 4, 5, 6};
  g1.max_states = g2.max_states = 4;
  g1.max_out = g2.max_out = 2;
  g1.empty_percent = g2.empty_percent = 4;
  int refused = 0;
  for (int c = 0; c < 500; ++c) {
    const des a1 = random_ads(rng, g1), a2 = random_ads(rng, g2);
    check_compose(a1, a2, "case " + std::to_string(c), refused);
  }
  EXPECT_GT(refused, 20);
}

TEST(compose_reference, generated_nondeterministic_pairs) {
  std::mt19937 rng(7203);
  gen_params g;
  g.events = {1, 2, 3};
  g.max_states = 4;
  g.nondeterministic = true;
  int refused = 0;
  for (int c = 0; c < 200; ++c) {
    const des a1 = random_ads(rng, g), a2 = random_ads(rng, g);
    check_compose(a1, a2, "case " + std::to_string(c), refused);
  }
}

// --- the procedures against the reference ----------------------------------

// Generated graphs through the key-driven procedures: the stored bytes and
// records are those of the reference results.
TEST_F(atg_reference_dialog, stored_files_and_records_follow_the_reference) {
  std::mt19937 rng(7301);
  gen_params g;
  std::vector<des> graphs;
  std::string want_history;
  for (int c = 0; c < 30; ++c) {
    const des a1 = random_ads(rng, g), a2 = random_ads(rng, g);
    graphs.push_back(a1);
    const std::string n = std::to_string(c);
    ASSERT_GT(store_ads(path("A" + n), a1), 0);
    ASSERT_GT(store_ads(path("B" + n), a2), 0);

    run_dialog(timed_graph_procedure, "A" + n + ENTER + "y" + "T" + n + ENTER + ENTER + ENTER);
    const des tds = ref_timed_graph(a1, true);
    EXPECT_EQ(read_file("T" + n + ".TDS"), tds_bytes(tds)) << "case " << c;
    want_history += "T" + n + " = Timed_Graph(A" + n + ")" + counts_text(tds) + "\n\n";

    run_dialog(compose_procedure, "A" + n + ENTER + "B" + n + ENTER + "C" + n + ENTER + ENTER);
    des comp;
    if (!ref_forcible_consistent(a1, a2) || ref_compose(a1, a2, comp) != 0) {
      EXPECT_FALSE(exists("C" + n + ".ADS")) << "case " << c;
      continue;
    }
    EXPECT_EQ(read_file("C" + n + ".ADS"), ads_bytes(comp)) << "case " << c;
    want_history += "C" + n + " = Comp(A" + n + ",B" + n + ")" + counts_text(comp) + "\n\n";
  }
  EXPECT_EQ(history(), want_history);

  // Marking answered no: every TTG state keeps its ATG state's marker.
  for (size_t c = 0; c < graphs.size(); ++c) {
    const std::string n = std::to_string(c);
    run_dialog(timed_graph_procedure, "A" + n + ENTER + "y" + "N" + n + ENTER + "n" + ENTER);
    EXPECT_EQ(read_file("N" + n + ".TDS"), tds_bytes(ref_timed_graph(graphs[c], false)))
        << "case " << c;
  }
}

// The record names the TDS and the ADS only, whatever the marking answer.
TEST_F(atg_reference_dialog, the_marking_answer_is_not_part_of_the_record) {
  des ads = make_des(2, {{0, 1, 1}}, {1});
  ads.bounds = {{1, 1, 3, 0}};
  ASSERT_GT(store_ads(path("A"), ads), 0);
  run_dialog(timed_graph_procedure, "A" + ENTER + "y" + "T" + ENTER + "n" + ENTER);
  EXPECT_EQ(history(), "T = Timed_Graph(A)  (5,7)\n\n");
}

}  // namespace
}  // namespace korv::test
