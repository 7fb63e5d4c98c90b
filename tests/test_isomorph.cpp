// links: korv_ops
#include <algorithm>
#include <numeric>
#include <random>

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
      {"two empty, same forcible list", empty_a, empty_b, false, true, {}},
      {"two empty, different forcible lists", empty_a, empty_c, false, false, {}},
      {"empty against states", empty_c, cycle, false, false, {}},
      {"ADS, same bounds", ads1, ads1, true, true, {0, 1}},
      {"ADS, one bound differs", ads1, ads2, true, false, {}},
  };
  for (const cs& c : cases) {
    std::vector<int32_t> corr;
    EXPECT_EQ(iso_test(c.d1, c.d2, c.ads, corr), c.iso) << c.what;
    EXPECT_EQ(brute_force(c.d1, c.d2, c.ads), c.iso) << c.what;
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

}  // namespace
}  // namespace korv::test
