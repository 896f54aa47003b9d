/*
 * Checks that grouplowupprowind gives each group's first and last zero-based row once the groups
 * are stacked, whatever indices the cells hold.
 */
#include "rtest.h"

#include "splines/grouprows.h"

namespace {

arma::field<arma::uvec> groups(std::initializer_list<arma::uvec> cells) {
  arma::field<arma::uvec> f(cells.size(), 1);
  arma::uword g = 0;
  for (const arma::uvec& c : cells) f(g++, 0) = c;
  return f;
}

}  // namespace

TEST(GroupRows, StackedRangesFromTheGroupLengthsOnly) {
  struct Case {
    arma::field<arma::uvec> f;
    arma::imat expect;
  };
  // An empty group ends one before its start, so lengths 0, 1, 0, 2 give (0,-1), (0,0), (1,0),
  // (1,2), which needs signed entries.
  const Case cases[] = {
      {groups({{7, 1, 9}, {4, 4}, {0, 2, 5, 11}}), arma::imat{{0, 2}, {3, 4}, {5, 8}}},
      {groups({{}, {3}, {}, {8, 0}}), arma::imat{{0, -1}, {0, 0}, {1, 0}, {1, 2}}},
      {arma::field<arma::uvec>(0, 1), arma::imat(0, 2)},
  };
  for (const Case& c : cases) {
    const arma::imat r = grouplowupprowind(c.f);
    ASSERT_EQ(r.n_rows, c.expect.n_rows);
    ASSERT_EQ(r.n_cols, 2u);
    EXPECT_TRUE(arma::all(arma::vectorise(r == c.expect))) << r;
  }
}

TEST(GroupRows, GroupsNeedACellEach) {
  // Three rows by zero columns hold no cell to read a length from.
  EXPECT_THROW_MSG(grouplowupprowind(arma::field<arma::uvec>(3, 0)),
                   "field::operator(): index out of bounds");
}
