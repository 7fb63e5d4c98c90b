// links: korv_control_ui korv_control korv_ops
// Cross-checks of the product engine, Supcon and Condat against a second,
// deliberately plain implementation kept in this file: sets and maps, a
// greatest-fixpoint loop without in-pass marks, no shared code with the
// production engine.  Small generated plants and legal generators (fixed
// seeds) are run through both and must agree exactly; on top, properties
// that hold whatever the numbering (containment, controllability, trim,
// supremality by brute force, isomorphism under renumbered inputs).
#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "control/condat.h"
#include "control/ui/control_procedures.h"
#include "model/io_desff.h"
#include "control/supcon.h"
#include "ops/checks.h"
#include "ops/product.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

using events_t = std::vector<uint16_t>;

// --- reference implementation ----------------------------------------------

events_t events_of(const des& d) {
  std::set<uint16_t> s;
  for (const auto& st : d.states)
    for (const auto& t : st.trans) s.insert(t.event);
  return {s.begin(), s.end()};
}

std::set<uint16_t> labels_of(const des_state& s) {
  std::set<uint16_t> l;
  for (const auto& t : s.trans) l.insert(t.event);
  return l;
}

bool has_label(const des_state& s, uint16_t e) {
  for (const auto& t : s.trans)
    if (t.event == e) return true;
  return false;
}

events_t minus(const events_t& a, const events_t& b) {
  events_t r;
  for (uint16_t e : a)
    if (!std::count(b.begin(), b.end(), e)) r.push_back(e);
  return r;
}

events_t intersect(const events_t& a, const events_t& b) {
  events_t r;
  for (uint16_t e : a)
    if (std::count(b.begin(), b.end(), e)) r.push_back(e);
  return r;
}

struct ref_prod {
  des d;
  std::vector<std::pair<int32_t, int32_t>> pairs;  // product state -> (x, y)
};

// Breadth-first from (0,0); each state's labels ascending; for one label
// every transition of a (list order) with every transition of b (list order).
ref_prod ref_common(const des& a, const des& b) {
  ref_prod r;
  if (a.states.empty() || b.states.empty()) return r;
  std::map<std::pair<int32_t, int32_t>, int32_t> number;
  r.pairs.push_back({0, 0});
  number[{0, 0}] = 0;
  std::vector<std::vector<des_tran>> out;
  for (size_t j = 0; j < r.pairs.size(); ++j) {
    auto [x, y] = r.pairs[j];
    std::vector<des_tran> trans;
    for (uint16_t e : labels_of(a.states[size_t(x)])) {
      for (const auto& t1 : a.states[size_t(x)].trans) {
        if (t1.event != e) continue;
        for (const auto& t2 : b.states[size_t(y)].trans) {
          if (t2.event != e) continue;
          std::pair<int32_t, int32_t> p{t1.target, t2.target};
          auto it = number.find(p);
          int32_t k;
          if (it == number.end()) {
            k = int32_t(r.pairs.size());
            number[p] = k;
            r.pairs.push_back(p);
          } else {
            k = it->second;
          }
          trans.push_back({k, e});
        }
      }
    }
    std::sort(trans.begin(), trans.end());
    out.push_back(trans);
  }
  r.d.states.resize(r.pairs.size());
  for (size_t j = 0; j < r.pairs.size(); ++j) {
    r.d.states[j].trans = out[j];
    auto [x, y] = r.pairs[j];
    set_marked(r.d.states[j], is_marked(a.states[size_t(x)]) && is_marked(b.states[size_t(y)]));
  }
  return r;
}

des with_selfloops(des d, const events_t& ev) {
  for (size_t i = 0; i < d.states.size(); ++i)
    for (uint16_t e : ev) {
      des_tran t{int32_t(i), e};
      auto& tr = d.states[i].trans;
      if (!std::count(tr.begin(), tr.end(), t)) tr.push_back(t);
      std::sort(tr.begin(), tr.end());
    }
  return d;
}

des ref_sync(const des& a, const des& b) {
  des r;
  r.kind = a.kind;
  if (a.states.empty() || b.states.empty()) return r;
  events_t e1 = events_of(a), e2 = events_of(b);
  r = ref_common(with_selfloops(a, minus(e2, e1)), with_selfloops(b, minus(e1, e2))).d;
  r.kind = a.kind;
  std::set<uint16_t> f(a.forcible.begin(), a.forcible.end());
  f.insert(b.forcible.begin(), b.forcible.end());
  r.forcible.assign(f.begin(), f.end());
  return r;
}

des ref_meet(const des& a, const des& b) {
  des r = ref_common(a, b).d;
  r.kind = a.kind;
  r.forcible = intersect(a.forcible, events_of(r));
  return r;
}

int ref_inconsistent(const des& a, const des& b) {
  events_t e1 = events_of(a), e2 = events_of(b);
  return minus(a.forcible, minus(e1, e2)) == minus(b.forcible, minus(e2, e1)) ? 0 : 1;
}

