/*
 * Pins the results of row sorting and of the distinct-value routines, using worked cases and, on
 * seeded draws, R's order(), unique(), table() and match() as the reference. Comparison goes
 * through same, which is exact, after D turns integer results into doubles. The codes from
 * matuniq_ and the permutation from uniquec_ are one-based, as in R. Several output arguments
 * start with unrelated contents or lengths, so leftovers would show up as a size or value
 * mismatch.
 */
#include "rtest.h"
#include "toolkit/sorting.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using kvtest::rmat;
using kvtest::rvec;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// Exact comparison with NaN matching NaN.
::testing::AssertionResult same(const arma::mat& got, const arma::mat& want) {
  if (got.n_rows != want.n_rows || got.n_cols != want.n_cols)
    return ::testing::AssertionFailure() << "size " << got.n_rows << "x" << got.n_cols << ", want "
                                         << want.n_rows << "x" << want.n_cols;
  for (arma::uword i = 0; i < want.n_elem; ++i) {
    // 0 and -0 compare equal here, so the sign of a zero is not checked.
    const bool ok = std::isnan(want(i)) ? std::isnan(got(i)) : got(i) == want(i);
    if (!ok) return ::testing::AssertionFailure() << "entry " << i << ": " << got(i) << " vs " << want(i);
  }
  return ::testing::AssertionSuccess();
}

arma::mat D(const arma::ivec& v) { return arma::conv_to<arma::mat>::from(v); }
arma::mat D(const arma::uvec& v) { return arma::conv_to<arma::mat>::from(v); }

}  // namespace

TEST(Sorting, SortcMovesWholeRowsByTheKeyColumn) {
  const arma::mat X = {{3, 10}, {1, 20}, {2, 30}};
  // The key column is one-based. By column 2 the rows already ascend (10, 20, 30), so X comes back
  // as it was.
  EXPECT_TRUE(same(sortc_(X, 1), arma::mat{{1, 20}, {2, 30}, {3, 10}}));
  EXPECT_TRUE(same(sortc_(X, 2), X));

  // Distinct keys: the result is R's order() applied to the rows, for each key.
  kvtest::reval("set.seed(5); Xs <- matrix(round(rnorm(36), 3), 12, 3)");
  const arma::mat Xs = rmat("Xs");
  for (int c = 1; c <= 3; ++c) {
    SCOPED_TRACE(c);
    const arma::mat want = rmat("Xs[order(Xs[, " + std::to_string(c) + "]), , drop = FALSE]");
    EXPECT_TRUE(same(sortc_(Xs, c), want));
  }

  // Tied keys: the key column ascends and each row is still one of X's rows,
  // the multiset of rows unchanged (their order among ties is not fixed).
  const arma::mat T = {{2, 1, 5}, {1, 2, 6}, {2, 3, 7}, {1, 4, 8}, {0, 5, 9}};
  // The second column of T labels the rows 1 to 5 and the third is that label plus 4. After
  // sorting, the five labels must still be present and the sum must still hold, which would fail
  // if a row were split or duplicated.
  const arma::mat S = sortc_(T, 1);
  EXPECT_TRUE(same(S.col(0), arma::vec{0, 1, 1, 2, 2}));
  EXPECT_TRUE(same(arma::sort(S.col(1)), arma::vec{1, 2, 3, 4, 5}));
  EXPECT_TRUE(same(S.col(2), S.col(1) + 4.0));

  // A NaN outside the key column travels with its row.
  const arma::mat W = sortc_(arma::mat{{2, NaN}, {1, 3}}, 1);
  EXPECT_TRUE(same(W, arma::mat{{1, 3}, {2, NaN}}));
  EXPECT_TRUE(same(sortc_(arma::mat(0, 2), 2), arma::mat(0, 2)));
}

TEST(Sorting, SortcErrors) {
  const arma::mat X = {{3, 10}, {1, 20}};
  // A column number outside 1 to 2 ends in Armadillo's own bounds error, whether it is zero,
  // negative or too large.
  EXPECT_THROW_MSG(sortc_(X, 0), "Mat::col(): index out of bounds");
  EXPECT_THROW_MSG(sortc_(X, -4), "Mat::col(): index out of bounds");
  EXPECT_THROW_MSG(sortc_(X, 3), "Mat::col(): index out of bounds");
  EXPECT_THROW_MSG(sortc_(arma::mat{{1, 2}, {NaN, 3}}, 1), "sort(): detected NaN");
}

