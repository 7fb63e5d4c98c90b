// links: korv_ops
#include <random>

#include "ops/complement.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

std::vector<des_tran> T(std::initializer_list<std::pair<uint16_t, int32_t>> l) {
  std::vector<des_tran> v;
  for (auto [e, t] : l) v.push_back(des_tran{t, e});
  return v;
}

std::vector<bool> marks(const des& d) {
  std::vector<bool> m;
  for (const des_state& s : d.states) m.push_back(is_marked(s));
  return m;
}

TEST(StateEventSet, DistinctLabelsInOrder) {
  des d = make_des(3, {{0, 5, 1}, {0, 5, 2}, {0, 0, 0}, {0, 2, 1}});
  EXPECT_EQ(state_event_set(d.states[0]), (event_set{0, 2, 5}));
  EXPECT_TRUE(state_event_set(d.states[1]).empty());
}

TEST(ComplementDes, MissingLabelsGoToAMarkedDumpState) {
  // 0 -1-> 1 -2-> 0, 1 marked; auxiliary 3 (and 1, already there).
  des d = make_des(2, {{0, 1, 1}, {1, 2, 0}}, {1});
  set_vocal_output(d.states[0], 12);
  d.states[0].timers = {{1, 4}};
  d.states[1].atg_origin = {7};
  d.forcible = {1};
  const uint16_t aux[] = {3, 1};
  complement_des(d, aux);
  ASSERT_EQ(state_count(d), 3);
  EXPECT_EQ(d.states[0].trans, T({{1, 1}, {2, 2}, {3, 2}}));
  EXPECT_EQ(d.states[1].trans, T({{1, 2}, {2, 0}, {3, 2}}));
  EXPECT_EQ(d.states[2].trans, T({{1, 2}, {2, 2}, {3, 2}}));
  EXPECT_EQ(marks(d), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(vocal_output(d.states[0]), 12);
  EXPECT_EQ(vocal_output(d.states[2]), 0);
  for (const des_state& s : d.states) {
    EXPECT_TRUE(s.timers.empty());
    EXPECT_TRUE(s.atg_origin.empty());
  }
  EXPECT_EQ(d.forcible, (std::vector<uint16_t>{1}));  // the caller's business
}

TEST(ComplementDes, EdgeCases) {
  // Every state has every label: only the marker bits turn.
  des full = make_des(2, {{0, 1, 1}, {1, 1, 0}}, {0});
  complement_des(full);
  EXPECT_EQ(state_count(full), 2);
  EXPECT_EQ(marks(full), (std::vector<bool>{false, true}));
  EXPECT_EQ(full.states[1].trans, T({{1, 0}}));

  // No state: the dump state alone, with the auxiliary labels.
  des none;
  const uint16_t aux[] = {4, 0};
  complement_des(none, aux);
  ASSERT_EQ(state_count(none), 1);
  EXPECT_TRUE(is_marked(none.states[0]));
  EXPECT_EQ(none.states[0].trans, T({{0, 0}, {4, 0}}));
  des bare;
  complement_des(bare);
  ASSERT_EQ(state_count(bare), 1);
  EXPECT_TRUE(bare.states[0].trans.empty());

  // Twice: the first marking comes back, the dump state is now unmarked.
  des d = make_des(3, {{0, 1, 1}, {1, 3, 2}}, {2});
  const des before = d;
  const uint16_t aux2[] = {5};
  complement_des(d, aux2);
  complement_des(d, aux2);
  ASSERT_EQ(state_count(d), 4);
  EXPECT_EQ(marks(d), (std::vector<bool>{false, false, true, false}));
  for (size_t i = 0; i < 3; ++i)
    for (const des_tran& t : before.states[i].trans)
      EXPECT_TRUE(sorted_find(d.states[i].trans, t));
}

// Whether the deterministic DES accepts (marks the end of) the word.
bool accepts(const des& d, const std::vector<uint16_t>& w) {
  if (d.states.empty()) return false;
  int32_t s = 0;
  for (uint16_t e : w) {
    int32_t next = -1;
    for (const des_tran& t : d.states[size_t(s)].trans)
      if (t.event == e) next = t.target;
    if (next < 0) return false;
    s = next;
  }
  return is_marked(d.states[size_t(s)]);
}

TEST(ComplementDes, MarksExactlyTheWordsTheInputDoesNotMark) {
  std::mt19937 rng(3);
  for (int round = 0; round < 40; ++round) {
    const int32_t n = 1 + int32_t(rng() % 5);
    des d;
    d.states.resize(size_t(n));
    for (int32_t s = 0; s < n; ++s) {
      for (uint16_t e : {0, 1, 2})
        if (rng() % 3) add_tran(d, s, e, int32_t(rng() % uint32_t(n)));
      if (rng() % 2) set_marked(d.states[size_t(s)], true);
    }
    const des original = d;
    const uint16_t aux[] = {7};
    complement_des(d, aux);
    event_set alphabet = collect_events(original.states);
    event_insert(alphabet, 7);
    // Every word over the alphabet up to length 4.
    std::vector<std::vector<uint16_t>> words{{}};
    for (size_t i = 0; i < words.size(); ++i) {
      if (words[i].size() == 4) continue;
      for (uint16_t e : alphabet) {
        auto w = words[i];
        w.push_back(e);
        words.push_back(w);
      }
    }
    for (const auto& w : words) ASSERT_NE(accepts(d, w), accepts(original, w)) << round;
  }
}

}  // namespace
}  // namespace korv::test