// A state's timed control condition against the states still kept: every
// uncontrollable non-tick event of its plant state leads into the kept set,
// and tick does too unless some forcible event does.
bool state_ok(const des_state& s, const des_state& x, const std::vector<char>& keep,
              const events_t& forcible) {
  auto leads_in = [&](uint16_t e) {
    for (const auto& t : s.trans)
      if (t.event == e && keep[size_t(t.target)]) return true;
    return false;
  };
  for (uint16_t e : labels_of(x)) {
    if (is_controllable(e) || e == TICK) continue;
    if (!leads_in(e)) return false;
  }
  if (has_label(x, TICK) && !leads_in(TICK)) {
    for (uint16_t f : forcible)
      if (leads_in(f)) return true;
    return false;
  }
  return true;
}

// Reach from 0 and coreach to a marker, both inside `keep`.
std::vector<char> trim_inside(const des& d, std::vector<char> keep) {
  size_t n = d.states.size();
  std::vector<char> co(n, 0);
  for (bool grew = true; grew;) {
    grew = false;
    for (size_t i = 0; i < n; ++i) {
      if (!keep[i] || co[i]) continue;
      bool c = is_marked(d.states[i]);
      for (const auto& t : d.states[i].trans)
        if (keep[size_t(t.target)] && co[size_t(t.target)]) c = true;
      if (c) co[i] = 1, grew = true;
    }
  }
  std::vector<char> re(n, 0);
  if (n && keep[0] && co[0]) {
    std::vector<size_t> q{0};
    re[0] = 1;
    while (!q.empty()) {
      size_t s = q.back();
      q.pop_back();
      for (const auto& t : d.states[s].trans) {
        size_t u = size_t(t.target);
        if (keep[u] && co[u] && !re[u]) re[u] = 1, q.push_back(u);
      }
    }
  }
  return re;
}

// Keeps the product states flagged in `keep`, in product order.
des restrict_to(const des& d, const std::vector<char>& keep) {
  des r;
  std::vector<int32_t> nn(d.states.size(), -1);
  int32_t k = 0;
  for (size_t i = 0; i < d.states.size(); ++i)
    if (keep[i]) nn[i] = k++;
  r.states.resize(size_t(k));
  for (size_t i = 0; i < d.states.size(); ++i) {
    if (!keep[i]) continue;
    des_state& s = r.states[size_t(nn[i])];
    set_marked(s, is_marked(d.states[i]));
    for (const auto& t : d.states[i].trans)
      if (keep[size_t(t.target)]) s.trans.push_back({nn[size_t(t.target)], t.event});
  }
  return r;
}

struct ref_sup {
  des d;
  std::vector<char> keep;  // over the product states
  ref_prod prod;
};

ref_sup ref_supcon(const des& plant, const des& legal) {
  ref_sup r;
  r.prod = ref_common(plant, legal);
  const des& p = r.prod.d;
  size_t n = p.states.size();
  std::vector<char> keep = trim_inside(p, std::vector<char>(n, 1));
  for (bool changed = true; changed;) {
    changed = false;
    std::vector<char> next = keep;
    for (size_t i = 0; i < n; ++i)
      if (keep[i] && !state_ok(p.states[i], plant.states[size_t(r.prod.pairs[i].first)], keep,
                               plant.forcible))
        next[i] = 0;
    next = trim_inside(p, next);
    if (next != keep) keep = next, changed = true;
  }
  r.keep = keep;
  r.d = restrict_to(p, keep);
  r.d.kind = plant.kind;
  // The plant's forcible events less those that the plant uses and the
  // supervisor does not; an empty supervisor has none.
  if (!r.d.states.empty()) r.d.forcible = minus(plant.forcible, minus(events_of(plant), events_of(r.d)));
  if (!plant.states.empty() && !plant.states[0].atg_origin.empty()) {
    int32_t k = 0;
    for (size_t i = 0; i < n; ++i) {
      if (!keep[i]) continue;
      const des_state& x = plant.states[size_t(r.prod.pairs[i].first)];
      des_state& s = r.d.states[size_t(k++)];
      s.atg_origin = {x.atg_origin[0]};
      s.timers = x.timers;
    }
  }
  return r;
}

// Control data exactly as the DAT file holds them.
des ref_control_data(const des& plant, const des& sup) {
  des data;
  data.kind = -1;
  data.states.resize(sup.states.size());
  ref_prod loop = ref_common(plant, sup);
  events_t f3 = intersect(plant.forcible, events_of(loop.d));
  std::vector<std::set<uint16_t>> disabled(sup.states.size());
  for (size_t i = 0; i < loop.pairs.size(); ++i) {
    auto [x, y] = loop.pairs[i];
    for (uint16_t e : labels_of(plant.states[size_t(x)]))
      if (!has_label(loop.d.states[i], e)) disabled[size_t(y)].insert(e);
  }
  for (size_t y = 0; y < sup.states.size(); ++y)
    for (uint16_t e : disabled[y]) data.states[y].trans.push_back({0, e});
  std::vector<int> forced(sup.states.size(), 0);
  for (size_t i = 0; i < loop.pairs.size(); ++i) {
    auto [x, y] = loop.pairs[i];
    auto& rec = data.states[size_t(y)].trans;
    if (rec.empty() || rec[0].event != TICK) continue;
    for (const auto& t : sup.states[size_t(y)].trans) {
      uint16_t a = t.event;
      if (!std::count(f3.begin(), f3.end(), a)) continue;
      if (!has_label(plant.states[size_t(x)], a)) continue;
      bool present = false;
      for (const auto& u : rec) present |= u.event == a;
      if (present) continue;
      rec.push_back({0, a});
      ++forced[size_t(y)];
    }
  }
  for (size_t y = 0; y < sup.states.size(); ++y) set_vocal_output(data.states[y], forced[y]);
  return data;
}

