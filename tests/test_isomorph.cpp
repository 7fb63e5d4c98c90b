// links: korv_app
#include <algorithm>
#include <numeric>
#include <random>
#include <stdexcept>

#include "ops/isomorph.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

// Whether `f` (with f(0) = 0) carries d1 onto d2.
bool carries(const des& d1, const des& d2, const std::vector<int32_t>& f) {
  const size_t n = d1.states.size();
  if (d2.states.size() != n || f.size() != n || (n && f[0] != 0)) return false;
  std::vector<int32_t> seen(n, 0);
  for (int32_t x : f)
    if (x < 0 || size_t(x) >= n || seen[size_t(x)]++) return false;
  for (size_t i = 0; i < n; ++i) {
    const des_state& a = d1.states[i];
    const des_state& b = d2.states[size_t(f[i])];
    if (is_marked(a) != is_marked(b) || vocal_output(a) != vocal_output(b)) return false;
    std::vector<des_tran> image;
    for (const des_tran& t : a.trans) image.push_back(des_tran{f[size_t(t.target)], t.event});
    std::sort(image.begin(), image.end());
    if (image != b.trans) return false;
  }
  return true;
}

// Every renumbering that keeps state 0.
bool brute_force(const des& d1, const des& d2, bool ads) {
  if (ads ? d1.bounds != d2.bounds : d1.forcible != d2.forcible) return false;
  const size_t n = d1.states.size();
  if (d2.states.size() != n) return false;
  if (n == 0) return true;
  std::vector<int32_t> f(n);
  std::iota(f.begin(), f.end(), 0);
  do {
    if (carries(d1, d2, f)) return true;
  } while (std::next_permutation(f.begin() + 1, f.end()));
  return false;
}

des renumbered(const des& d, const std::vector<int32_t>& f) {
  des r = d;
  for (size_t i = 0; i < d.states.size(); ++i) {
    des_state& s = r.states[size_t(f[i])];
    s = d.states[i];
    for (des_tran& t : s.trans) t.target = f[size_t(t.target)];
    std::sort(s.trans.begin(), s.trans.end());
  }
  return r;
}

TEST(IsoTest, Table) {
  des base = make_des(3, {{0, 1, 1}, {0, 3, 2}, {1, 2, 0}, {2, 2, 2}}, {1});
  base.forcible = {1};
  des swapped = renumbered(base, {0, 2, 1});
  des marked_other = base;
  set_marked(marked_other.states[1], false);
  set_marked(marked_other.states[2], true);
  des forced_other = base;
  forced_other.forcible = {3};
  des vocal_other = base;
  set_vocal_output(vocal_other.states[2], 11);

  // A walk that only compares what it meets would take these for the same.
  des cycle = make_des(2, {{0, 1, 1}, {1, 1, 0}});
  des lasso = make_des(2, {{0, 1, 1}, {1, 1, 1}});

  // States 1..4 are unreachable: 1 and 2 look alike until their
  // predecessors 3 (event 1) and 4 (event 2) are matched, so the first
  // choice 1 -> 1 has to be taken back.
  des unreached1 = make_des(5, {{3, 1, 1}, {4, 2, 2}});
  des unreached2 = make_des(5, {{3, 1, 2}, {4, 2, 1}});

  // Nondeterministic: which target of event 1 goes on with event 3 decides.
  des nd1 = make_des(3, {{0, 1, 1}, {0, 1, 2}, {1, 3, 1}});
  des nd2 = make_des(3, {{0, 1, 1}, {0, 1, 2}, {2, 3, 2}});

  // More transitions at one state than a 10-bit list position could count.
  des wide1;
  wide1.states.resize(1101);
  for (int32_t i = 1; i <= 1100; ++i) add_tran(wide1, 0, 1, i);
  add_tran(wide1, 1100, 3, 0);
  std::vector<int32_t> backwards(1101);
  for (int32_t i = 1; i <= 1100; ++i) backwards[size_t(i)] = 1101 - i;
  const des wide2 = renumbered(wide1, backwards);

  des empty_a, empty_b, empty_c;
  empty_a.forcible = empty_b.forcible = {5};

  des ads1 = ads_of(2, {{0, 1, 1}, {1, 2, 0}}, {{1, 0, 1000, 0}, {2, 3, 5, 0}});
  des ads2 = ads1;
  ads2.bounds[1].upper = 6;

  struct cs {
    const char* what;
    const des& d1;
    const des& d2;
    bool ads;
    bool iso;
    std::vector<int32_t> corr;  // checked when not empty
  };
  const cs cases[] = {
      {"identical", base, base, false, true, {0, 1, 2}},
      {"renumbering", base, swapped, false, true, {0, 2, 1}},
      {"different markers", base, marked_other, false, false, {}},
      {"different forcible lists", base, forced_other, false, false, {}},
      {"different vocal outputs", base, vocal_other, false, false, {}},
      {"cycle against lasso", cycle, lasso, false, false, {}},
      {"backtracking over unreached states", unreached1, unreached2, false, true, {0, 2, 1, 3, 4}},
      {"nondeterministic targets", nd1, nd2, false, true, {0, 2, 1}},
      {"1100 transitions at one state", wide1, wide2, false, true, {}},
      {"two empty, same forcible list", empty_a, empty_b, false, true, {}},
      {"two empty, different forcible lists", empty_a, empty_c, false, false, {}},
      {"empty against states", empty_c, cycle, false, false, {}},
      {"ADS, same bounds", ads1, ads1, true, true, {0, 1}},
      {"ADS, one bound differs", ads1, ads2, true, false, {}},
  };
  for (const cs& c : cases) {
    std::vector<int32_t> corr;
    EXPECT_EQ(iso_test(c.d1, c.d2, c.ads, corr), c.iso) << c.what;
    if (c.d1.states.size() <= 8) {
      EXPECT_EQ(brute_force(c.d1, c.d2, c.ads), c.iso) << c.what;
    }
    if (!c.corr.empty()) {
      EXPECT_EQ(corr, c.corr) << c.what;
    }
    if (c.iso) {
      EXPECT_TRUE(carries(c.d1, c.d2, corr)) << c.what;
    }
  }
}

