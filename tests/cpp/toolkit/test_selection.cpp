/*
 * Checks the selection helpers against small literal vectors whose answers can be worked out by
 * hand: range picks, zero search, gathering and scattering by position, classification by cut
 * points, and positions of extremes. Element positions are zero-based and travel as arma::uvec,
 * built with U. Table-driven tests run each row under SCOPED_TRACE, which identifies a failing
 * row. Error tests match the message text, so they also pin which operation fails.
 */
#include "rtest.h"
#include "toolkit/selection.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

arma::uvec U(std::initializer_list<arma::uword> v) { return arma::uvec(std::vector<arma::uword>(v)); }

// Plain function-pointer types pick the intended overload of selif_/selifge_.
using VecSel = arma::vec (*)(arma::vec, arma::vec, double, double, arma::uvec&);
using MatSel = arma::mat (*)(arma::mat, arma::vec, double, double, arma::uvec&);

struct RangeCase {
  const char* name;
  VecSel f;
  arma::vec z;
  double lo, hi;
  arma::uvec expected;
};

// The NaN sits at position 5, so a 5 in an expected list means it was selected. z5 is the same
// data without it.
const arma::vec z6 = {1, 2, 3.5, 5, 6, NaN};
const arma::vec z5 = {1, 2, 3.5, 5, 6};

}  // namespace