// The verdict a DAT file alone supports, record by record.
int ref_record_verdict(const des& data) {
  for (const auto& r : data.states) {
    size_t f = size_t(vocal_output(r));
    for (size_t k = 0; k + f < r.trans.size(); ++k) {
      uint16_t e = r.trans[k].event;
      if (e != TICK && !is_controllable(e)) return 0;
      if (e == TICK && f == 0) return 0;
    }
  }
  return 1;
}

// The verdict on the closed loop, state by state.
int ref_loop_verdict(const des& plant, const des& sup) {
  ref_prod loop = ref_common(plant, sup);
  events_t f3 = intersect(plant.forcible, events_of(loop.d));
  for (size_t i = 0; i < loop.pairs.size(); ++i) {
    const des_state& x = plant.states[size_t(loop.pairs[i].first)];
    const des_state& s = loop.d.states[i];
    for (uint16_t e : labels_of(x)) {
      if (is_controllable(e) || has_label(s, e)) continue;
      if (e != TICK) return 0;
      bool forcing = false;
      for (uint16_t f : f3) forcing |= has_label(s, f);
      if (!forcing) return 0;
    }
  }
  return 1;
}

// --- generated cases --------------------------------------------------------

struct gen {
  std::mt19937 rng;
  explicit gen(unsigned seed) : rng(seed) {}
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng); }

  events_t some_of(const events_t& pool, double p) {
    events_t r;
    for (uint16_t e : pool)
      if (chance(p)) r.push_back(e);
    return r;
  }

  // Random generator over `alphabet`; `nondet` allows two targets per event.
  des random_des(int n, const events_t& alphabet, double density, bool nondet) {
    des d;
    d.states.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
      for (uint16_t e : alphabet) {
        // Fewer uncontrollable events than controllable ones, or most
        // supervisors come out empty.
        double p = is_controllable(e) || e == TICK ? density : density / 2;
        if (!chance(p)) continue;
        tran_insert(d.states[size_t(i)].trans, {pick(0, n - 1), e});
        if (nondet && chance(0.3)) tran_insert(d.states[size_t(i)].trans, {pick(0, n - 1), e});
      }
      set_marked(d.states[size_t(i)], chance(0.5));
    }
    return d;
  }

  // A legal generator made from the plant: some transitions dropped, some
  // retargeted, some markings cleared.
  des thinned(const des& plant) {
    des d = plant;
    d.forcible.clear();
    int n = state_count(d);
    for (auto& s : d.states) {
      s.atg_origin.clear();
      s.timers.clear();
      std::vector<des_tran> keep;
      for (auto t : s.trans) {
        if (chance(0.25)) continue;
        if (chance(0.1)) t.target = pick(0, n - 1);
        keep.push_back(t);
      }
      std::sort(keep.begin(), keep.end());
      keep.erase(std::unique(keep.begin(), keep.end(),
                             [](const des_tran& a, const des_tran& b) { return a.event == b.event; }),
                 keep.end());
      s.trans = keep;
      if (chance(0.2)) set_marked(s, false);
    }
    return d;
  }

  void add_timers(des& d) {
    for (auto& s : d.states) {
      s.atg_origin = {pick(0, 50)};
      for (uint16_t e : {uint16_t(1), uint16_t(2), uint16_t(5)})
        if (chance(0.5)) s.timers.push_back({e, int16_t(pick(0, 9))});
    }
  }

  // Renumbers states 1..n-1 at random; state 0 stays.
  des renumbered(const des& d) {
    std::vector<int32_t> perm(d.states.size());
    for (size_t i = 0; i < perm.size(); ++i) perm[i] = int32_t(i);
    if (perm.size() > 2) std::shuffle(perm.begin() + 1, perm.end(), rng);
    des r = d;
    for (size_t i = 0; i < d.states.size(); ++i) {
      des_state s = d.states[i];
      for (auto& t : s.trans) t.target = perm[size_t(t.target)];
      std::sort(s.trans.begin(), s.trans.end());
      r.states[size_t(perm[i])] = s;
    }
    return r;
  }
};

const events_t alphabet{0, 1, 2, 3, 4, 5, 6};
const events_t controllable_pool{1, 3, 5};

struct plant_case {
  des plant, legal;
};

plant_case make_case(gen& g, bool timers) {
  plant_case c;
  c.plant = g.random_des(g.pick(1, 8), alphabet, 0.5, false);
  c.plant.forcible = g.some_of(controllable_pool, 0.5);
  if (timers) g.add_timers(c.plant);
  if (g.chance(0.5)) {
    c.legal = g.thinned(c.plant);
  } else {
    c.legal = g.random_des(g.pick(1, 8), g.some_of(alphabet, 0.8), 0.5, false);
  }
  // Consistent by construction: the legal generator declares the plant's.
  c.legal.forcible = c.plant.forcible;
  return c;
}