des random_des(std::mt19937& rng, int32_t n, bool nondet) {
  des d;
  d.states.resize(size_t(n));
  for (int32_t i = 0; i < n; ++i) {
    for (int k = int(rng() % 3); k > 0; --k) {
      const uint16_t e = uint16_t(1 + rng() % 2);
      const bool has = std::any_of(d.states[size_t(i)].trans.begin(),
                                   d.states[size_t(i)].trans.end(),
                                   [&](const des_tran& t) { return t.event == e; });
      if (!has || nondet) add_tran(d, i, e, int32_t(rng() % uint32_t(n)));
    }
    if (rng() % 3 == 0) set_marked(d.states[size_t(i)], true);
  }
  return d;
}

TEST(IsoTest, AgreesWithEveryRenumberingOnGeneratedDes) {
  std::mt19937 rng(5);
  int iso = 0, not_iso = 0;
  for (int round = 0; round < 3000; ++round) {
    const int32_t n = 1 + int32_t(rng() % 6);
    const bool nondet = round % 2;
    des d1 = random_des(rng, n, nondet);
    des d2;
    switch (round % 3) {
      case 0: {  // a renumbering
        std::vector<int32_t> f(static_cast<size_t>(n));
        std::iota(f.begin(), f.end(), 0);
        std::shuffle(f.begin() + 1, f.end(), rng);
        d2 = renumbered(d1, f);
        break;
      }
      case 1: {  // a renumbering with one target moved
        std::vector<int32_t> f(static_cast<size_t>(n));
        std::iota(f.begin(), f.end(), 0);
        std::shuffle(f.begin() + 1, f.end(), rng);
        d2 = renumbered(d1, f);
        for (auto& s : d2.states)
          if (!s.trans.empty()) {
            s.trans[0].target = int32_t(rng() % uint32_t(n));
            std::sort(s.trans.begin(), s.trans.end());
            s.trans.erase(std::unique(s.trans.begin(), s.trans.end()), s.trans.end());
            break;
          }
        break;
      }
      default:  // another DES of the same size
        d2 = random_des(rng, n, nondet);
    }
    std::vector<int32_t> corr;
    const bool want = brute_force(d1, d2, false);
    ASSERT_EQ(iso_test(d1, d2, false, corr), want) << "round " << round;
    if (want) {
      ASSERT_TRUE(carries(d1, d2, corr)) << "round " << round;
    }
    (want ? iso : not_iso)++;
  }
  EXPECT_GT(iso, 800);
  EXPECT_GT(not_iso, 800);
}