// The four calls cover double and integer x with integer and double counts. A code is the
// one-based place of an entry in u: for {2, 1, 2, 3}, u is {1, 2, 3}, so the codes are {2, 1, 2,
// 3} and the counts {1, 2, 1}.
TEST(Sorting, MatuniqAllOverloadsOnWorkedCases) {
  struct Case {
    const char* name;
    arma::vec x;
    arma::vec u, counts;
    arma::ivec codes;
  };
  const std::vector<Case> cases = {
      {"repeated value", {2, 1, 2, 3}, {1, 2, 3}, {1, 2, 1}, {2, 1, 2, 3}},
      {"single value", {-7}, {-7}, {1}, {1}},
      {"empty", arma::vec(), arma::vec(), arma::vec(), arma::ivec()},
      {"negatives and ties", {0, -3, 5, -3, 0, 0}, {-3, 0, 5}, {2, 3, 1}, {2, 1, 3, 1, 2, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const arma::ivec xi = arma::conv_to<arma::ivec>::from(c.x);
    // out-parameters come in with unrelated contents and are resized
    arma::ivec ci = {9, 9, 9, 9, 9, 9, 9, 9}, codes1 = {4};
    const arma::vec u1 = matuniq_(c.x, ci, codes1);
    EXPECT_TRUE(same(u1, c.u));
    EXPECT_TRUE(same(D(ci), c.counts));
    EXPECT_TRUE(same(D(codes1), D(c.codes)));

    arma::vec cd = {9};
    arma::ivec codes2;
    const arma::vec u2 = matuniq_(c.x, cd, codes2);
    EXPECT_TRUE(same(u2, c.u));
    EXPECT_TRUE(same(cd, c.counts));
    EXPECT_TRUE(same(D(codes2), D(c.codes)));

    arma::ivec ci3, codes3 = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const arma::ivec u3 = matuniq_(arma::ivec(xi), ci3, codes3);
    EXPECT_TRUE(same(D(u3), c.u));
    EXPECT_TRUE(same(D(ci3), c.counts));
    EXPECT_TRUE(same(D(codes3), D(c.codes)));

    arma::ivec xref = xi, codes4;
    arma::vec cd4;
    const arma::ivec u4 = matuniq_(xref, cd4, codes4);
    EXPECT_TRUE(same(D(u4), c.u));
    EXPECT_TRUE(same(cd4, c.counts));
    EXPECT_TRUE(same(D(codes4), D(c.codes)));
    EXPECT_TRUE(same(D(xref), c.x));  // x is only read
  }
}

// Dropping duplicates and matching follow different rules. Inf - Inf is NaN, so both infinities
// stay in u, yet Inf == Inf holds, so both entries get the first one's code and the second is left
// with count 0. A lone NaN equals nothing and gets code 0, which cannot be mistaken for a match
// because codes start at 1.
TEST(Sorting, MatuniqDoubleSpecialValues) {
  struct Case {
    const char* name;
    arma::vec x;
    arma::vec u, counts;
    arma::vec codes;
  };
  const std::vector<Case> cases = {
      // a lone NaN is kept unchecked but matches nothing, itself included
      {"single NaN", {NaN}, {NaN}, {0}, {0}},
      // equal infinities differ by NaN, so both stay; codes point at the first
      {"repeated infinity", {Inf, 1, Inf}, {1, Inf, Inf}, {1, 2, 0}, {2, 1, 2}},
      {"repeated -infinity", {-Inf, -Inf}, {-Inf, -Inf}, {2, 0}, {1, 1}},
      // 0 and -0 differ by zero: one value
      {"signed zeros", {0.0, -0.0, 2}, {0.0, 2}, {2, 1}, {1, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    arma::ivec ci, codes;
    const arma::vec u = matuniq_(c.x, ci, codes);
    EXPECT_TRUE(same(u, c.u));
    EXPECT_TRUE(same(D(ci), c.counts));
    EXPECT_TRUE(same(D(codes), c.codes));
    arma::vec cd;
    matuniq_(c.x, cd, codes);
    EXPECT_TRUE(same(cd, c.counts));
  }
}

TEST(Sorting, MatuniqAgreesWithRTabulation) {
  kvtest::reval("set.seed(21); xq <- sample(c(-4, 0.5, 2, 7.25, 11), 60, replace = TRUE)");
  const arma::vec x = rvec("xq");
  arma::vec counts;
  arma::ivec codes;
  const arma::vec u = matuniq_(x, counts, codes);
  EXPECT_TRUE(same(u, rvec("sort(unique(xq))")));
  EXPECT_TRUE(same(counts, rvec("as.vector(table(xq))")));
  EXPECT_TRUE(same(D(codes), rvec("match(xq, sort(unique(xq)))")));

  arma::ivec xi = arma::conv_to<arma::ivec>::from(rvec("sample(-3:3, 40, replace = TRUE)"));
  arma::ivec ci, codes_i;
  const arma::ivec ui = matuniq_(xi, ci, codes_i);
  // The integer sample was never stored in R, so the same values are written back as xi for R to
  // tabulate; sampling again would give another draw.
  kvtest::reval("xi <- c(" + [&] {
    std::string s;
    for (arma::uword i = 0; i < xi.n_elem; ++i) s += (i ? "," : "") + std::to_string(xi(i));
    return s;
  }() + ")");
  EXPECT_TRUE(same(D(ui), rvec("sort(unique(xi))")));
  EXPECT_TRUE(same(D(ci), rvec("as.vector(table(xi))")));
  EXPECT_TRUE(same(D(codes_i), rvec("match(xi, sort(unique(xi)))")));
}

TEST(Sorting, MatuniqReadOnlyInputMayShareTheCodesVector) {
  // The integer input taken by reference survives being passed as codes too.
  arma::ivec x = {5, 3, 5};
  arma::vec counts;
  // x is both input and codes here. Overwriting an entry before its value has been used would
  // spoil the matching, so the test expects {5, 3, 5} to turn into {2, 1, 2} with the counts
  // intact.
  const arma::ivec u = matuniq_(x, counts, x);
  EXPECT_TRUE(same(D(u), arma::vec{3, 5}));
  EXPECT_TRUE(same(counts, arma::vec{1, 2}));
  EXPECT_TRUE(same(D(x), arma::vec{2, 1, 2}));
}

TEST(Sorting, MatuniqRefusesNaNAmongSeveralValues) {
  arma::ivec ci, codes;
  arma::vec cd;
  EXPECT_THROW_MSG(matuniq_(arma::vec{1, NaN}, ci, codes), "unique(): detected NaN");
  EXPECT_THROW_MSG(matuniq_(arma::vec{NaN, NaN, 3}, cd, codes), "unique(): detected NaN");
}

// uniquec_ needs counts to arrive with a slot for each distinct value and cuts it to that number:
// four slots go in, three counts come out.
TEST(Sorting, UniquecWorkedCases) {
  arma::vec counts(4, arma::fill::value(-1.0)), xs;
  arma::uvec perm;
  const arma::vec x = {2, 1, 2, 3};
  const arma::vec u = uniquec_(x, counts, xs, perm);
  EXPECT_TRUE(same(u, arma::vec{1, 2, 3}));
  EXPECT_TRUE(same(counts, arma::vec{1, 2, 1}));
  EXPECT_TRUE(same(xs, arma::vec{1, 2, 2, 3}));
  // The two 2s stand at places 1 and 3 of x, and their order within perm is left open.
  EXPECT_TRUE(same(D(perm), arma::vec{2, 1, 3, 4}) || same(D(perm), arma::vec{2, 3, 1, 4}));

  arma::vec c1 = {0};
  const arma::vec u1 = uniquec_(arma::vec{4.5}, c1, xs, perm);
  EXPECT_TRUE(same(u1, arma::vec{4.5}));
  EXPECT_TRUE(same(c1, arma::vec{1}));
  EXPECT_TRUE(same(D(perm), arma::vec{1}));

  // Only the first d + 1 counts are written; the length is all that matters.
  kvtest::reval("set.seed(8); xu <- round(runif(50, 0, 6))");
  const arma::vec xr = rvec("xu");
  // Rounding leaves at most seven values, 0 to 6, so most of the 50 slots are surplus, and a
  // remaining 123 would break the comparison below.
  arma::vec cr(50, arma::fill::value(123.0));
  const arma::vec ur = uniquec_(xr, cr, xs, perm);
  EXPECT_TRUE(same(ur, rvec("sort(unique(xu))")));
  EXPECT_TRUE(same(cr, rvec("as.vector(table(xu))")));
  EXPECT_TRUE(same(xs, rvec("sort(xu)")));
  ASSERT_EQ(perm.n_elem, xr.n_elem);
  EXPECT_TRUE(same(D(arma::sort(perm)), arma::regspace<arma::vec>(1, 50)));
  // perm is one-based, hence the - 1 before indexing; applying it to the input must rebuild the
  // sorted xs.
  EXPECT_TRUE(same(xr.elem(perm - 1), xs));
}

TEST(Sorting, UniquecErrors) {
  arma::vec counts(3), xs;
  arma::uvec perm;
  // An empty x fails even though counts has room.
  EXPECT_THROW_MSG(uniquec_(arma::vec(), counts, xs, perm), "Mat::operator(): index out of bounds");
  arma::vec none;
  EXPECT_THROW_MSG(uniquec_(arma::vec{1, 2}, none, xs, perm), "Mat::operator(): index out of bounds");
  // Three distinct values do not fit in two slots.
  arma::vec short2(2);
  EXPECT_THROW_MSG(uniquec_(arma::vec{1, 2, 3}, short2, xs, perm),
                   "Mat::operator(): index out of bounds");
  EXPECT_THROW_MSG(uniquec_(arma::vec{1, NaN}, counts, xs, perm), "sort(): detected NaN");
}