std::string show(const des& d) {
  std::ostringstream o;
  o << "kind " << d.kind << " forcible {";
  for (uint16_t e : d.forcible) o << e << ' ';
  o << "}\n";
  for (size_t i = 0; i < d.states.size(); ++i) {
    const des_state& s = d.states[i];
    o << i << (is_marked(s) ? "*" : "") << " v" << vocal_output(s);
    if (!s.atg_origin.empty()) o << " o" << s.atg_origin[0];
    for (const auto& t : s.timers) o << " [" << t.event << ',' << t.timer << ']';
    o << ':';
    for (const auto& t : s.trans) o << ' ' << t.event << "->" << t.target;
    o << '\n';
  }
  return o.str();
}

// Everything a stored file holds (the transient reach and coreach marks aside).
std::string stored_view(des d) {
  for (auto& s : d.states) s.flags &= uint16_t(~(REACH_BIT | COREACH_BIT));
  return show(d);
}

// Deterministic DES, every state reachable: states renamed in breadth-first
// order, so isomorphic DES print alike.
std::string canonical(const des& d) {
  if (d.states.empty()) return show(d);
  std::vector<int32_t> nn(d.states.size(), -1);
  std::vector<int32_t> order{0};
  nn[0] = 0;
  for (size_t k = 0; k < order.size(); ++k)
    for (const auto& t : d.states[size_t(order[k])].trans)
      if (nn[size_t(t.target)] < 0) {
        nn[size_t(t.target)] = int32_t(order.size());
        order.push_back(t.target);
      }
  des c;
  c.kind = d.kind;
  c.forcible = d.forcible;
  for (int32_t old : order) {
    des_state s = d.states[size_t(old)];
    s.flags &= uint16_t(~(REACH_BIT | COREACH_BIT));
    for (auto& t : s.trans) t.target = nn[size_t(t.target)];
    c.states.push_back(s);
  }
  return show(c) + (order.size() == d.states.size() ? "" : "(unreachable states)\n");
}

std::string case_text(const plant_case& c) {
  return "plant:\n" + show(c.plant) + "legal:\n" + show(c.legal);
}

// --- the product engine -----------------------------------------------------

TEST(ProductReference, CommonSyncMeetAndBlockedEventsMatch) {
  gen g(11);
  for (int k = 0; k < 400; ++k) {
    bool nondet = k % 2 == 1;
    des a = g.random_des(g.pick(1, 8), g.some_of(alphabet, 0.7), 0.45, nondet);
    des b = g.random_des(g.pick(1, 8), g.some_of(alphabet, 0.7), 0.45, nondet);
    a.forcible = g.some_of(controllable_pool, 0.5);
    b.forcible = g.some_of(controllable_pool, 0.5);
    a.kind = k % 3 == 0 ? -1 : 0;
    std::string ctx = "A:\n" + show(a) + "B:\n" + show(b);

    pair_map map;
    des pc = product_common(a, b, &map);
    ref_prod rc = ref_common(a, b);
    ASSERT_EQ(stored_view(pc), show(rc.d)) << ctx;
    ASSERT_EQ(map.pairs.size(), rc.pairs.size()) << ctx;
    for (size_t i = 0; i < rc.pairs.size(); ++i) {
      ASSERT_EQ(map.first(int32_t(i)), rc.pairs[i].first) << ctx << "state " << i;
      ASSERT_EQ(map.second(int32_t(i)), rc.pairs[i].second) << ctx << "state " << i;
    }

    ASSERT_EQ(stored_view(meet_product(a, b)), show(ref_meet(a, b))) << ctx;
    ASSERT_EQ(forcible_consistent_tds(a, b), ref_inconsistent(a, b)) << ctx;
    // The culprits are named exactly when the two disagree.
    std::vector<uint16_t> only_a, only_b;
    forcible_culprits_tds(a, b, only_a, only_b);
    ASSERT_EQ(forcible_consistent_tds(a, b) != 0, !only_a.empty() || !only_b.empty()) << ctx;

    des a2 = a, b2 = b;
    des sp = sync_product(a2, b2);
    des rs = ref_sync(a, b);
    ASSERT_EQ(stored_view(sp), show(rs)) << ctx;
    events_t e1 = events_of(a), e2 = events_of(b);
    EXPECT_EQ(show(a2), show(with_selfloops(a, minus(e2, e1)))) << ctx;
    EXPECT_EQ(show(b2), show(with_selfloops(b, minus(e1, e2)))) << ctx;

    std::set<uint16_t> all(e1.begin(), e1.end());
    all.insert(e2.begin(), e2.end());
    events_t blocked = minus(events_t(all.begin(), all.end()), events_of(rs));
    ASSERT_EQ(blocked_events(a2, b2, sp), blocked) << ctx;

    // From flat inputs, as Sync, Meet and Supcon load them: the same bytes
    // and pairs, and the flat inputs stay as they were.
    const flat_graph fa = to_flat(a), fb = to_flat(b);
    pair_map fmap;
    ASSERT_EQ(tds_bytes(product_flat(fa, fb, &fmap)), tds_bytes(pc)) << ctx;
    ASSERT_EQ(fmap.pairs, map.pairs) << ctx;
    ASSERT_EQ(tds_bytes(meet_product_flat(fa, fb)), tds_bytes(meet_product(a, b))) << ctx;
    const flat_graph fs = sync_product_flat(fa, fb);
    ASSERT_EQ(tds_bytes(fs), tds_bytes(sp)) << ctx;
    ASSERT_EQ(tds_bytes(fa), tds_bytes(a)) << ctx;
    ASSERT_EQ(tds_bytes(fb), tds_bytes(b)) << ctx;
    ASSERT_EQ(blocked_events(fa, fb, fs), blocked) << ctx;
    ASSERT_EQ(forcible_consistent_tds(fa, fb), forcible_consistent_tds(a, b)) << ctx;
    std::vector<uint16_t> flat_a, flat_b;
    forcible_culprits_tds(fa, fb, flat_a, flat_b);
    ASSERT_EQ(flat_a, only_a) << ctx;
    ASSERT_EQ(flat_b, only_b) << ctx;
    ASSERT_EQ(nonconflicting(fa, fb), nonconflicting(a, b)) << ctx;
  }
}