// The correspondence is shown and a DES may have several: the search's
// order of choices decides which one.  Renumberings of generated DES with
// nondeterministic events and unreached states (so the search chooses and
// goes back) give, all together, the fingerprint of the correspondences
// this search has always found.
TEST(IsoTest, TheCorrespondencesFoundOnGeneratedDesStayTheSame) {
  std::mt19937 rng(17);
  uint64_t print = 0xCBF29CE484222325ull;
  int chose = 0;
  for (int round = 0; round < 2000; ++round) {
    const int32_t n = 2 + int32_t(rng() % 40);
    const des d1 = random_des(rng, n, round % 4 != 0);
    std::vector<int32_t> f(static_cast<size_t>(n));
    std::iota(f.begin(), f.end(), 0);
    std::shuffle(f.begin() + 1, f.end(), rng);
    const des d2 = renumbered(d1, f);
    std::vector<int32_t> corr;
    ASSERT_TRUE(iso_test(d1, d2, false, corr)) << round;
    ASSERT_TRUE(carries(d1, d2, corr)) << round;
    chose += corr != f;
    for (int32_t x : corr) print = (print ^ uint32_t(x)) * 0x100000001B3ull;
  }
  EXPECT_GT(chose, 200);  // many have another correspondence than f
  EXPECT_EQ(print, 0x273427D830DC23FCull);
}

des ring_des(std::mt19937& rng, int32_t n) {
  des d;
  d.states.resize(size_t(n));
  for (int32_t i = 0; i < n; ++i) {
    add_tran(d, i, 1, (i + 1) % n);
    for (uint16_t e : {2, 3}) add_tran(d, i, e, int32_t(rng() % uint32_t(n)));
    if (rng() % 4 == 0) set_marked(d.states[size_t(i)], true);
  }
  return d;
}

// The TDS procedure runs the flat form: on generated DES, large enough for
// the walk to fetch ahead, it gives the editable form's verdict and
// correspondence.
TEST(IsoTest, FlatInputsGiveTheSameAnswers) {
  std::mt19937 rng(23);
  int iso = 0;
  for (int round = 0; round < 600; ++round) {
    // Odd rounds: a ring with random chords, walked from state 0 alone.
    const bool ring = round % 2;
    const int32_t n = 1 + int32_t(rng() % (ring ? 400 : 12));
    const des d1 = ring ? ring_des(rng, n) : random_des(rng, n, round % 3 == 0);
    des d2;
    if (round % 5 == 4) {
      d2 = ring ? ring_des(rng, n) : random_des(rng, n, round % 3 == 0);
    } else {
      std::vector<int32_t> f(static_cast<size_t>(n));
      std::iota(f.begin(), f.end(), 0);
      std::shuffle(f.begin() + 1, f.end(), rng);
      d2 = renumbered(d1, f);
      if (round % 5 == 3) set_marked(d2.states[rng() % size_t(n)], rng() % 2);
    }
    std::vector<int32_t> editable, flat;
    const bool want = iso_test(d1, d2, false, editable);
    ASSERT_EQ(iso_test(to_flat(d1), to_flat(d2), false, flat), want) << round;
    ASSERT_EQ(flat, editable) << round;
    if (want) {
      ASSERT_TRUE(carries(d1, d2, flat)) << round;
    }
    iso += want;
  }
  EXPECT_GT(iso, 300);
}

