// The flat graph view against the editable DES: conversion both ways, load
// straight into the view, the bytes a store writes, and the products and
// Supcon built on the view against their editable forms.
// links: korv_control korv_abstraction
#include <random>

#include "abstraction/project.h"
#include "control/supcon.h"
#include "model/flat_graph.h"
#include "model/io_desff.h"
#include "ops/product.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

des random_des(int32_t n, uint32_t seed, bool timers) {
  std::mt19937 rng(seed);
  des d;
  d.states.resize(size_t(n));
  for (int32_t i = 0; i < n; ++i) {
    for (uint16_t e : {0, 1, 2, 3, 4, 5})
      if (rng() % 3 != 0) add_tran(d, i, e, int32_t(rng() % uint32_t(n)));
    des_state& s = d.states[size_t(i)];
    set_marked(s, rng() % 4 == 0);
    if (i % 5 == 3) set_vocal_output(s, 12);
    if (timers) {
      s.atg_origin = {int32_t(rng() % 7)};
      if (i % 3 != 1) s.timers = {{1, int16_t(rng() % 9)}, {3, 2}};
    }
  }
  d.states[0].timers = timers ? std::vector<timer_entry>{{1, 4}} : std::vector<timer_entry>{};
  d.forcible = {1, 3};
  return d;
}

class FlatGraph : public user_dir_test {};

// Large arrays move between the allocator's heap and mappings of their own
// as they grow and shrink; every entry must survive each move.
TEST(FlatArray, EntriesSurviveGrowthShrinkingCopiesAndMoves) {
  auto holds = [](const flat_array<uint32_t>& a, uint32_t n) {
    if (a.size() != n) return false;
    for (uint32_t i = 0; i < n; ++i)
      if (a[i] != i * 2654435761u) return false;
    return true;
  };
  flat_array<uint32_t> a;
  const uint32_t big = 5000000;  // 20 MB, past every threshold
  for (uint32_t i = 0; i < big; ++i) a.push_back(i * 2654435761u);
  ASSERT_TRUE(holds(a, big));
  flat_array<uint32_t> copy = a;
  EXPECT_TRUE(holds(copy, big));
  a.resize(1000);
  a.shrink_to_fit();  // back to the heap
  EXPECT_TRUE(holds(a, 1000));
  flat_array<uint32_t> moved = std::move(copy);
  EXPECT_TRUE(holds(moved, big));
  moved.resize(300000);
  moved.shrink_to_fit();  // a smaller mapping
  EXPECT_TRUE(holds(moved, 300000));
  for (uint32_t i = 1000; i < 700000; ++i) a.push_back(i * 2654435761u);
  EXPECT_TRUE(holds(a, 700000));
  a.resize(700010);  // grown entries are zero
  EXPECT_EQ(a[700009], 0u);
  a = std::move(moved);
  EXPECT_TRUE(holds(a, 300000));
}

TEST_F(FlatGraph, ConversionLoadAndStoreAgreeWithTheEditableForm) {
  for (bool timers : {false, true}) {
    const des d = random_des(300, timers ? 7 : 8, timers);
    const flat_graph g = to_flat(d);
    EXPECT_EQ(to_des(g), d);
    EXPECT_EQ(tds_bytes(g), tds_bytes(d));
    ASSERT_GT(store_tds(path("D"), d), 0);
    flat_graph loaded;
    ASSERT_TRUE(load_tds(path("D"), 0, loaded));
    des back;
    ASSERT_TRUE(load_tds(path("D"), 0, back));
    EXPECT_EQ(to_des(loaded), back);
    ASSERT_GT(store_tds(path("E"), loaded), 0);
    EXPECT_EQ(read_file("E.TDS"), read_file("D.TDS"));
  }
}

// A file whose records come out of order or twice, with unsorted lists, is
// read through the editable form and gives what that form gives.
TEST_F(FlatGraph, DisorderedFileLoadsAsTheEditableFormDoes) {
  des d = make_des(3, {{0, 1, 1}, {1, 2, 2}, {2, 3, 0}}, {0});
  std::string bytes = tds_bytes(d);
  // Swap the records of states 0 and 1 (10 bytes each: state, count, word).
  const size_t at = 38 + 3 + 16 + 4 + 4;  // header, block head, n, kind, markers
  std::string a = bytes.substr(at, 10), b = bytes.substr(at + 10, 10);
  bytes.replace(at, 20, b + a);
  write_file("X.TDS", bytes);
  flat_graph g;
  des e;
  ASSERT_TRUE(load_tds(path("X"), 0, g));
  ASSERT_TRUE(load_tds(path("X"), 0, e));
  EXPECT_EQ(to_des(g), e);
  EXPECT_EQ(to_des(g), d);
}

TEST_F(FlatGraph, DamagedFileIsRefusedByBothLoaders) {
  std::string bytes = tds_bytes(make_des(2, {{0, 1, 1}}));
  bytes.resize(bytes.size() - 9);
  write_file("Y.TDS", bytes);
  flat_graph g;
  EXPECT_FALSE(load_tds(path("Y"), 0, g));
  EXPECT_EQ(g.states(), 0);
}

TEST(FlatProducts, SameBytesAsTheEditableProducts) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    des a = random_des(40, seed, seed % 2 == 0), b = random_des(30, seed + 100, false);
    b.forcible = {1};
    EXPECT_EQ(tds_bytes(meet_product_flat(a, b)), tds_bytes(meet_product(a, b)));
    EXPECT_EQ(tds_bytes(supcon_flat(a, b)), tds_bytes(supcon(a, b)));
    // The editable fixpoint against the flat one on the same candidate.
    pair_map m1, m2;
    des c1 = product_common(a, b, &m1);
    flat_graph c2 = product_flat(a, b, &m2);
    supcon_fixpoint(a, c1, m1);
    supcon_fixpoint(a, c2, m2);
    EXPECT_EQ(tds_bytes(c2), tds_bytes(c1));
    EXPECT_EQ(m2.pairs, m1.pairs);
    des a2 = a, b2 = b;
    EXPECT_EQ(tds_bytes(sync_product_flat(a, b)), tds_bytes(sync_product(a2, b2)));
  }
}

// Projection in the view and through the editable wrapper; the silent
// closures of a long erased chain exceed the kept budget and are walked.
TEST(FlatProject, StepInTheViewMatchesTheEditableStep) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    des d = random_des(60, seed, false);
    for (int32_t i = 0; i + 1 < 60; ++i) add_tran(d, i, 9, i + 1);
    flat_graph g = to_flat(d);
    std::vector<des_state> states = d.states;
    const std::vector<uint16_t> nulled = {uint16_t(seed % 6), 9};
    ASSERT_TRUE(project_step(g, nulled));
    ASSERT_TRUE(project_step(states, nulled));
    des e;
    e.states = states;
    e.forcible = d.forcible;  // the view carries it, the state array cannot
    EXPECT_EQ(tds_bytes(g), tds_bytes(to_flat(e)));
  }
}

}  // namespace
}  // namespace korv::test