TEST(ProductReference, EmptyInputGivesEmptyProductAndEveryEventBlocked) {
  des a = make_des(2, {{0, 1, 1}, {1, 2, 0}}, {0});
  a.forcible = {1};
  des none;
  for (int swap = 0; swap < 2; ++swap) {
    des x = swap ? none : a, y = swap ? a : none;
    des s = sync_product(x, y);
    EXPECT_TRUE(s.states.empty());
    EXPECT_TRUE(s.forcible.empty());
    EXPECT_EQ(blocked_events(x, y, s), (events_t{1, 2}));
    EXPECT_TRUE(product_common(x, y).states.empty());
  }
}

// Two 100,000-state inputs whose reachable product is tiny: the pair lookup
// must be sized by the product, not by N1 x N2 (10^10 pairs).
TEST(ProductReference, LargeInputsWithSmallReachableProduct) {
  const int32_t n = 100000;
  des a, b;
  a.states.resize(size_t(n));
  b.states.resize(size_t(n));
  for (int32_t i = 0; i + 1 < n; ++i) {
    add_tran(a, i, 1, i + 1);
    add_tran(b, i, 3, i + 1);
  }
  add_tran(a, 0, 5, n - 1);
  add_tran(b, 0, 5, n - 1);
  set_marked(a.states[size_t(n - 1)], true);
  set_marked(b.states[size_t(n - 1)], true);
  pair_map map;
  des p = product_common(a, b, &map);
  ASSERT_EQ(state_count(p), 2);
  EXPECT_EQ(p.states[0].trans, (std::vector<des_tran>{{1, 5}}));
  EXPECT_TRUE(is_marked(p.states[1]));
  EXPECT_EQ(map.first(1), n - 1);
  EXPECT_EQ(map.second(1), n - 1);
}