// A DES far beyond the cache, where the walk keeps which states are
// matched and taken in bits of their own: the same answers on a
// renumbering of a ring of 200,000 states with chords and on ones spoilt
// only in what a late transition or flag says.
TEST(IsoTest, LargeDesGiveTheSameAnswers) {
  std::mt19937 rng(29);
  const int32_t n = 200000;
  des d1 = ring_des(rng, n);
  std::vector<int32_t> f(static_cast<size_t>(n));
  std::iota(f.begin(), f.end(), 0);
  std::shuffle(f.begin() + 1, f.end(), rng);
  const des d2 = renumbered(d1, f);
  auto target_of = [](des& d, int32_t s, uint16_t e) -> int32_t& {
    for (des_tran& t : d.states[size_t(s)].trans)
      if (t.event == e) return t.target;
    throw std::logic_error("no such transition");
  };
  // Two chords on one event that trade targets: every state keeps its
  // lists' lengths and its incoming count.
  des traded = d2;
  std::swap(target_of(traded, f[777], 2), target_of(traded, f[150000], 2));
  des remarked = d2;
  set_marked(remarked.states[size_t(f[123456])], !is_marked(remarked.states[size_t(f[123456])]));
  des last_apart = d2;  // the ring's last state no longer returns to 0
  target_of(last_apart, f[size_t(n - 1)], 1) = f[size_t(n - 2)];
  struct cs {
    const char* what;
    const des& d2;
    bool iso;
  };
  const cs cases[] = {{"a renumbering", d2, true},
                      {"two chords traded", traded, false},
                      {"a marker changed", remarked, false},
                      {"the ring broken", last_apart, false}};
  for (const cs& c : cases) {
    std::vector<int32_t> editable, flat;
    EXPECT_EQ(iso_test(d1, c.d2, false, editable), c.iso) << c.what;
    EXPECT_EQ(iso_test(to_flat(d1), to_flat(c.d2), false, flat), c.iso) << c.what;
    EXPECT_EQ(flat, editable) << c.what;
    EXPECT_EQ(editable, c.iso ? f : std::vector<int32_t>(size_t(n), -1)) << c.what;
  }
  // A target beyond the states, met late in the walk.
  flat_graph damaged = to_flat(d2);
  damaged.tran[damaged.first[size_t(f[199999])]].target = n + 3;
  std::vector<int32_t> corr;
  EXPECT_FALSE(iso_test(to_flat(d1), damaged, false, corr));
  EXPECT_EQ(corr, std::vector<int32_t>(size_t(n), -1));
  // After the walk the search still chooses: a nondeterministic event and
  // states the walk cannot reach.
  add_tran(d1, 5, 2, 99);
  d1.states.resize(size_t(n) + 3);
  for (int32_t k = 0; k < 3; ++k)
    for (int32_t j = 0; j <= k; ++j) add_tran(d1, n + k, 1, j * 1000);
  std::vector<int32_t> g(size_t(n) + 3);
  std::iota(g.begin(), g.end(), 0);
  std::shuffle(g.begin() + 1, g.end(), rng);
  const des chosen2 = renumbered(d1, g);
  std::vector<int32_t> editable, flat;
  ASSERT_TRUE(iso_test(d1, chosen2, false, editable));
  ASSERT_TRUE(iso_test(to_flat(d1), to_flat(chosen2), false, flat));
  EXPECT_EQ(flat, editable);
  EXPECT_TRUE(carries(d1, chosen2, editable));
}

// Maps the walk finds and must still refuse, and flat graphs whose targets
// lie outside them (wherever the search meets them first): false, and the
// correspondence all -1.
TEST(IsoTest, RefusedMapsAndDamagedGraphs) {
  const des onto_one1 = make_des(3, {{0, 1, 1}, {0, 2, 2}});
  const des onto_one2 = make_des(3, {{0, 1, 1}, {0, 2, 1}});
  const des chain = make_des(3, {{0, 1, 1}, {1, 1, 2}, {2, 2, 0}});
  const des nd = make_des(3, {{0, 1, 1}, {0, 1, 2}, {1, 3, 2}, {2, 3, 1}});
  const des unreached = make_des(3, {{0, 1, 0}, {1, 2, 2}, {2, 2, 1}});
  auto broken = [](const des& d, size_t k) {
    flat_graph g = to_flat(d);
    g.tran[k].target = int32_t(g.states()) + 7;
    return g;
  };
  struct cs {
    const char* what;
    flat_graph g1, g2;
  };
  const cs cases[] = {
      {"two states onto one", to_flat(onto_one1), to_flat(onto_one2)},
      {"a walked target of the second", to_flat(chain), broken(chain, 1)},
      {"a walked target of the first", broken(chain, 2), to_flat(chain)},
      {"a nondeterministic target", broken(nd, 1), to_flat(nd)},
      {"a target of an unreached state", to_flat(unreached), broken(unreached, 2)},
  };
  for (const cs& c : cases) {
    std::vector<int32_t> corr;
    EXPECT_FALSE(iso_test(c.g1, c.g2, false, corr)) << c.what;
    EXPECT_EQ(corr, std::vector<int32_t>(size_t(c.g1.states()), -1)) << c.what;
  }
  std::vector<int32_t> corr;
  EXPECT_FALSE(iso_test(onto_one1, onto_one2, false, corr));
  EXPECT_FALSE(brute_force(onto_one1, onto_one2, false));
}

}  // namespace
}  // namespace korv::test

// --- the dialogs and their records ---------------------------------------------
#include <cstdlib>
#include <fstream>

#include "app/procedures.h"
#include "model/io_desff.h"
#include "ops/ui/inspect_procedures.h"
#include "shell/batch.h"