TEST(Selection, RangeSelectionVectorMembers) {
  // The expected positions fit one rule: an element stays when its lower and upper tests give the
  // same answer. With strict tests and 5..2, 3.5 fails both z > 5 and z < 2 and stays, while 6
  // passes just the first and goes. With selifge_ and 5..5, a number passes exactly one of z >= 5
  // and z < 5, so nothing stays.
  const std::vector<RangeCase> cases = {
      // closed interval, the NaN position is selected too (both tests false)
      {"selifgele 2..5", selifgele_, z6, 2, 5, U({1, 2, 3, 5})},
      {"selifgtlt 2..5", selifgtlt_, z6, 2, 5, U({2, 5})},
      {"selif 2..5", selif_,
       z6, 2, 5, U({2, 5})},
      {"selifge 2..5", selifge_, z6, 2, 5, U({1, 2, 5})},
      // lo > hi: the interval between hi and lo with each bound's inclusion reversed
      {"selifgtlt 5..2", selifgtlt_, z5, 5, 2, U({1, 2, 3})},
      {"selifgele 5..2", selifgele_, z5, 5, 2, U({2})},
      {"selifge 5..2", selifge_, z5, 5, 2, U({1, 2})},
      // lo == hi
      {"selifgele 5..5", selifgele_, z5, 5, 5, U({3})},
      {"selifgtlt 5..5", selifgtlt_, z5, 5, 5, U({3})},
      {"selifge 5..5", selifge_, z5, 5, 5, U({})},
      // nothing selected
      {"selifgele 7..9", selifgele_, z5, 7, 9, U({})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Position p holds 10 * (p + 1), so a returned value reveals where it came from: position 2
    // must yield 30.
    const arma::vec y = 10.0 * arma::regspace<arma::vec>(1, c.z.n_elem);
    // Stale contents of another length show that the call replaces idx, even when nothing is
    // selected.
    arma::uvec idx = {99, 98};
    const arma::vec r = c.f(y, c.z, c.lo, c.hi, idx);
    ASSERT_EQ(idx.n_elem, c.expected.n_elem);
    EXPECT_TRUE(arma::all(idx == c.expected));
    ASSERT_EQ(r.n_elem, c.expected.n_elem);
    for (arma::uword i = 0; i < r.n_elem; ++i) EXPECT_EQ(r(i), 10.0 * (c.expected(i) + 1));
  }
}

TEST(Selection, RangeSelectionRowsAndPositions) {
  const arma::vec z = {0, 0.5, 1, 1.5};
  const arma::mat X = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
  struct Case {
    const char* name;
    MatSel f;
    arma::uvec expected;
  };
  const std::vector<Case> cases = {
      {"selif", selif_, U({1})},
      {"selifge", selifge_,
       U({0, 1})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    arma::uvec idx;
    const arma::mat R = c.f(X, z, 0, 1, idx);
    EXPECT_TRUE(arma::all(idx == c.expected));
    ASSERT_EQ(R.n_rows, c.expected.n_elem);
    ASSERT_EQ(R.n_cols, 2u);
    EXPECT_TRUE(arma::approx_equal(R, arma::mat(X.rows(c.expected)), "absdiff", 0));
  }
  // No selection: 0 rows, the columns of X kept.
  arma::uvec idx = {3};
  const arma::mat none = selif_(X, z, 5, 6, idx);
  EXPECT_EQ(none.n_rows, 0u);
  EXPECT_EQ(none.n_cols, 2u);
  EXPECT_EQ(idx.n_elem, 0u);

  const arma::vec z3 = {0, 0.5, 1};
  EXPECT_TRUE(arma::all(findindge_(z3, 0, 1) == U({0, 1})));
  EXPECT_TRUE(arma::all(findind_(z3, 0, 1) == U({1})));
  // NaN fails both tests and is picked, whereas 2 passes > 0 but fails < 1 and is not.
  EXPECT_TRUE(arma::all(findind_(arma::vec{NaN, 2}, 0, 1) == U({0})));
}

// z has six entries and the data five. The operator in the message shows that the lower-bound
// comparison reports the mismatch: >= for selifgele_ and selifge_, > for the strict pair.
TEST(Selection, RangeSelectionLengthMismatchNamesFirstTest) {
  arma::uvec idx;
  const arma::vec y(5, arma::fill::ones);
  EXPECT_THROW_MSG(selifgele_(y, z6, 0, 1, idx), "operator>=: incompatible matrix dimensions: 6x1 and 5x1");
  EXPECT_THROW_MSG(selifge_(y, z6, 0, 1, idx), "operator>=");
  EXPECT_THROW_MSG(selifgtlt_(y, z6, 0, 1, idx), "operator>: incompatible matrix dimensions: 6x1 and 5x1");
  EXPECT_THROW_MSG(selif_(y, z6, 0, 1, idx), "operator>:");
  const arma::mat X(5, 2, arma::fill::ones);
  EXPECT_THROW_MSG(selif_(X, z6, 0, 1, idx), "operator>: incompatible matrix dimensions: 6x1 and 5x1");
  EXPECT_THROW_MSG(selifge_(X, z6, 0, 1, idx), "operator>=: incompatible matrix dimensions: 6x1 and 5x1");
}

TEST(Selection, ZeroSearch) {
  // -0.0 compares equal to 0 and counts as zero; NaN compares unequal to it and counts as nonzero.
  const arma::vec x = {0, -0.0, NaN, 2, 0};
  EXPECT_TRUE(arma::all(findnz_(x) == U({2, 3})));
  EXPECT_TRUE(arma::all(findz_(x) == U({0, 1, 4})));
  EXPECT_EQ(findz_(arma::vec()).n_elem, 0u);
}

TEST(Selection, GatherAndScatter) {
  const arma::vec x = {10, 20, 30, 40, 50};
  EXPECT_TRUE(arma::approx_equal(vecxtrct_(x, U({4, 0, 4})), arma::vec{50, 10, 50}, "absdiff", 0));
  EXPECT_EQ(vecxtrct_(x, U({})).n_elem, 0u);
  EXPECT_THROW_MSG(vecxtrct_(x, U({1, 5})), "Mat::operator(): index out of bounds");

  arma::vec y = x;
  // The source may be longer than the position list: 7 goes to position 4, 8 to position 0, and 9
  // is unused.
  vecinsrt_(y, arma::vec{7, 8, 9}, U({4, 0}));
  EXPECT_TRUE(arma::approx_equal(y, arma::vec{8, 20, 30, 40, 7}, "absdiff", 0));
  vecinsrt_(y, arma::vec{1, 2}, U({2, 2}));  // a repeated position keeps the last write
  EXPECT_EQ(y(2), 2.0);
  vecinsrt_(y, arma::vec{1}, U({}));
  EXPECT_TRUE(arma::approx_equal(y, arma::vec{8, 20, 2, 40, 7}, "absdiff", 0));

  // Writes before the failing position are kept.
  arma::vec z = x;
  EXPECT_THROW_MSG(vecinsrt_(z, arma::vec{1, 2}, U({0, 5})), "Mat::operator(): index out of bounds");
  EXPECT_EQ(z(0), 1.0);
  arma::vec w = x;
  // Both positions exist in w here; it is the source that runs out after one value, when position
  // 3 is already written.
  EXPECT_THROW_MSG(vecinsrt_(w, arma::vec{1}, U({3, 1})), "Mat::operator(): index out of bounds");
  EXPECT_EQ(w(3), 1.0);
}

// Intervals include their left end, and the last also its right: 10 falls in the second, 30 in the
// third. Values below the first cut point join the first interval, but values above the maximum
// and NaN give 0. A 0 from catinds_ is therefore ambiguous, as -5, 5 and 31 all return it.
TEST(Selection, CutPointClassification) {
  const arma::vec c = {0, 10, 20, 30};
  struct Case {
    double x;
    int one_based;
    int zero_based;
  };
  const std::vector<Case> cases = {
      {-5, 1, 0}, {0, 1, 0}, {5, 1, 0}, {10, 2, 1}, {15, 2, 1},
      {29.9, 3, 2}, {30, 3, 2}, {31, 0, 0}, {NaN, 0, 0},
  };
  arma::vec xs(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].x);
    EXPECT_EQ(catind_(cases[i].x, c), cases[i].one_based);
    EXPECT_EQ(catinds_(cases[i].x, c), cases[i].zero_based);
    xs(i) = cases[i].x;
  }
  const arma::vec v = catind_(xs, c);
  ASSERT_EQ(v.n_elem, cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(v(i), cases[i].one_based);

  // The maximum ignores NaN cut points; a single cut point.
  EXPECT_EQ(catind_(30.0, arma::vec{0, 10, NaN, 30}), 3);
  // The top cut point gets the length minus 1, or minus 2 from catinds_: 3 and 2 for 30 among
  // four, and so 0 and -1 with a single one.
  EXPECT_EQ(catind_(3.0, arma::vec{3}), 0);
  EXPECT_EQ(catinds_(3.0, arma::vec{3}), -1);
  EXPECT_EQ(catind_(2.0, arma::vec{3}), 0);

  EXPECT_THROW_MSG(catind_(1.0, arma::vec()), "max(): object has no elements");
  EXPECT_THROW_MSG(catinds_(1.0, arma::vec()), "max(): object has no elements");
  EXPECT_THROW_MSG(catind_(arma::vec(), arma::vec()), "max(): object has no elements");
  EXPECT_EQ(catind_(arma::vec(), c).n_elem, 0u);
}

TEST(Selection, UniqueExtremePositions) {
  // One message covers two failures: a tie leaves more than one matching position, and an all-NaN
  // vector leaves none.
  const char* tie = "conv_to(): given object doesn't have exactly one element";
  EXPECT_EQ(maxindcc_(arma::vec{1, 3, 2}), 1);
  EXPECT_EQ(minindcc_(arma::vec{1, 3, 2}), 0);
  EXPECT_EQ(maxindcc_(arma::vec{NaN, 2, 5}), 2);
  EXPECT_EQ(minindcc_(arma::vec{4, NaN, 2}), 2);
  EXPECT_THROW_MSG(maxindcc_(arma::vec{1, 3, 3}), tie);
  EXPECT_THROW_MSG(minindcc_(arma::vec{1, 3, 1}), tie);
  EXPECT_THROW_MSG(maxindcc_(arma::vec{NaN, NaN}), tie);
  EXPECT_THROW_MSG(maxindcc_(arma::vec()), "max(): object has no elements");
  EXPECT_THROW_MSG(minindcc_(arma::vec()), "min(): object has no elements");

  const arma::mat X = {{1, 9, 4}, {7, 2, 4.5}, {3, 5, 0}};
  const arma::ivec mx = maxindc_(X);
  const arma::ivec mn = minindc_(X);
  EXPECT_TRUE(arma::all(mx == arma::ivec{1, 0, 1}));
  EXPECT_TRUE(arma::all(mn == arma::ivec{0, 1, 2}));
  // A tie in one column is enough to fail the whole call; here the second column holds 2 twice.
  EXPECT_THROW_MSG(maxindc_(arma::mat{{1, 2}, {3, 2}}), tie);
  EXPECT_THROW_MSG(minindc_(arma::mat{{1, 2}, {1, 3}}), tie);
  EXPECT_EQ(maxindc_(arma::mat(3, 0)).n_elem, 0u);
}