TEST(ProductReference, AdsForcibleConsistency) {
  // Forcible events of an ADS are its bounds with the flag set.
  auto ads = [](std::initializer_list<tr> trans, std::vector<time_bound> bounds) {
    des d = make_des(2, trans);
    d.bounds = bounds;
    return d;
  };
  struct cs {
    const char* what;
    des a, b;
    int want;
  };
  const cs cases[] = {
      {"shared event forcible in both", ads({{0, 1, 1}}, {{1, 0, 2, 1}}),
       ads({{0, 1, 1}}, {{1, 1, 3, 1}}), 0},
      {"shared event forcible in one", ads({{0, 1, 1}}, {{1, 0, 2, 1}}),
       ads({{0, 1, 1}}, {{1, 0, 2, 0}}), 1},
      {"forcible event private to one", ads({{0, 1, 1}, {0, 3, 1}}, {{1, 0, 2, 0}, {3, 0, 2, 1}}),
       ads({{0, 1, 1}}, {{1, 0, 2, 0}}), 0},
      {"forcible on no transition still counts", ads({{0, 1, 1}}, {{1, 0, 2, 0}, {5, 0, 1, 1}}),
       ads({{0, 3, 1}}, {{3, 0, 2, 0}}), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(forcible_consistent_ads(c.a, c.b), c.want) << c.what;
}

// --- Supcon -----------------------------------------------------------------

// Checks the supervisor against the plant and the product, using nothing
// but languages: containment, timed controllability, trim.
void check_properties(const des& plant, const des& legal, const des& sup, const std::string& ctx) {
  if (sup.states.empty()) return;
  ref_prod pl = ref_common(plant, legal);
  // Simulation of the supervisor by the product (both deterministic).
  std::map<int32_t, int32_t> sim{{0, 0}};
  std::vector<int32_t> work{0};
  while (!work.empty()) {
    int32_t s = work.back();
    work.pop_back();
    int32_t q = sim[s];
    const des_state& ss = sup.states[size_t(s)];
    ASSERT_TRUE(!is_marked(ss) || is_marked(pl.d.states[size_t(q)])) << ctx << "marked " << s;
    for (const auto& t : ss.trans) {
      int32_t qt = -1;
      for (const auto& u : pl.d.states[size_t(q)].trans)
        if (u.event == t.event) qt = u.target;
      ASSERT_GE(qt, 0) << ctx << "supervisor state " << s << " event " << t.event
                       << " outside plant x legal";
      auto [it, fresh] = sim.insert({t.target, qt});
      ASSERT_EQ(it->second, qt) << ctx;
      if (fresh) work.push_back(t.target);
    }
  }
  ASSERT_EQ(sim.size(), sup.states.size()) << ctx << "unreachable supervisor states";
  // Coreachability.
  std::vector<char> all(sup.states.size(), 1);
  std::vector<char> tr = trim_inside(sup, all);
  ASSERT_EQ(tr, all) << ctx << "supervisor not trim";
  ASSERT_EQ(ref_loop_verdict(plant, sup), 1) << ctx << "supervisor not controllable";
}

TEST(SupconReference, MatchesReferenceOnGeneratedCases) {
  gen g(2024);
  int nonempty = 0, pruned = 0, forcing = 0;
  for (int k = 0; k < 3000; ++k) {
    plant_case c = make_case(g, k % 4 == 3);
    // The legal generator's own forcible list must not leak into the result.
    if (k % 3 == 0) c.legal.forcible = {1, 3, 5, 7};
    std::string ctx = case_text(c);
    des got = supcon(c.plant, c.legal);
    ref_sup want = ref_supcon(c.plant, c.legal);
    ASSERT_EQ(stored_view(got), show(want.d)) << ctx;
    ASSERT_EQ(tds_bytes(supcon_flat(to_flat(c.plant), to_flat(c.legal))), tds_bytes(got)) << ctx;
    check_properties(c.plant, c.legal, got, ctx);
    if (want.d.states.empty()) continue;
    ++nonempty;
    pruned += std::count(want.keep.begin(), want.keep.end(), 0) > 0;
    for (size_t i = 0, k2 = 0; i < want.keep.size(); ++i) {
      if (!want.keep[i]) continue;
      const des_state& x = c.plant.states[size_t(want.prod.pairs[i].first)];
      forcing += has_label(x, TICK) && !has_label(want.d.states[k2], TICK);
      ++k2;
    }
  }
  // The generator must exercise real synthesis: non-empty supervisors,
  // removed states, and tick preempted by forcing.
  EXPECT_GT(nonempty, 500);
  EXPECT_GT(pruned, 200);
  EXPECT_GT(forcing, 100);
}

// Renames the candidate's states 1..n-1 at random (pair map along), so the
// fixpoint's pass meets bad states in a different order.
void shuffle_candidate(gen& g, des& cand, pair_map& map) {
  size_t n = cand.states.size();
  std::vector<int32_t> perm(n);
  for (size_t i = 0; i < n; ++i) perm[i] = int32_t(i);
  if (n > 2) std::shuffle(perm.begin() + 1, perm.end(), g.rng);
  des r = cand;
  pair_map m = map;
  for (size_t i = 0; i < n; ++i) {
    des_state s = cand.states[i];
    for (auto& t : s.trans) t.target = perm[size_t(t.target)];
    std::sort(s.trans.begin(), s.trans.end());
    r.states[size_t(perm[i])] = s;
    m.pairs[size_t(perm[i])] = map.pairs[i];
  }
  cand = r;
  map = m;
}

// A supervisor written with (plant, legal) pair names, numbering aside.
using pair_graph = std::set<std::tuple<int64_t, int, int64_t, bool>>;
pair_graph by_pairs(const des& d, const std::vector<int64_t>& pair_of) {
  pair_graph out;
  for (size_t i = 0; i < d.states.size(); ++i) {
    out.insert({pair_of[i], -1, -1, is_marked(d.states[i])});
    for (const auto& t : d.states[i].trans)
      out.insert({pair_of[i], t.event, pair_of[size_t(t.target)], false});
  }
  return out;
}

TEST(SupconReference, FixpointIgnoresTheCandidateNumbering) {
  gen g(31);
  for (int k = 0; k < 2000; ++k) {
    plant_case c = make_case(g, false);
    ref_sup want = ref_supcon(c.plant, c.legal);
    std::vector<int64_t> want_pairs;
    int64_t n1 = state_count(c.plant);
    for (size_t i = 0; i < want.keep.size(); ++i)
      if (want.keep[i]) want_pairs.push_back(n1 * want.prod.pairs[i].second + want.prod.pairs[i].first);

    pair_map map;
    des cand = product_common(c.plant, c.legal, &map);
    cand.forcible = intersect(c.plant.forcible, events_of(cand));
    shuffle_candidate(g, cand, map);
    std::string ctx = case_text(c) + "candidate:\n" + show(cand);
    supcon_fixpoint(c.plant, cand, map);
    ASSERT_EQ(map.pairs.size(), cand.states.size()) << ctx;
    ASSERT_EQ(by_pairs(cand, map.pairs), by_pairs(want.d, want_pairs)) << ctx;
    if (!cand.states.empty()) {
      ASSERT_EQ(map.pairs[0], 0) << ctx;
    }
  }
}

TEST(SupconReference, RenumberedInputsGiveIsomorphicSupervisors) {
  gen g(77);
  for (int k = 0; k < 400; ++k) {
    plant_case c = make_case(g, k % 3 == 0);
    plant_case r{g.renumbered(c.plant), g.renumbered(c.legal)};
    std::string ctx = case_text(c) + "renumbered:\n" + case_text(r);
    des s1 = supcon(c.plant, c.legal);
    des s2 = supcon(r.plant, r.legal);
    ASSERT_EQ(canonical(s1), canonical(s2)) << ctx;
    ASSERT_EQ(stored_view(s2), show(ref_supcon(r.plant, r.legal).d)) << ctx;
  }
}

// The reference's fixpoint, checked against the definition itself: the
// union of every set of product states that is controllable and trim on its
// own (such sets are closed under union).
TEST(SupconReference, ReferenceIsSupremalByExhaustiveSearch) {
  gen g(5);
  int checked = 0;
  for (int k = 0; k < 400 && checked < 150; ++k) {
    plant_case c = make_case(g, false);
    ref_sup r = ref_supcon(c.plant, c.legal);
    const des& p = r.prod.d;
    size_t n = p.states.size();
    if (n == 0 || n > 11) continue;
    ++checked;
    std::vector<char> best(n, 0);
    for (uint32_t m = 0; m < (1u << (n - 1)); ++m) {
      std::vector<char> s(n, 0);
      s[0] = 1;
      for (size_t i = 1; i < n; ++i) s[i] = char((m >> (i - 1)) & 1);
      if (trim_inside(p, s) != s) continue;
      bool ok = true;
      for (size_t i = 0; i < n && ok; ++i)
        if (s[i]) ok = state_ok(p.states[i], c.plant.states[size_t(r.prod.pairs[i].first)], s,
                                c.plant.forcible);
      if (!ok) continue;
      for (size_t i = 0; i < n; ++i) best[i] |= s[i];
    }
    ASSERT_EQ(r.keep, best) << case_text(c);
  }
  EXPECT_GT(checked, 100);
}

// Hand-made cases where the timed rule decides.
struct supcon_case {
  const char* what;
  des plant, legal;
  int states;  // of the supervisor
};

TEST(SupconReference, HandMadeForcingCases) {
  // Plant: 0 -tick-> 1, 0 -1-> 2; 1 -2-> 3; 2 marked, 3 marked.  Legal
  // forbids 2 at 1.  Product state 1 is bad; 0 survives only by forcing 1.
  des p1 = make_des(4, {{0, 0, 1}, {0, 1, 2}, {1, 2, 3}}, {2, 3});
  des l1 = make_des(4, {{0, 0, 1}, {0, 1, 2}}, {2, 3});
  des p1f = p1, l1f = l1;
  p1f.forcible = l1f.forcible = {1};
  // The same with the bad state reached first from another branch, so that
  // the tick leads to a state numbered below its source.
  // Product: 0=(0,0), 1=(3,3), 2=(1,1) bad, 3=(2,2) whose tick leads to 2.
  des p2 = make_des(5, {{0, 3, 1}, {0, 5, 2}, {2, 0, 1}, {2, 1, 3}, {1, 2, 4}, {0, 0, 3}},
                    {1, 3, 4});
  des l2 = make_des(5, {{0, 3, 1}, {0, 5, 2}, {2, 0, 1}, {2, 1, 3}, {0, 0, 3}}, {1, 3, 4});
  p2.forcible = l2.forcible = {1};
  const supcon_case cases[] = {
      {"tick into bad state, no forcible event", p1, l1, 0},
      {"tick into bad state, forcible event preempts it", p1f, l1f, 2},
      {"tick into a lower-numbered bad state, forcing saves the source", p2, l2, 3},
  };
  for (const auto& c : cases) {
    des got = supcon(c.plant, c.legal);
    EXPECT_EQ(state_count(got), c.states) << c.what << '\n' << show(got);
    EXPECT_EQ(stored_view(got), show(ref_supcon(c.plant, c.legal).d)) << c.what;
  }
}

TEST(SupconReference, EdgeInputs) {
  des plant = make_des(2, {{0, 0, 1}, {0, 1, 1}, {1, 2, 0}}, {1});
  plant.forcible = {1};
  // Timers are carried only when the plant's initial state has an origin.
  des partial = plant;
  partial.states[1].atg_origin = {4};
  partial.states[1].timers = {{2, 3}};
  des got = supcon(partial, plant);
  EXPECT_EQ(show(got), show(ref_supcon(partial, plant).d));
  for (const auto& s : got.states) EXPECT_TRUE(s.atg_origin.empty() && s.timers.empty());

  EXPECT_TRUE(supcon(des{}, plant).states.empty());
  EXPECT_TRUE(supcon(plant, des{}).states.empty());
  des kind_dat = plant;
  kind_dat.kind = -1;
  EXPECT_EQ(supcon(kind_dat, plant).kind, -1);
}

// --- Condat -----------------------------------------------------------------

void check_condat(const des& plant, const des& sup, const std::string& ctx) {
  condat_result got = condat(plant, sup);
  des want = ref_control_data(plant, sup);
  ASSERT_EQ(stored_view(got.data), show(want)) << ctx;
  ASSERT_EQ(controllable_verdict(got.data), ref_record_verdict(want)) << ctx;
  ASSERT_EQ(got.controllable, ref_loop_verdict(plant, sup)) << ctx;
}

TEST(CondatReference, MatchesReferenceOnGeneratedSupervisors) {
  gen g(99);
  int uncontrollable = 0, forced = 0;
  for (int k = 0; k < 500; ++k) {
    plant_case c = make_case(g, false);
    // Control data go by labels only, so a nondeterministic plant is fair
    // (but not for synthesis, which assumes deterministic inputs).
    if (k % 5 == 4 && k % 3 != 0) {
      c.plant = g.random_des(g.pick(1, 8), alphabet, 0.5, true);
      c.plant.forcible = {1, 5};
    }
    des sup;
    switch (k % 3) {
      case 0: sup = ref_supcon(c.plant, c.legal).d; break;
      case 1: sup = c.legal; break;
      default:
        sup = g.random_des(g.pick(1, 8), g.some_of(alphabet, 0.8), 0.5, k % 2 == 0);
        sup.forcible = c.plant.forcible;
    }
    std::string ctx = case_text(c) + "supervisor:\n" + show(sup);
    check_condat(c.plant, sup, ctx);
    if (k % 3 == 0 && !sup.states.empty()) {
      ASSERT_EQ(condat(c.plant, sup).controllable, 1) << ctx;
    }
    uncontrollable += ref_loop_verdict(c.plant, sup) == 0;
    for (const auto& r : ref_control_data(c.plant, sup).states) forced += vocal_output(r) > 0;
  }
  EXPECT_GT(uncontrollable, 50);
  EXPECT_GT(forced, 20);
}

TEST(CondatReference, VerdictJudgesEachClosedLoopState) {
  // Plant 0 -3-> 1, 0 -5-> 2; 1 with tick and 7, 2 with tick.  The
  // supervisor sends 3 and 5 to one state with 7 only: tick is disabled at
  // plant state 2 where nothing can be forced.
  des plant = make_des(3, {{0, 3, 1}, {0, 5, 2}, {1, 0, 1}, {1, 7, 1}, {2, 0, 2}}, {1, 2});
  des sup = make_des(2, {{0, 3, 1}, {0, 5, 1}, {1, 7, 1}}, {1});
  plant.forcible = sup.forcible = {7};
  condat_result got = condat(plant, sup);
  EXPECT_EQ(got.controllable, 0);
  // The file alone cannot tell: record 1 disables tick and forces 7.
  EXPECT_EQ(controllable_verdict(got.data), 1);
  EXPECT_EQ(show(got.data), show(ref_control_data(plant, sup)));
}

TEST(CondatReference, EmptySupervisorHasNoRecords) {
  des plant = make_des(2, {{0, 1, 1}, {1, 0, 1}}, {1});
  condat_result got = condat(plant, des{});
  EXPECT_TRUE(got.data.states.empty());
  EXPECT_EQ(got.data.kind, -1);
}

// --- through the dialogs ------------------------------------------------------

class ReferenceDialogs : public user_dir_test {
 protected:
  des load(const std::string& name, int32_t kind) {
    des d;
    EXPECT_TRUE(load_tds(path(name), kind, d)) << name;
    return d;
  }
};

// The stored supervisor and its record agree with the reference, and
// Condat of the plant and that supervisor files its control data and calls
// it controllable.
TEST_F(ReferenceDialogs, StoredSupervisorsAndVerdictsMatch) {
  gen g(404);
  for (int k = 0; k < 25; ++k) {
    plant_case c = make_case(g, k % 3 == 0);
    // Forcible events declared but on no transition of their own TDS count
    // in the dialogs' consistency check: declare only the ones used, or the
    // pair (and later plant and supervisor) would be refused.
    c.plant.forcible = intersect(c.plant.forcible, events_of(c.plant));
    c.legal.forcible = intersect(c.plant.forcible, events_of(c.legal));
    std::string ctx = case_text(c);
    ASSERT_GT(store_tds(path("P"), c.plant), 0);
    ASSERT_GT(store_tds(path("L"), c.legal), 0);
    std::filesystem::remove(path("S") + ".TDS");
    std::filesystem::remove(path("D") + ".DAT");
    write_file("MAKEIT.TXT", "");
    run_dialog(supcon_procedure, "p" + ENTER + "l" + ENTER + "s" + ENTER + ENTER);
    des want = ref_supcon(c.plant, c.legal).d;
    des got = load("S", 0);
    ASSERT_EQ(stored_view(got), show(want)) << ctx;
    int64_t trans = 0;
    for (const auto& st : want.states) trans += int64_t(st.trans.size());
    ASSERT_EQ(history(), "S = Supcon(P,L)  (" + std::to_string(want.states.size()) + "," +
                             std::to_string(trans) + ")\n\n")
        << ctx;

    write_file("MAKEIT.TXT", "");
    run_dialog(condat_procedure, "p" + ENTER + "s" + ENTER + "d" + ENTER + ENTER);
    ASSERT_EQ(stored_view(load("D", -1)), show(ref_control_data(c.plant, want))) << ctx;
    ASSERT_EQ(history(), "D = Condat(P,S)  Controllable.\n\n") << ctx;
  }
}

TEST_F(ReferenceDialogs, CondatRecordJudgesEachClosedLoopState) {
  des plant = make_des(3, {{0, 3, 1}, {0, 5, 2}, {1, 0, 1}, {1, 7, 1}, {2, 0, 2}}, {1, 2});
  des sup = make_des(2, {{0, 3, 1}, {0, 5, 1}, {1, 7, 1}}, {1});
  plant.forcible = sup.forcible = {7};
  ASSERT_GT(store_tds(path("P"), plant), 0);
  ASSERT_GT(store_tds(path("S"), sup), 0);
  run_dialog(condat_procedure, "p" + ENTER + "s" + ENTER + "d" + ENTER + ENTER);
  EXPECT_EQ(history(), "D = Condat(P,S)  Uncontrollable.\n\n");
  EXPECT_EQ(show(load("D", -1)), show(ref_control_data(plant, sup)));
}

}  // namespace
}  // namespace korv::test