namespace korv::test {
namespace {

class IsomorphDialog : public user_dir_test {
 protected:
  std::vector<const procedure*> table() const {
    return {&isomorph_tds_procedure, &isomorph_ads_procedure};
  }
  void SetUp() override {
    user_dir_test::SetUp();
    base = make_des(3, {{0, 1, 1}, {0, 3, 2}, {1, 2, 0}, {2, 4, 0}}, {0});
    base.forcible = {3};
    ASSERT_GT(store_tds(path("T1"), base), 0);
    ASSERT_GT(store_tds(path("T2"), renumbered(base, {0, 2, 1})), 0);
  }
  // The history replayed in process: the same verdicts and records.
  void expect_replay() {
    const std::string keyed = history();
    std::filesystem::remove(path("MAKEIT.TXT"));
    EXPECT_EQ(run_batch_records(split_records(keyed), table()), 0);
    EXPECT_EQ(history(), keyed);
  }
  des base;
};

TEST_F(IsomorphDialog, RenumberingShowsTheCorrespondence) {
  run_dialog(isomorph_tds_procedure, "t1" + ENTER + "t2" + ENTER + ENTER);
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_EQ(trimmed(row(0)), "ISOMORPH");
  EXPECT_EQ(trimmed(row(2)), "ISOMORPH (TDS1, TDS2)");
  EXPECT_EQ(trimmed(row(6)), "Enter name of TDS2 ....  T2");
  EXPECT_EQ(trimmed(row(8)), "T1 and T2 are isomorphic, under state correspondence");
  EXPECT_EQ(trimmed(row(10)), "  [     1,     2 ]    [     2,     1 ]");
  EXPECT_EQ(trimmed(row(11)), "");
  EXPECT_EQ(history(), "true = Isomorph(T2,T1;[[1,2],[2,1]])\n\n");
  expect_replay();
}

TEST_F(IsomorphDialog, SameNameIsTheIdentityWithoutATest) {
  cfg().clocking = 1;
  run_dialog(isomorph_tds_procedure, "t1" + ENTER + "t1" + ENTER + ENTER);
  EXPECT_EQ(trimmed(row(8)), "T1 and T1 are isomorphic, under state correspondence");
  EXPECT_EQ(trimmed(row(10)), "   IDENTITY");
  EXPECT_EQ(history(), "true = Isomorph(T1,T1;identity)\n       Computing time =      0 sec\n\n");
}

TEST_F(IsomorphDialog, DifferentForcibleListsAreNotIsomorphic) {
  des other = base;
  other.forcible = {1};
  ASSERT_GT(store_tds(path("T3"), other), 0);
  cfg().clocking = 1;
  run_dialog(isomorph_tds_procedure, "t1" + ENTER + "t3" + ENTER + ENTER);
  EXPECT_EQ(trimmed(row(8)), "T1 and T3 are not isomorphic");
  EXPECT_EQ(history(), "false = Isomorph(T3,T1)\n        Computing time =      0 sec\n\n");
}

TEST_F(IsomorphDialog, AdsTimeBoundsCount) {
  des a = ads_of(2, {{0, 1, 1}, {1, 2, 0}}, {{1, 0, 1000, 0}, {2, 3, 5, 0}});
  ASSERT_GT(store_ads(path("A1"), a), 0);
  ASSERT_GT(store_ads(path("A2"), a), 0);
  a.bounds[1].upper = 6;
  ASSERT_GT(store_ads(path("A3"), a), 0);
  run_dialog(isomorph_ads_procedure, "a1" + ENTER + "a2" + ENTER + ENTER);
  EXPECT_EQ(trimmed(row(2)), "ISOMORPH (ADS1, ADS2)");
  EXPECT_EQ(trimmed(row(4)), "Enter name of ADS1 ....  A1");
  EXPECT_EQ(trimmed(row(10)), "   IDENTITY");
  run_dialog(isomorph_ads_procedure, "a1" + ENTER + "a3" + ENTER + ENTER);
  EXPECT_EQ(trimmed(row(8)), "A1 and A3 are not isomorphic");
  EXPECT_EQ(history(), "true = AIsomorph(A2,A1;identity)\n\nfalse = AIsomorph(A3,A1)\n\n");
  expect_replay();
}

TEST_F(IsomorphDialog, ALongCorrespondenceIsPaged) {
  // A chain of 80 states numbered backwards: 79 pairs.
  des chain;
  chain.states.resize(80);
  for (int32_t i = 0; i + 1 < 80; ++i) add_tran(chain, i, 1, i + 1);
  std::vector<int32_t> f(80);
  for (int32_t i = 1; i < 80; ++i) f[size_t(i)] = 80 - i;
  ASSERT_GT(store_tds(path("C1"), chain), 0);
  ASSERT_GT(store_tds(path("C2"), renumbered(chain, f)), 0);
  const std::string names = "c1" + ENTER + "c2" + ENTER;
  run_dialog(isomorph_tds_procedure, names);
  EXPECT_EQ(trimmed(row(10)).substr(0, 40), "  [     1,    79 ]    [     2,    78 ]  ");
  EXPECT_EQ(trimmed(row(23)), "Press <Enter> to page corresponding states or <ESC> to return");
  std::string page1 = row(21);
  run_dialog(isomorph_tds_procedure, names + "x" + ENTER);
  EXPECT_EQ(trimmed(row(10)), "");
  // Four pairs a row, twelve rows (state 40 is its own image).
  EXPECT_EQ(trimmed(page1).substr(60), "  [    49,    31 ]");
  EXPECT_EQ(trimmed(row(11)).substr(0, 20), "  [    50,    30 ]  ");
  // ESC ends the listing; the record holds every pair all the same.
  std::filesystem::remove(path("MAKEIT.TXT"));
  run_dialog(isomorph_tds_procedure, names + ESC + ENTER);
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_EQ(history().substr(0, 44), "true = Isomorph(C2,C1;[[1,79],[2,78],[3,77],");
  EXPECT_NE(history().find("[79,1]])\n\n"), std::string::npos);
  expect_replay();
}

TEST_F(IsomorphDialog, ReplayComparesTheVerdictOnly) {
  // Another correspondence than the record's is fine; another verdict is not.
  EXPECT_EQ(run_batch_records({"true = Isomorph(T2,T1;identity)"}, table()), 0);
  EXPECT_EQ(history(), "true = Isomorph(T2,T1;[[1,2],[2,1]])\n\n");
  EXPECT_EQ(run_batch_records({"false = Isomorph(T2,T1)"}, table()), 1);
  for (const char* bad : {"maybe = Isomorph(T2,T1)", "true = Isomorph(T2)", "true = Isomorph(T2,NONE)"})
    EXPECT_NE(run_batch_records({bad}, table()), 0) << bad;
}

TEST_F(IsomorphDialog, ANameWithASemicolonReadsBack) {
  // ';' may be in a name; the record's own ';' starts the correspondence.
  ASSERT_GT(store_tds(path("P;Q"), base), 0);
  ASSERT_GT(store_tds(path("P"), make_des(1, {{0, 1, 0}})), 0);
  for (const char* names : {"p;q\rt2\r\r", "t2\rp;q\r\r", "t1\rp;q\r\r", "p;q\rp\r\r"})
    run_dialog(isomorph_tds_procedure, names);
  EXPECT_EQ(history(),
            "true = Isomorph(T2,P;Q;[[1,2],[2,1]])\n\ntrue = Isomorph(P;Q,T2;[[1,2],[2,1]])\n\n"
            "true = Isomorph(P;Q,T1;identity)\n\nfalse = Isomorph(P,P;Q)\n\n");
  expect_replay();
}

TEST_F(IsomorphDialog, ThroughTheProgramAVerdictMismatchExitsWithOne) {
  const std::string dir = cfg().user_dir_text;
  std::ofstream(root_ / "ok.txt") << "true = Isomorph(T2,T1;[[1,2],[2,1]])\n\n";
  std::ofstream(root_ / "bad.txt") << "false = Isomorph(T2,T1)\n\n";
  const std::string ini = (root_ / "korv.ini").string();
  std::ofstream(ini) << dir << "\nCLOCK 0\n";
  setenv("KORV_INI", ini.c_str(), 1);
  auto run = [&](const char* script) {
    const std::string command = std::string("'") + KORV_BINARY + "' run -C '" + dir + "' '" +
                                (root_ / script).string() + "' 2>'" +
                                (root_ / "err.txt").string() + "'";
    const int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  };
  EXPECT_EQ(run("ok.txt"), 0);
  EXPECT_EQ(run("bad.txt"), 1);
  unsetenv("KORV_INI");
  std::ifstream err(root_ / "err.txt");
  std::string first;
  std::getline(err, first);
  EXPECT_EQ(first, "korv run: line 1: mismatch: the run gives true, the record says false");
}

}  // namespace
}  // namespace korv::test
