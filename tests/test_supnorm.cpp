// links: korv_abstraction_ui korv_ops
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "abstraction/minstate.h"
#include "abstraction/supnorm.h"
#include "abstraction/ui/abstraction_procedures.h"
#include "model/io_desff.h"
#include "ops/reach.h"
#include "shell/menus.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

using word = std::vector<uint16_t>;

// The marked words of a deterministic DES without cycles.
std::set<word> marked_words(const des& d) {
  std::set<word> out;
  if (d.states.empty()) return out;
  std::vector<std::pair<int32_t, word>> todo{{0, {}}};
  while (!todo.empty()) {
    auto [s, w] = todo.back();
    todo.pop_back();
    if (is_marked(d.states[size_t(s)])) out.insert(w);
    for (const des_tran& t : d.states[size_t(s)].trans) {
      word longer = w;
      longer.push_back(t.event);
      todo.push_back({t.target, longer});
    }
  }
  return out;
}

word project(const word& w, const std::set<uint16_t>& nulled) {
  word p;
  for (uint16_t e : w)
    if (!nulled.count(e)) p.push_back(e);
  return p;
}

// S (inside the plant's marked words) is normal: every plant word with the
// projection of a word of S is in S.
bool normal(const std::set<word>& s, const std::set<word>& plant, const std::set<uint16_t>& nulled) {
  std::set<word> images;
  for (const word& w : s) images.insert(project(w, nulled));
  for (const word& w : plant)
    if (images.count(project(w, nulled)) && !s.count(w)) return false;
  return true;
}

// An acyclic deterministic DES: transitions only to higher states.
des random_acyclic(std::mt19937& rng, int n) {
  des d;
  d.states.resize(size_t(n));
  for (int s = 0; s + 1 < n; ++s) {
    for (uint16_t e = 1; e <= 3; ++e)
      if (rng() % 2) add_tran(d, s, e, s + 1 + int32_t(rng() % uint32_t(n - s - 1)));
    set_marked(d.states[size_t(s)], rng() % 2 == 0);
  }
  set_marked(d.states[size_t(n - 1)], true);
  return d;
}

TEST(Supnorm, PlantEventsOutsideTheMeetCount) {
  // G: 0 -a-> 1 (marked), 0 -e-> 2 -a-> 3 (marked); E: 0 -a-> 1 (marked);
  // e erased.  "ea" has the projection of "a" and lies outside E, so
  // nothing is normal.
  const des g = make_des(4, {{0, 1, 1}, {0, 2, 2}, {2, 1, 3}}, {1, 3});
  des e = make_des(2, {{0, 1, 1}}, {1});
  e.forcible = {1, 5};
  const des r = supnorm_des(e, g, {2});
  EXPECT_EQ(state_count(r), 0);
  EXPECT_TRUE(r.forcible.empty());
}

TEST(Supnorm, EmptyNullListKeepsTheMeetAndForcibleEventsThatOccur) {
  const des g = make_des(3, {{0, 1, 1}, {1, 2, 2}, {0, 3, 2}}, {1, 2});
  des e = make_des(2, {{0, 1, 1}, {0, 5, 0}}, {1});
  e.forcible = {1, 5};
  const des r = supnorm_des(e, g, {});
  des want = make_des(2, {{0, 1, 1}}, {1});
  want.forcible = {1};
  EXPECT_EQ(r, want);
}

TEST(Supnorm, GeneratedCasesAreNormalContainedAndSupremal) {
  std::mt19937 rng(31);
  int nonempty = 0, cut = 0;
  for (int k = 0; k < 300; ++k) {
    const des g = random_acyclic(rng, 3 + k % 5);
    const des e = random_acyclic(rng, 3 + k % 4);
    const std::set<uint16_t> nulled = k % 3 == 0 ? std::set<uint16_t>{2} : std::set<uint16_t>{1};
    const des r = supnorm_des(e, g, std::vector<uint16_t>(nulled.begin(), nulled.end()));
    const std::set<word> plant = marked_words(g), legal = marked_words(e), got = marked_words(r);
    std::set<word> meet;
    for (const word& w : legal)
      if (plant.count(w)) meet.insert(w);
    for (const word& w : got) EXPECT_TRUE(meet.count(w)) << k;
    EXPECT_TRUE(normal(got, plant, nulled)) << k;
    // Brute force: the union of every normal subset of the meet.
    ASSERT_LE(meet.size(), 16u);
    const std::vector<word> m(meet.begin(), meet.end());
    std::set<word> best;
    for (uint32_t mask = 0; mask < (1u << m.size()); ++mask) {
      std::set<word> s;
      for (size_t i = 0; i < m.size(); ++i)
        if (mask >> i & 1) s.insert(m[i]);
      if (normal(s, plant, nulled)) best.insert(s.begin(), s.end());
    }
    EXPECT_EQ(got, best) << k;
    // Trim and minimal.
    des again = r;
    trim_tds(again);
    EXPECT_EQ(again, r) << k;
    EXPECT_FALSE(minimize_des(again)) << k;
    nonempty += !got.empty();
    cut += got.size() < meet.size();
  }
  EXPECT_GT(nonempty, 50);
  EXPECT_GT(cut, 50);
}

}  // namespace
}  // namespace korv::test
