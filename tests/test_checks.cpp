// links: korv_ops
#include "ops/checks.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

TEST(Nonconflicting, Table) {
  struct cs {
    const char* what;
    des d1, d2;
    bool ok;
  };
  const cs cases[] = {
      {"one without states", make_des(2, {{0, 1, 1}}, {1}), des{}, true},
      {"both reach a common marker", make_des(2, {{0, 1, 1}}, {1}),
       make_des(2, {{0, 1, 1}, {1, 3, 1}}, {1}), true},
      // (1,1) is marked in both but (0,0) -1-> (1,0) only: d2 moves on 3.
      {"the common marked pair is unreachable", make_des(2, {{0, 1, 1}}, {1}),
       make_des(2, {{0, 3, 1}}, {1}), false},
      {"a blocking state", make_des(3, {{0, 1, 1}, {0, 3, 2}}, {1}),
       make_des(3, {{0, 1, 1}, {0, 3, 2}}, {1}), false},
      // d1 nondeterministic: (0,0) -1-> (2,1), which is dead, as well as
      // (1,1); matching the first transitions only would miss it.
      {"every pair of equal labels", make_des(3, {{0, 1, 1}, {0, 1, 2}}, {1}),
       make_des(2, {{0, 1, 1}}, {1}), false},
      {"both initial states marked, nothing shared", make_des(1, {{0, 1, 0}}, {0}),
       make_des(1, {{0, 2, 0}}, {0}), true},
  };
  for (const cs& c : cases) EXPECT_EQ(nonconflicting(c.d1, c.d2), c.ok) << c.what;
}

TEST(AlleventsBuild, OneMarkedStateWithEveryEventOnce) {
  des d = make_des(3, {{0, 0, 1}, {1, 1, 2}, {2, 2, 0}, {1, 0, 1}, {2, 1, 1}});
  d.forcible = {1, 5};
  d.kind = -1;
  des r = allevents_build(d);
  des want = make_des(1, {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}}, {0});
  want.forcible = {1};
  want.kind = -1;
  EXPECT_EQ(r, want);
  EXPECT_EQ(allevents_build(des{}), make_des(1, {}, {0}));
}

TEST(SanityCheck, LabelsAndTargets) {
  EXPECT_TRUE(sanity_check(des{}));
  EXPECT_TRUE(sanity_check(make_des(2, {{0, 999, 1}, {1, 0, 0}})));
  EXPECT_FALSE(sanity_check(make_des(2, {{0, 1000, 1}})));
  des d = make_des(2, {{0, 1, 1}});
  d.states[0].trans[0].target = 2;
  EXPECT_FALSE(sanity_check(d));
  d.states[0].trans[0].target = -1;
  EXPECT_FALSE(sanity_check(d));
}

}  // namespace
}  // namespace korv::test
