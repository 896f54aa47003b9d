/*
 * Checks the helpers of toolkit/matrix.h against values worked out by hand and against results
 * computed by R. Code run through reval leaves variables behind in the R session, and later rmat,
 * rvec and rnum calls read them by name, so R data has to be defined before it is fetched. Matrix
 * results go through same(), which compares shape before values and is exact unless a tolerance is
 * given. Failure cases compare exception texts, many of them Armadillo's own wording, so a
 * different order of operations can show up as a different message.
 */
#include "rtest.h"

#include "toolkit/matrix.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using kvtest::reval;
using kvtest::rmat;
using kvtest::rnum;
using kvtest::rvec;

namespace {

// Expected where a reduction finds no usable value in a column, and, negated, as the logarithm of
// a zero determinant.
const double kinf = std::numeric_limits<double>::infinity();

// NaN compares unequal to itself, so expected NaN results need same() or std::isnan, not
// EXPECT_EQ.
const double knan = std::numeric_limits<double>::quiet_NaN();

// Scales a 1x1 matrix of ones by v, so that a single-element result can go through same() with its
// shape checked too.
arma::mat one(double v) { return arma::mat(1, 1, arma::fill::ones) * v; }

// Same shape and every element within tol (tol = 0: bitwise-equal values).
::testing::AssertionResult same(const arma::mat& got, const arma::mat& want, double tol = 0.0) {
  // Shapes are compared first because the loop below uses one linear index: a 2x3 and a 3x2 matrix
  // both have six elements and would otherwise be compared out of place. This also tells a 0x2
  // result from a 0x0 one.
  if (got.n_rows != want.n_rows || got.n_cols != want.n_cols)
    return ::testing::AssertionFailure() << "shape " << got.n_rows << "x" << got.n_cols
                                         << " but expected " << want.n_rows << "x" << want.n_cols;
  // The index runs down the columns from zero, so in a matrix with two rows a reported element 3
  // is the second row of the second column.
  for (arma::uword i = 0; i < got.n_elem; ++i) {
    // Two NaNs count as equal. They must be skipped here, since both comparisons on the next line
    // would treat them as different.
    if (std::isnan(want(i)) && std::isnan(got(i))) continue;
    // The negated <= turns a NaN difference into a mismatch, so got = 1 against want = NaN fails.
    // The second condition rescues equal infinities: inf - inf is NaN, but got != want is false,
    // and the element passes.
    if (!(std::abs(got(i) - want(i)) <= tol) && got(i) != want(i))
      return ::testing::AssertionFailure() << "element " << i << " is " << got(i) << ", expected "
                                           << want(i);
  }
  return ::testing::AssertionSuccess();
}

// A case whose call must throw a std::logic_error naming the fault.
struct ThrowCase {
  // Label shown by SCOPED_TRACE, the only hint to which entry of a table failed.
  const char* name;
  // Invoked twice for each case, so it must throw again on a second call and may not depend on
  // state that the first one used up.
  std::function<void()> call;
  const char* message;
};

// Runs every case twice, once for the exception type and once for its text, so that a fault
// reported with the right words but from another exception family still fails.
void expect_logic_errors(const std::vector<ThrowCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(c.call(), std::logic_error);
    EXPECT_THROW_MSG(c.call(), c.message);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Sizes, constructors, sequences and conversions
// ---------------------------------------------------------------------------

TEST(MatrixShape, RowsAndColsOfEveryOverload) {
  // The shape is all that matters here; the element values are not read.
  EXPECT_EQ(rows_(arma::mat(3, 4)), 3);
  EXPECT_EQ(cols_(arma::mat(3, 4)), 4);
  EXPECT_EQ(rows_(arma::mat()), 0);
  // A default-constructed column vector is 0x1, not 0x0. The join tests further down depend on
  // this difference.
  EXPECT_EQ(cols_(arma::vec()), 1);
  EXPECT_EQ(cols_(arma::vec(5)), 1);
  EXPECT_EQ(rows_(arma::vec(5)), 5);
  EXPECT_EQ(rows_(arma::uvec(2)), 2);
  EXPECT_EQ(rows_(arma::ivec(7)), 7);
}

// The count 0 is the edge case: the other dimension must survive, so zeros_(0, 2) has to be 0x2
// and zeros_(2, 0) has to be 2x0.
TEST(MatrixConstruct, FilledConstructorsHaveTheirShapeForEveryCount) {
  for (int n : {0, 1, 3}) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(same(zeros_(n, 2), arma::mat(n, 2, arma::fill::zeros)));
    EXPECT_TRUE(same(zeros_(2, n), arma::mat(2, n, arma::fill::zeros)));
    EXPECT_TRUE(same(ones_(n, 2), arma::mat(n, 2, arma::fill::ones)));
    arma::vec z = zeros_(n), o = ones_(n);
    EXPECT_EQ(z.n_rows, arma::uword(n));
    // The sum over an empty vector is 0, so the sum checks hold for n = 0 as well. Small integers
    // add without rounding, which permits exact comparison.
    EXPECT_EQ(arma::accu(z), 0.0);
    EXPECT_EQ(arma::accu(o), double(n));
    arma::rowvec zr = zerosr_(n), orow = onesr_(n);
    EXPECT_EQ(zr.n_rows, 1u);
    EXPECT_EQ(zr.n_cols, arma::uword(n));
    EXPECT_EQ(arma::accu(orow), double(n));
    // Given a single number, R's diag builds an identity matrix of that order, including a 0x0
    // matrix for diag(0).
    EXPECT_TRUE(same(eye_(n), rmat("diag(" + std::to_string(n) + ")")));
  }
  // Compared element by element because same() takes real matrices.
  arma::cx_mat I = eyecx_(2);
  ASSERT_EQ(I.n_rows, 2u);
  EXPECT_EQ(I(0, 0), std::complex<double>(1, 0));
  EXPECT_EQ(I(1, 1), std::complex<double>(1, 0));
  EXPECT_EQ(I(0, 1), std::complex<double>(0, 0));
  EXPECT_EQ(eyecx_(0).n_elem, 0u);
}

// Armadillo sizes are unsigned, so a negative int that reached an allocation would turn into a
// huge count. The expected texts name the helper and the argument, which shows that the helper's
// own check fired first.
TEST(MatrixConstruct, NegativeCountsAreRejectedBeforeAllocation) {
  arma::vec x = {1, 2, 3};
  arma::rowvec r = {1, 2};
  // Literal types choose the overload: seqa_(0.0, 1.0, -1) runs the double version and seqa_(0, 1,
  // -5) the integer one. The two vectomatby helpers are stricter than the rest and refuse 0 as
  // well. Lambdas that need x or r capture a copy.
  expect_logic_errors({
      {"zeros_ r", [] { zeros_(-1, 2); }, "zeros_(): r must not be negative (got -1)"},
      {"zeros_ c", [] { zeros_(2, -3); }, "zeros_(): c must not be negative (got -3)"},
      {"zeros_ n", [] { zeros_(-1); }, "zeros_(): n must not be negative"},
      {"zerosr_", [] { zerosr_(-1); }, "zerosr_(): n must not be negative"},
      {"ones_ r", [] { ones_(-2, 1); }, "ones_(): r must not be negative"},
      // Both negative: the rows are named, whatever the order of evaluation.
      {"zeros_ r and c", [] { zeros_(-1, -3); }, "zeros_(): r must not be negative (got -1)"},
      {"ones_ r and c", [] { ones_(-2, -4); }, "ones_(): r must not be negative (got -2)"},
      {"ones_ n", [] { ones_(-1); }, "ones_(): n must not be negative"},
      {"onesr_", [] { onesr_(-1); }, "onesr_(): n must not be negative"},
      {"eye_", [] { eye_(-1); }, "eye_(): n must not be negative"},
      {"eyecx_", [] { eyecx_(-1); }, "eyecx_(): n must not be negative"},
      {"seqa_ double", [] { seqa_(0.0, 1.0, -1); }, "seqa_(): n must not be negative"},
      {"seqav_", [] { seqav_(0.0, 1.0, -1); }, "seqav_(): n must not be negative"},
      {"seqa_ int", [] { seqa_(0, 1, -5); }, "seqa_(): n must not be negative"},
      {"seqaby_ double", [] { seqaby_(0.0, 1.0, -1); }, "seqaby_(): n must not be negative"},
      {"seqaby_ int", [] { seqaby_(0, 1, -1); }, "seqaby_(): n must not be negative"},
      {"seqai_", [] { seqai_(0, 1, -1); }, "seqai_(): n must not be negative"},
      {"repcol_", [x] { repcol_(x, -1); }, "repcol_(): k must not be negative"},
      {"reprow_", [r] { reprow_(r, -1); }, "reprow_(): k must not be negative"},
      {"vectomatbycol_ 0", [x] { vectomatbycol_(x, 0); }, "vectomatbycol_(): the row count r must be positive"},
      {"vectomatbycol_ <0", [x] { vectomatbycol_(x, -2); }, "vectomatbycol_(): the row count r must be positive"},
      {"vectomatbyrow_ 0", [x] { vectomatbyrow_(x, 0); }, "vectomatbyrow_(): the column count c must be positive"},
      {"vectomatbyrow_ <0", [x] { vectomatbyrow_(x, -1); }, "vectomatbyrow_(): the column count c must be positive"},
  });
}

// Covers rising and falling ranges as well as end points such as 0.1 and 0.7 that have no exact
// binary form.
TEST(MatrixSeqa, EquallySpacedPointsMatchRAndEndExactly) {
  struct Case { double a, b; int n; };
  for (const Case& c : std::vector<Case>{{0, 1, 3}, {0, 1, 10}, {-2, 7.5, 8}, {5, -1, 4}, {0.1, 0.7, 7}}) {
    SCOPED_TRACE(c.n);
    arma::mat s = seqa_(c.a, c.b, c.n);
    char code[128];
    // Seventeen significant digits identify a double uniquely, so R parses exactly the end points
    // that seqa_ received.
    std::snprintf(code, sizeof code, "seq(%.17g, %.17g, length.out = %d)", c.a, c.b, c.n);
    // Interior points may round differently from R's. The tolerance is about one unit in the last
    // place for values between 4 and 8, which is 8.9e-16.
    EXPECT_TRUE(same(s, rvec(code), 1e-15));
    EXPECT_EQ(s(c.n - 1), c.b);  // bit-exact end point
    EXPECT_EQ(s(0), c.a);
    EXPECT_TRUE(same(seqav_(c.a, c.b, c.n), s));
  }
  // The points 0, 0.5 and 1 are exact in binary, so no tolerance is needed.
  EXPECT_TRUE(same(seqa_(0.0, 1.0, 3), arma::mat(arma::vec{0, 0.5, 1})));
  EXPECT_EQ(seqa_(0.0, 1.0, 10)(9), 1.0);
  // Fewer than two points: the end point alone, also for n = 0.
  EXPECT_TRUE(same(seqa_(2.0, 5.0, 1), one(5.0)));
  // A count of 0 is accepted and still yields one element, so callers cannot rely on the result
  // having n elements. Negative counts throw instead.
  EXPECT_TRUE(same(seqa_(2.0, 5.0, 0), one(5.0)));
  EXPECT_TRUE(same(seqav_(2.0, 5.0, 0), arma::vec{5.0}));
}

TEST(MatrixSeqa, IntegerPointsTruncateTowardZero) {
  struct Case { int a, b, n; std::vector<int> want; };
  const std::vector<Case> cases = {
      {0, 10, 4, {0, 3, 6, 10}},  {10, 0, 4, {10, 6, 3, 0}}, {1, 2, 3, {1, 1, 2}},
      {-1, -2, 3, {-1, -1, -2}},  {3, 7, 1, {7}},            {3, 7, 0, {7}},
      {-3, 3, 7, {-3, -2, -1, 0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + "," + std::to_string(c.b) + "," + std::to_string(c.n));
    arma::ivec got = seqa_(c.a, c.b, c.n);
    EXPECT_TRUE(arma::all(got == arma::ivec(c.want)));
    EXPECT_EQ(got.n_elem, c.want.size());
  }
}

TEST(MatrixSeqaby, RunningSumAccumulatesRoundingLikeRepeatedAddition) {
  // Seven points take six additions, which is why the R expression below repeats 0.1 six times and
  // starts from 0.
  arma::vec s = seqaby_(0.0, 0.1, 7);
  // R's Reduce adds in double arithmetic, one step after the other.
  EXPECT_TRUE(same(s, rvec("Reduce(`+`, rep(0.1, 6), 0, accumulate = TRUE)")));
  EXPECT_EQ(s(3), 0.30000000000000004);
  EXPECT_EQ(s(6), 0.1 + 0.1 + 0.1 + 0.1 + 0.1 + 0.1);
  // Six additions of 0.1 end at 0.6, while 6 * 0.1 rounds to 0.6000000000000001. Computing the
  // points as start + i * step would therefore fail this test.
  EXPECT_NE(s(6), 6 * 0.1);
  EXPECT_TRUE(same(seqaby_(2.5, 1.0, 1), arma::vec{2.5}));
  EXPECT_TRUE(arma::all(seqaby_(3, -2, 4) == arma::ivec{3, 1, -1, -3}));
  // A count of 0 passes the check for negative values but then fails on an element access. seqai_
  // differs: it returns an empty list for 0.
  EXPECT_THROW_MSG(seqaby_(0.0, 1.0, 0), "Col::row(): indices out of bounds or incorrectly used");
  EXPECT_THROW_MSG(seqaby_(0, 1, 0), "Col::row(): indices out of bounds or incorrectly used");
  EXPECT_THROW(seqaby_(0, 1, 0), std::logic_error);
}

TEST(MatrixSeqai, UnsignedIndexListsWrapNegativeValues) {
  // Starting at 5 with step -2, the fourth value is -1. Stored in a 32-bit unsigned element it
  // becomes 2^32 - 1 = 4294967295, so this literal is tied to the width of the uvec element type.
  EXPECT_TRUE(arma::all(seqai_(5, -2, 4) == arma::uvec{5, 3, 1, 4294967295u}));
  EXPECT_TRUE(arma::all(seqai_(1, 3, 4) == arma::uvec{1, 4, 7, 10}));
  EXPECT_TRUE(arma::all(seqai_(0, 1, 5) == arma::regspace<arma::uvec>(0, 4)));
  EXPECT_EQ(seqai_(0, 1, 0).n_elem, 0u);
}

TEST(MatrixPermutation, RowsHoldOneAtTheOneBasedColumn) {
  // Entry i names the one-based column that holds the 1 in row i: 2, 3, 1 puts ones in zero-based
  // columns 1, 2 and 0.
  arma::mat P = permutation_(arma::ivec{2, 3, 1});
  EXPECT_TRUE(same(P, arma::mat{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}));
  arma::vec x = {10, 20, 30};
  EXPECT_TRUE(same(mult_(P, x), arma::vec{20, 30, 10}));      // x(p(i)-1)
  // The transpose undoes P, so it sends the value 10 to the second place, 20 to the third and 30
  // to the first.
  EXPECT_TRUE(same(mult_(P.t(), x), arma::vec{30, 10, 20}));  // x(i) goes to p(i)-1
  // Not checked for being a permutation: a repeated entry, an empty column.
  EXPECT_TRUE(same(permutation_(arma::ivec{1, 1}), arma::mat{{1, 0}, {1, 0}}));
  EXPECT_EQ(permutation_(arma::ivec()).n_elem, 0u);
  // With two entries the matrix is 2x2 and the valid entries are 1 and 2. Both 0 and 3 fall just
  // outside, and -4 checks a clearly negative index.
  for (const arma::ivec& bad : {arma::ivec{0, 1}, arma::ivec{1, 3}, arma::ivec{-4, 1}}) {
    EXPECT_THROW_MSG(permutation_(bad), "Mat::operator(): index out of bounds");
  }
}

// Signed conversions drop the fraction, so -1.9 gives -1 and -0.2 gives 0. The conversion to
// unsigned replaces negatives by 0, in contrast to seqai_ and the uvec form of rbind_, which wrap
// them.
TEST(MatrixConvert, TruncationTowardZeroAndClampingOfNegatives) {
  EXPECT_TRUE(arma::all(vectoivec_(arma::vec{1.9, -1.9, 0.5, 7}) == arma::ivec{1, -1, 0, 7}));
  arma::imat I = mattoimat_(arma::mat{{2.7, -2.7}, {0.0, 3.0}, {-0.2, 9.99}});
  ASSERT_EQ(I.n_rows, 3u);
  ASSERT_EQ(I.n_cols, 2u);
  // vectorise reads column by column: 2.7, 0, -0.2 first, then -2.7, 3, 9.99.
  EXPECT_TRUE(arma::all(arma::vectorise(I) == arma::ivec{2, 0, 0, -2, 3, 9}));
  arma::umat U = imattoumat_(arma::imat{{-3, 7}, {0, -1}});
  EXPECT_TRUE(arma::all(arma::vectorise(U) == arma::uvec{0, 0, 7, 0}));
}

TEST(MatrixStray, RectangleAndSphereVolume) {
  EXPECT_EQ(rectangle(2.5, 4.0), 10.0);
  // A negative side is not refused, and the sign carries through to the product.
  EXPECT_EQ(rectangle(-3.0, 2.0), -6.0);
  sphere s;
  s.radius = 2.0;
  EXPECT_NEAR(s.volume(), rnum("4/3 * pi * 2^3"), 1e-12);
  s.radius = 0.0;
  EXPECT_EQ(s.volume(), 0.0);
}

// ---------------------------------------------------------------------------
// Joins and reshaping
// ---------------------------------------------------------------------------

TEST(MatrixJoin, ScalarAndVectorJoinsKeepTheirElementType) {
  // An empty vector is a valid starting point, so a result can be grown one value at a time.
  EXPECT_TRUE(same(rbind_(arma::vec(), 2.5), arma::vec{2.5}));
  EXPECT_TRUE(same(rbind_(arma::vec{1, 2}, 3.0), arma::vec{1, 2, 3}));
  EXPECT_TRUE(same(rbind_(0.5, arma::vec{1, 2}), arma::vec{0.5, 1, 2}));
  EXPECT_TRUE(same(rbind_(1.0, 2.0), arma::vec{1, 2}));
  arma::rowvec c = cbind_(1.0, 2.0);
  EXPECT_TRUE(same(c, arma::mat{{1, 2}}));
  // Two int literals select the integer overload, while 1.0 and 2.0 above give a vector of
  // doubles.
  arma::ivec iv = rbind_(1, 2);
  EXPECT_TRUE(arma::all(iv == arma::ivec{1, 2}));
  EXPECT_TRUE(arma::all(rbind_(arma::ivec{4}, 5) == arma::ivec{4, 5}));
  EXPECT_TRUE(arma::all(rbind_(3, arma::ivec{4}) == arma::ivec{3, 4}));
  EXPECT_TRUE(arma::all(rbind_(arma::ivec{1}, arma::ivec{2, 3}) == arma::ivec{1, 2, 3}));
  // The int -1 is converted to the unsigned element type and wraps to 2^32 - 1 instead of being
  // refused or clamped.
  arma::uvec u = rbind_(arma::uvec{7}, -1);
  EXPECT_TRUE(arma::all(u == arma::uvec{7, 4294967295u}));
  // Stacking column vectors never conflicts; either may be empty.
  EXPECT_TRUE(same(rbind_(arma::vec(), arma::vec{1}), arma::vec{1}));
  EXPECT_TRUE(same(rbindvv_(arma::vec{1, 2}, arma::vec()), arma::vec{1, 2}));
  EXPECT_TRUE(same(cbind_(arma::rowvec{1, 2}, 3.0), arma::mat{{1, 2, 3}}));
  EXPECT_TRUE(same(cbind_(arma::rowvec{1}, arma::rowvec{2, 3}), arma::mat{{1, 2, 3}}));
}

TEST(MatrixJoin, EmptyOperandRuleForMatrixJoins) {
  const char* rows_msg = "join_rows() / join_horiz(): number of rows must be the same";
  const char* cols_msg = "join_cols() / join_vert(): number of columns must be the same";
  arma::vec x3 = {1, 2, 3};
  arma::mat A22 = {{1, 2}, {3, 4}};
  // The three empties behave differently. E00 has neither rows nor columns and joins with
  // anything, whereas E02 and E20 keep one dimension that must still match the partner.
  arma::mat E00, E02(0, 2), E20(2, 0);
  // Successful joins and their results.
  EXPECT_TRUE(same(cbind_(x3, E00), arma::mat(arma::vec{1, 2, 3})));
  EXPECT_TRUE(same(cbindvm_(x3, E00), arma::mat(arma::vec{1, 2, 3})));
  EXPECT_TRUE(same(cbind_(E00, A22), A22));
  // E20 matches the two rows of A22 and contributes no columns, so A22 comes back unchanged.
  EXPECT_TRUE(same(cbind_(A22, E20), A22));
  EXPECT_TRUE(same(rbind_(E00, A22), A22));
  EXPECT_TRUE(same(rbind_(E02, A22), A22));
  EXPECT_TRUE(same(cbind_(arma::vec{1, 2}, A22), arma::mat{{1, 1, 2}, {2, 3, 4}}));
  EXPECT_TRUE(same(cbindmv_(A22, arma::vec{1, 2}), arma::mat{{1, 2, 1}, {3, 4, 2}}));
  EXPECT_TRUE(same(cbind_(arma::vec{1, 2}, arma::vec{3, 4}), arma::mat{{1, 3}, {2, 4}}));
  // Each empty vector counts as one column without rows, so the result is 0x2 and not 0x0.
  EXPECT_TRUE(same(cbindvv_(arma::vec(), arma::vec()), arma::mat(0, 2)));
  EXPECT_TRUE(same(rbind_(arma::rowvec{1, 2}, arma::rowvec{3, 4}), A22));
  EXPECT_TRUE(same(rbind_(A22, arma::mat{{5, 6}}), arma::mat{{1, 2}, {3, 4}, {5, 6}}));
  // Conflicts: a column vector always counts as one column, a row vector as one row.
  EXPECT_THROW_MSG(cbind_(x3, E02), rows_msg);
  // An empty vec is 0x1, so it does not get the exemption of a 0x0 matrix, and its 0 rows conflict
  // with the 2 rows of A22.
  EXPECT_THROW_MSG(cbind_(arma::vec(), A22), rows_msg);
  EXPECT_THROW_MSG(cbind_(x3, arma::vec{1, 2}), rows_msg);
  EXPECT_THROW_MSG(cbindmv_(A22, x3), rows_msg);
  EXPECT_THROW_MSG(cbind_(A22, arma::mat(3, 1)), rows_msg);
  EXPECT_THROW_MSG(rbind_(arma::rowvec{1, 2}, arma::rowvec{1, 2, 3}), cols_msg);
  // E20 has two rows and is therefore not neutral: its 0 columns conflict with the 2 columns of
  // A22, although the same operand was accepted by cbind_.
  EXPECT_THROW_MSG(rbind_(A22, E20), cols_msg);
}

TEST(MatrixReshape, ColumnAndRowOrderMatchR) {
  // R fills by columns, so X has the rows (1.5, 3, 5) and (-2, 4, 6.25). vecc_ must return the six
  // values as typed here, and vecr_ must return one row after the other.
  reval("X <- matrix(c(1.5, -2, 3, 4, 5, 6.25), 2, 3)");
  arma::mat X = rmat("X");
  EXPECT_TRUE(same(vecc_(X), rvec("as.vector(X)")));
  EXPECT_TRUE(same(vecr_(X), rvec("as.vector(t(X))")));
  EXPECT_TRUE(same(vecc_(arma::vec{3, 1}), arma::vec{3, 1}));
}

TEST(MatrixReshape, VechAndXpndRoundTripTheLowerTriangle) {
  arma::mat X(3, 3);
  // Each value spells its own position, for example 21 for row 2 and column 1, so a wrong reading
  // order is visible in the numbers.
  for (arma::uword i = 0; i < 3; ++i)
    for (arma::uword j = 0; j < 3; ++j) X(i, j) = 10.0 * i + j;
  arma::vec v = vech_(X);
  EXPECT_TRUE(same(v, arma::vec{0, 10, 11, 20, 21, 22}));
  // Only the lower triangle was stored, so xpnd_ mirrors it: 10 stands at (0, 1) where X had 1.
  // The round trip restores a matrix only if it was symmetric.
  EXPECT_TRUE(same(xpnd_(v), arma::mat{{0, 10, 20}, {10, 11, 21}, {20, 21, 22}}));
  // Extra columns are ignored; surplus vector elements too.
  EXPECT_TRUE(same(vech_(arma::mat{{1, 9, 9}, {2, 3, 9}}), arma::vec{1, 2, 3}));
  // The order is the largest n for which n(n+1)/2 values are available: 2 values give n = 1, and 5
  // values give n = 2, which uses 3 of them.
  EXPECT_TRUE(same(xpnd_(arma::vec{1, 2}), one(1.0)));
  EXPECT_TRUE(same(xpnd_(arma::vec{1, 2, 3, 4, 5}), arma::mat{{1, 2}, {2, 3}}));
  // A covariance matrix from R comes back unchanged; R's own lower-triangle
  // order by rows is the upper triangle by columns.
  reval("set.seed(11); S <- crossprod(matrix(rnorm(20), 5, 4))");
  arma::mat S = rmat("S");
  EXPECT_TRUE(same(vech_(S), rvec("S[upper.tri(S, diag = TRUE)]")));
  EXPECT_TRUE(same(xpnd_(vech_(S)), S));
  // Failures.
  EXPECT_THROW_MSG(vech_(arma::mat(0, 3)), "Mat::operator(): index out of bounds");
  // Row i supplies i + 1 elements, so a matrix with fewer columns than rows fails. Here the third
  // row would need three columns and has two.
  EXPECT_THROW_MSG(vech_(arma::mat(3, 2, arma::fill::ones)),
                   "Mat::operator(): indices out of bounds or incorrectly used");
  EXPECT_THROW_MSG(xpnd_(arma::vec()), "Mat::operator(): index out of bounds");
}

TEST(MatrixReshape, RunExpansionFillsRunsAndZeroesUncoveredRows) {
  // Row i of the second argument is an inclusive, zero-based range of rows that receives element
  // i. The length is the last end plus one, here 4 + 1 = 5.
  EXPECT_TRUE(same(xpnd_(arma::vec{5, 7}, arma::imat{{0, 2}, {3, 4}}), arma::vec{5, 5, 5, 7, 7}));
  // Rows 2 and 3 belong to no run: they are zero, not left uninitialised.
  EXPECT_TRUE(same(xpnd_(arma::vec{5, 7}, arma::imat{{0, 1}, {4, 5}}), arma::vec{5, 5, 0, 0, 7, 7}));
  // Repeated because reuse of a released block is up to the allocator; a single pass could meet
  // zeroed memory by chance and hide a missing fill.
  for (int rep = 0; rep < 3; ++rep) {
    // Heap storage freshly released with non-zero contents is likely reused.
    { arma::vec junk(60, arma::fill::ones); junk *= 3.0; }
    arma::vec y = xpnd_(arma::vec{5, 7}, arma::imat{{0, 1}, {58, 59}});
    ASSERT_EQ(y.n_elem, 60u);
    // Two rows of 5 and two rows of 7 add up to 24, so a leftover 3 in the gap would normally
    // shift the sum. The next check looks at the gap itself.
    EXPECT_EQ(arma::accu(y), 24.0);
    EXPECT_TRUE(arma::all(y.subvec(2, 57) == 0.0));
  }
  // A later run overwrites an earlier one; extra columns of R are ignored.
  EXPECT_TRUE(same(xpnd_(arma::vec{1, 2}, arma::imat{{0, 2, 9}, {1, 2, 9}}), arma::vec{1, 2, 2}));
  const char* runs_msg = "Col::rows(): indices out of bounds or incorrectly used";
  // With one column there is no end of the run to read.
  EXPECT_THROW_MSG(xpnd_(arma::vec{1}, arma::imat(1, 1, arma::fill::zeros)), "Mat::col(): index out of bounds");
  EXPECT_THROW_MSG(xpnd_(arma::vec(), arma::imat{{0, 1}}), "Mat::operator(): index out of bounds");
  // Two values with one run fail, just as one run without values does above: each value needs its
  // own row in the run matrix.
  EXPECT_THROW_MSG(xpnd_(arma::vec{1, 2}, arma::imat{{0, 1}}), "Mat::operator(): index out of bounds");
  EXPECT_THROW_MSG(xpnd_(arma::vec{1, 2}, arma::imat{{2, 1}, {2, 3}}), runs_msg);   // start > end
  // The last end is 3, so the result has 4 rows. The first run, reaching row 5, does not fit,
  // because the length comes from the last run and not from the largest end.
  EXPECT_THROW_MSG(xpnd_(arma::vec{1, 2}, arma::imat{{0, 5}, {2, 3}}), runs_msg);   // beyond the end
  EXPECT_THROW_MSG(xpnd_(arma::vec{1, 2}, arma::imat{{0, 1}, {2, -1}}), runs_msg);  // empty result
  // A negative last end must not size the result from a wrapped count.
  EXPECT_THROW_MSG(xpnd_(arma::vec{1, 2}, arma::imat{{0, 1}, {2, -40}}), runs_msg);
}

TEST(MatrixReshape, VectorToMatrixDropsTheRemainder) {
  arma::vec x = {1, 2, 3, 4, 5};
  // Five values in two rows give 5 / 2 = 2 full columns, and the fifth value is dropped without an
  // error.
  EXPECT_TRUE(same(vectomatbycol_(x, 2), arma::mat{{1, 3}, {2, 4}}));
  EXPECT_TRUE(same(vectomatbyrow_(x, 2), arma::mat{{1, 2}, {3, 4}}));
  EXPECT_TRUE(same(vectomatbycol_(x, 5), rmat("matrix(1:5, 5, 1)")));
  EXPECT_TRUE(same(vectomatbyrow_(x, 1), rmat("matrix(1:5, 5, 1)")));
  // Twelve values divide evenly by 3, so R neither recycles nor truncates and its matrix() can
  // serve as the reference.
  reval("y <- c(3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8)");
  arma::vec y = rvec("y");
  EXPECT_TRUE(same(vectomatbycol_(y, 3), rmat("matrix(y, 3)")));
  EXPECT_TRUE(same(vectomatbyrow_(y, 3), rmat("matrix(y, ncol = 3, byrow = TRUE)")));
  // With fewer values than one full column, nothing is left but an empty matrix that keeps its
  // requested row count.
  EXPECT_TRUE(same(vectomatbycol_(x, 7), arma::mat(7, 0)));
  EXPECT_TRUE(same(vectomatbyrow_(x, 7), arma::mat(0, 7)));
}

TEST(MatrixLag, VectorsAndRowsMoveDownWithZerosOnTop) {
  struct Case { int k; arma::vec want; };
  arma::vec x = {1, 2, 3};
  for (const Case& c : std::vector<Case>{{0, {1, 2, 3}}, {1, {0, 1, 2}}, {2, {0, 0, 1}}}) {
    SCOPED_TRACE(c.k);
    EXPECT_TRUE(same(lag_(x, c.k), c.want));
  }
  arma::mat X = {{1, 2}, {3, 4}, {5, 6}};
  EXPECT_TRUE(same(lagmat_(X, 0), X));
  // A lag of 2 moves the first row to the third place. The last two rows fall off the end and the
  // top is filled with zeros.
  EXPECT_TRUE(same(lagmat_(X, 2), arma::mat{{0, 0}, {0, 0}, {1, 2}}));
  const char* col_msg = "Col::rows(): indices out of bounds or incorrectly used";
  const char* mat_msg = "Mat::rows(): indices out of bounds or incorrectly used";
  // At least one original row has to remain, so a lag equal to the row count (3) is already
  // refused, like 4 and -1.
  for (int k : {3, 4, -1}) {
    SCOPED_TRACE(k);
    EXPECT_THROW_MSG(lag_(x, k), col_msg);
    EXPECT_THROW_MSG(lagmat_(X, k), mat_msg);
  }
  // Without any rows even a lag of 0 fails, so callers have to handle empty input themselves.
  EXPECT_THROW_MSG(lag_(arma::vec(), 0), col_msg);
  EXPECT_THROW_MSG(lagmat_(arma::mat(0, 2), 0), mat_msg);
}

TEST(MatrixDiag, ReadReplaceAndBlockDiagonal) {
  // A 2x3 matrix has a diagonal of two elements. This makes both the lengths accepted by diagrv_
  // and the untouched third column visible.
  arma::mat X = {{1, 2, 3}, {4, 5, 6}};
  EXPECT_TRUE(same(diag_(X), arma::vec{1, 5}));
  EXPECT_TRUE(same(diagrv_(X, arma::vec{-1, -5}), arma::mat{{-1, 2, 3}, {4, -5, 6}}));
  EXPECT_THROW_MSG(diagrv_(X, arma::vec{1, 2, 3}), "diagview: given object has incompatible size");
  arma::cx_mat C(2, 2, arma::fill::zeros);
  // Each inner pair is one complex number, so the new diagonal is 1+2i and 3-4i.
  arma::cx_mat Cd = diagrv_(C, arma::cx_vec{{1, 2}, {3, -4}});
  EXPECT_EQ(Cd(1, 1), std::complex<double>(3, -4));
  EXPECT_EQ(Cd(0, 1), std::complex<double>(0, 0));
  EXPECT_THROW_MSG(diagrv_(C, arma::cx_vec(3)), "diagview: given object has incompatible size");

  // The second block starts where the first one ends, at row 1 and column 2, so a 1x2 and a 2x1
  // block give a 3x3 result.
  EXPECT_TRUE(same(blockdiag_(arma::mat{{1, 2}}, arma::mat(arma::vec{3, 4})),
                   arma::mat{{1, 2, 0}, {0, 0, 3}, {0, 0, 4}}));
  reval("A <- matrix(1:4, 2); B <- matrix(5:10, 3)");
  // The blocks are 2x2 and 3x2. The R expression pads each with zeros to four columns and stacks
  // them into a 5x4 matrix.
  EXPECT_TRUE(same(blockdiag_(rmat("A"), rmat("B")),
                   rmat("rbind(cbind(A, matrix(0, 2, 2)), cbind(matrix(0, 3, 2), B))")));
  const char* msg = "Mat::submat(): indices out of bounds or incorrectly used";
  // A block lacking rows or columns is refused in either position, even though its other dimension
  // is not zero.
  EXPECT_THROW_MSG(blockdiag_(arma::mat(0, 2), arma::mat(1, 1)), msg);
  EXPECT_THROW_MSG(blockdiag_(arma::mat(1, 1), arma::mat(2, 0)), msg);
}

TEST(MatrixRepeat, RepeatedColumnsRowsAndCumulativeSums) {
  arma::vec x = {1.1, -2, 3};
  EXPECT_TRUE(same(repcol_(x, 0), arma::mat(3, 0)));
  EXPECT_TRUE(same(repcol_(x, 2), arma::mat{{1.1, 1.1}, {-2, -2}, {3, 3}}));
  arma::rowvec r = {0.1, 0.7};
  EXPECT_TRUE(same(reprow_(r, 3), arma::mat{{0.1, 0.7}, {0.1, 0.7}, {0.1, 0.7}}));
  EXPECT_TRUE(same(reprow_(r, 0), arma::mat(0, 2)));
  // Sums run down the columns, so a single row stays as it is. Summing along the row would give 1,
  // 3, 6.
  EXPECT_TRUE(same(cumsumc_(arma::mat{{1, 2, 3}}), arma::mat{{1, 2, 3}}));
  EXPECT_TRUE(same(cumsumc_(arma::vec{1, 2, 3}), arma::vec{1, 3, 6}));
  reval("set.seed(3); Z <- matrix(rnorm(12), 4, 3)");
  // Reduce adds plain doubles one after the other. R's own cumsum may accumulate in extended
  // precision and would not permit a comparison with zero tolerance.
  EXPECT_TRUE(same(cumsumc_(rmat("Z")), rmat("apply(Z, 2, function(v) Reduce(`+`, v, accumulate = TRUE))")));
}

// ---------------------------------------------------------------------------
// Reductions
// ---------------------------------------------------------------------------

TEST(MatrixReduce, ExtremesSkipNaN) {
  struct Case { arma::vec x; double max, min; };
  // After the vector come the expected maximum and minimum, in that order. A vector of NaN alone
  // gives -inf and +inf, the values that any real number would replace.
  const std::vector<Case> cases = {
      {{1, knan, 3}, 3, 1}, {{knan}, -kinf, kinf}, {{-2}, -2, -2}, {{knan, -5, knan, 4, 0}, 4, -5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(maxc_(c.x), c.max);
    EXPECT_EQ(minc_(c.x), c.min);
  }
  EXPECT_EQ(maxc_(2.0, 5.0), 5.0);
  EXPECT_EQ(maxc_(5.0, 2.0), 5.0);
  // The NaN argument loses to the number, as it does inside a vector.
  EXPECT_EQ(maxc_(knan, 2.0), 2.0);
  EXPECT_EQ(maxc_(arma::ivec{3, -9, 4}), 4);
  EXPECT_EQ(minc_(arma::ivec{3, -9, 4}), -9);
  arma::mat X = {{1, knan, -1}, {7, knan, -3}};
  // The rule applies to each column separately: the middle one holds nothing but NaN and yields an
  // infinity without disturbing its neighbours.
  EXPECT_TRUE(same(maxc_(X), arma::vec{7, -kinf, -1}));
  EXPECT_TRUE(same(minc_(X), arma::vec{1, kinf, -3}));
  // A vector without elements throws, while one that holds only NaN returns an infinity; callers
  // see two different outcomes for "no usable value".
  EXPECT_THROW_MSG(maxc_(arma::vec()), "max(): object has no elements");
  EXPECT_THROW_MSG(minc_(arma::vec()), "min(): object has no elements");
  EXPECT_THROW_MSG(maxc_(arma::ivec()), "max(): object has no elements");
  EXPECT_THROW_MSG(minc_(arma::ivec()), "min(): object has no elements");
}

TEST(MatrixReduce, ColumnReductionsMatchR) {
  // M has 7 rows and M4 keeps 4 of them, so the median is tested both as a middle element and as
  // the mean of two.
  reval("set.seed(5); M <- matrix(rnorm(35), 7, 5); M4 <- M[1:4, ]");
  arma::mat M = rmat("M"), M4 = rmat("M4");
  // R may sum in extended precision, so sums, products and means are allowed a small difference.
  // The extremes below pick an existing element and must match exactly.
  EXPECT_TRUE(same(sumc_(M), rvec("colSums(M)"), 1e-13));
  EXPECT_TRUE(same(prodc_(M), rmat("matrix(apply(M, 2, prod))"), 1e-13));
  EXPECT_TRUE(same(meanc_(M), rvec("colMeans(M)"), 1e-14));
  EXPECT_TRUE(same(medianc_(M), rvec("apply(M, 2, median)"), 1e-15));   // odd count
  EXPECT_TRUE(same(medianc_(M4), rvec("apply(M4, 2, median)"), 1e-15));  // even count
  EXPECT_TRUE(same(stdc_(M), rvec("apply(M, 2, sd)"), 1e-14));
  EXPECT_TRUE(same(maxc_(M), rvec("apply(M, 2, max)")));
  EXPECT_TRUE(same(minc_(M), rvec("apply(M, 2, min)")));
  // Zero-based column 2 is R's column 3.
  arma::vec c = M.col(2);
  EXPECT_NEAR(sumc_(c), rnum("sum(M[, 3])"), 1e-14);
  EXPECT_NEAR(stdc1_(c), rnum("sd(M[, 3])"), 1e-14);
  EXPECT_EQ(medianc_(c), rnum("median(M[, 3])"));
  // The total 2000000093 still fits in a 32-bit int, whose largest value is 2147483647.
  EXPECT_EQ(sumc_(arma::ivec{2000000000, 100, -7}), 2000000093);
}

TEST(MatrixReduce, MediansAndStandardDeviationsOfSmallCases) {
  // Sorted, the values are 1, 2, 3, 4, and the two middle ones average to 2.5.
  EXPECT_EQ(medianc_(arma::vec{4, 1, 3, 2}), 2.5);
  EXPECT_EQ(medianc_(arma::vec{5}), 5.0);
  EXPECT_EQ(medianc_(arma::vec{9, -1, 4}), 4.0);
  EXPECT_TRUE(same(medianc_(arma::mat{{1, 10}, {4, 20}}), arma::vec{2.5, 15}));
  EXPECT_THROW_MSG(medianc_(arma::vec()), "median(): object has no elements");
  // A single observation gives 0, where R's sd would give NA. The one-row matrix below follows the
  // same rule in each column.
  EXPECT_EQ(stdc1_(arma::vec{2}), 0.0);
  // The mean is 2.5 and the squared deviations 2.25, 0.25, 0.25, 2.25 add up to 5. The divisor is
  // n - 1 = 3.
  EXPECT_DOUBLE_EQ(stdc1_(arma::vec{1, 2, 3, 4}), std::sqrt(5.0 / 3.0));
  EXPECT_TRUE(same(stdc_(arma::mat{{1, 2, 3, 4}}), arma::vec(4, arma::fill::zeros)));
  // A huge common offset keeps the spread exact.
  EXPECT_DOUBLE_EQ(stdc1_(arma::vec{1e9 + 1, 1e9 + 2, 1e9 + 3, 1e9 + 4}), std::sqrt(5.0 / 3.0));
}

TEST(MatrixReduce, MatricesWithoutRows) {
  // Three columns without rows: the empty sum is 0 and the empty product is 1, but the other
  // reductions have no such neutral result and throw.
  arma::mat E(0, 3);
  EXPECT_TRUE(same(sumc_(E), arma::vec(3, arma::fill::zeros)));
  EXPECT_TRUE(same(prodc_(E), arma::mat(3, 1, arma::fill::ones)));
  const char* msg = "Mat::init(): requested size is not compatible with column vector layout";
  EXPECT_THROW_MSG(meanc_(E), msg);
  EXPECT_THROW_MSG(stdc_(E), msg);
  EXPECT_THROW_MSG(maxc_(E), msg);
  EXPECT_THROW_MSG(minc_(E), msg);
  EXPECT_THROW_MSG(medianc_(E), msg);
  arma::mat O;
  // With no columns either, there is nothing to reduce, so even the functions that throw for a 0x3
  // matrix return an empty vector.
  for (const arma::vec& r : {sumc_(O), meanc_(O), stdc_(O), maxc_(O), minc_(O), medianc_(O)})
    EXPECT_EQ(r.n_elem, 0u);
  EXPECT_EQ(prodc_(O).n_elem, 0u);
}

// ---------------------------------------------------------------------------
// Small matrix algebra
// ---------------------------------------------------------------------------

TEST(MatrixInvpd, InverseMatchesRSolveAndIsExactlySymmetric) {
  for (int n : {1, 2, 3, 6}) {
    SCOPED_TRACE(n);
    // Adding the identity to a cross product keeps every eigenvalue at 1 or above, up to rounding,
    // so S is positive definite for each size. The seed depends on n, which makes each size
    // reproducible by itself.
    reval("set.seed(" + std::to_string(20 + n) + "); n <- " + std::to_string(n) +
          "; G <- matrix(rnorm(n * (n + 2)), n + 2, n); S <- crossprod(G) + diag(n)");
    arma::mat Si = invpd_(rmat("S"));
    EXPECT_TRUE(same(Si, rmat("solve(S)"), 1e-12));
    EXPECT_TRUE(arma::approx_equal(mult_(Si, rmat("S")), arma::eye(n, n), "absdiff", 1e-12));
    // Zero tolerance: the two triangles must agree exactly, not just up to rounding.
    EXPECT_TRUE(same(Si, Si.t()));
  }
}

TEST(MatrixInvpd, ReadsOnlyTheLowerTriangle) {
  // The entries 99, -7 and 123 above the diagonal contradict the lower triangle on purpose. If any
  // of them were read, the inverse would differ from that of S.
  arma::mat A = {{4, 99, -7}, {2, 5, 123}, {1, -1, 3}};
  arma::mat S = arma::symmatl(A);
  reval("S <- matrix(c(4, 2, 1, 2, 5, -1, 1, -1, 3), 3)");
  EXPECT_TRUE(same(invpd_(A), rmat("solve(S)"), 1e-13));
  EXPECT_TRUE(same(invpd_(A), invpd_(S)));
}

TEST(MatrixInvpd, Failures) {
  // This matrix is symmetric but has the eigenvalues 3 and -1. A matrix that is not positive
  // definite raises runtime_error, while a wrong shape raises logic_error, so callers can tell the
  // two apart.
  EXPECT_THROW(invpd_(arma::mat{{1, 2}, {2, 1}}), std::runtime_error);
  EXPECT_THROW_MSG(invpd_(arma::mat{{1, 2}, {2, 1}}),
                   "inv_sympd(): matrix is singular or not positive definite");
  EXPECT_THROW_MSG(invpd_(arma::mat{{0, 0}, {0, 0}}),
                   "inv_sympd(): matrix is singular or not positive definite");
  EXPECT_THROW_MSG(invpd_(one(-1.0)), "inv_sympd(): matrix is singular or not positive definite");
  EXPECT_THROW(invpd_(arma::mat(2, 3, arma::fill::ones)), std::logic_error);
  EXPECT_THROW_MSG(invpd_(arma::mat(2, 3, arma::fill::ones)), "inv_sympd(): given matrix must be square sized");
  EXPECT_EQ(invpd_(arma::mat()).n_elem, 0u);
}

TEST(MatrixLndet, LogAbsoluteDeterminants) {
  // The determinant is -6; its sign is dropped and log 6 returned.
  EXPECT_DOUBLE_EQ(lndet_(arma::mat{{-2, 0}, {0, 3}}), std::log(6.0));
  // The second row is twice the first. A singular matrix gives -inf rather than an exception.
  EXPECT_EQ(lndet_(arma::mat{{1, 2}, {2, 4}}), -kinf);
  // The determinant of an empty matrix is 1, hence the logarithm 0.
  EXPECT_EQ(lndet_(arma::mat()), 0.0);
  reval("set.seed(8); Q <- matrix(rnorm(25), 5)");
  EXPECT_NEAR(lndet_(rmat("Q")), rnum("as.numeric(determinant(Q)$modulus)"), 1e-12);
  EXPECT_THROW_MSG(lndet_(arma::mat(2, 3)), "log_det(): given matrix must be square sized");
  // With the upper Cholesky factor of S = U'U, 2 sum log U(i,i) = log det S.
  reval("S <- crossprod(Q) + diag(5)");
  EXPECT_NEAR(lndet1_(rmat("chol(S)")), lndet_(rmat("S")), 1e-12);
  EXPECT_NEAR(lndet1_(rmat("chol(S)")), rnum("as.numeric(determinant(S)$modulus)"), 1e-12);
  // lndet1_ takes the logarithm of the diagonal entries as they are, so a negative one gives NaN,
  // whereas lndet_ would use the absolute value.
  EXPECT_TRUE(std::isnan(lndet1_(arma::mat{{-1, 0}, {0, 1}})));
  EXPECT_EQ(lndet1_(arma::mat{{0, 0}, {0, 1}}), -kinf);
  EXPECT_EQ(lndet1_(arma::mat()), 0.0);
  // Only the diagonal 2, 3 counts: 2 * (log 2 + log 3) = 2 log 6. The entries 5 have no effect,
  // and the matrix need not be square.
  EXPECT_DOUBLE_EQ(lndet1_(arma::mat{{2, 5, 5}, {0, 3, 5}}), 2 * std::log(6.0));
}

TEST(MatrixMult, ThreeFactorProductAssociatesOnTheSmallerIntermediate) {
  reval("set.seed(9); A <- matrix(rnorm(6), 2, 3); B <- matrix(rnorm(12), 3, 4); C <- matrix(rnorm(8), 4, 2)");
  arma::mat A = rmat("A"), B = rmat("B"), C = rmat("C");
  EXPECT_TRUE(same(mult_(A, B), rmat("A %*% B"), 1e-14));
  // Here rows(B) * cols(C) = 3 * 2 = 6 is below rows(A) * cols(B) = 8, so B * C is formed first,
  // unlike R's order from left to right. The tolerance covers the different rounding.
  EXPECT_TRUE(same(mult_(A, B, C), rmat("A %*% B %*% C"), 1e-13));
  // The association shows in which product fails first.
  // rows(B) * cols(C) = 3 < rows(A) * cols(B) = 8: B * C is formed first.
  EXPECT_THROW_MSG(mult_(A, B, arma::mat(5, 1)),
                   "matrix multiplication: incompatible matrix dimensions: 3x4 and 5x1");
  // rows(B) * cols(C) = 3 * 3 = 9 >= 8: A * B first, then (A * B) * C.
  EXPECT_THROW_MSG(mult_(A, B, arma::mat(5, 3)),
                   "matrix multiplication: incompatible matrix dimensions: 2x4 and 5x3");
  EXPECT_THROW_MSG(mult_(A, arma::mat(2, 2)), "matrix multiplication: incompatible matrix dimensions: 2x3 and 2x2");
  arma::mat R1(1, 100, arma::fill::ones), C1(100, 1, arma::fill::ones);
  // The two lines take opposite paths. First A * B is 1x1 against a 100x100 alternative; then B *
  // C is 1x1 and is formed first. Either way the large square matrix is avoided.
  EXPECT_TRUE(same(mult_(R1, C1, R1), 100.0 * arma::mat(1, 100, arma::fill::ones)));
  EXPECT_TRUE(same(mult_(C1, R1, C1), 100.0 * arma::mat(100, 1, arma::fill::ones)));
}

TEST(MatrixFcdn, NormalFullConditionalOfOneCoordinate) {
  double m = 0, s = 0;
  // Under an identity precision matrix the coordinates are independent, so the result is the plain
  // mean 2 and deviation 1. The coordinate is passed one-based, the return value is its zero-based
  // index, and m and s receive the results.
  EXPECT_EQ(fcdn_(arma::vec{5, 7}, arma::vec{1, 2}, arma::mat(), arma::eye(2, 2), 2, m, s), 1);
  EXPECT_EQ(m, 2.0);
  EXPECT_EQ(s, 1.0);
  // The mean is mu_j minus P_jo (x_o - mu_o) / P_jj: 2 - 1 * (5 - 1) / 2 = 0. The deviation is 1 /
  // sqrt(P_jj) = sqrt(0.5).
  EXPECT_EQ(fcdn_(arma::vec{5, 7}, arma::vec{1, 2}, arma::mat(), arma::mat{{2, 1}, {1, 2}}, 2, m, s), 1);
  EXPECT_DOUBLE_EQ(m, 0.0);
  EXPECT_DOUBLE_EQ(s, std::sqrt(0.5));
  // With one coordinate there is nothing to condition on, so the mean stays -3 and the deviation
  // is 1 / sqrt(4) = 0.5.
  EXPECT_EQ(fcdn_(arma::vec{9}, arma::vec{-3}, arma::mat(), one(4.0), 1, m, s), 0);
  EXPECT_EQ(m, -3.0);
  EXPECT_EQ(s, 0.5);
  // Against the covariance form mu_j + S_jo S_oo^-1 (x_o - mu_o), var S_jj - S_jo S_oo^-1 S_oj.
  reval("set.seed(12); P <- crossprod(matrix(rnorm(16), 4)) + diag(4); S <- solve(P);"
        "mu <- c(1, -2, 0.5, 3); x <- c(0.3, 1, -1, 2)");
  for (int j = 1; j <= 4; ++j) {
    // o holds the other three coordinates. This form works from the covariance S, the inverse of
    // the precision P given to fcdn_, so the two calculations check each other.
    reval("j <- " + std::to_string(j) + "; o <- setdiff(1:4, j);"
          "cm <- mu[j] + S[j, o] %*% solve(S[o, o], x[o] - mu[o]);"
          "cs <- sqrt(S[j, j] - S[j, o] %*% solve(S[o, o], S[o, j]))");
    // The 7x7 third argument does not fit four variables, and the results still have to be right,
    // so they cannot depend on it.
    EXPECT_EQ(fcdn_(rvec("x"), rvec("mu"), arma::mat(7, 7), rmat("P"), j, m, s), j - 1);
    EXPECT_NEAR(m, rnum("cm"), 1e-12);
    EXPECT_NEAR(s, rnum("cs"), 1e-12);
  }
}

TEST(MatrixFcdn, Failures) {
  double m = 0, s = 0;
  arma::mat P = arma::eye(3, 3);
  arma::vec x = {1, 2, 3}, mu = {0, 0, 0};
  // Coordinates count from 1, so for three variables 0 and 4 lie just outside the valid range.
  for (int j : {0, 4, -1}) {
    SCOPED_TRACE(j);
    EXPECT_THROW_MSG(fcdn_(x, mu, P, P, j, m, s), "Col::shed_row(): index out of bounds");
  }
  EXPECT_THROW_MSG(fcdn_(x, mu, P, arma::mat(2, 3, arma::fill::ones), 3, m, s),
                   "Mat::operator(): index out of bounds");
  // mu must reach coordinate j: an empty vector fails for j = 1, and a single element fails for j
  // = 2.
  EXPECT_THROW_MSG(fcdn_(x, arma::vec(), P, one(1.0), 1, m, s), "Mat::operator(): index out of bounds");
  EXPECT_THROW_MSG(fcdn_(x, arma::vec{0}, P, P, 2, m, s), "Mat::operator(): index out of bounds");
  EXPECT_THROW_MSG(fcdn_(arma::vec{1, 2}, mu, P, P, 1, m, s), "Mat::elem(): index out of bounds");
  EXPECT_THROW_MSG(fcdn_(x, mu, P, arma::mat(2, 3, arma::fill::ones), 1, m, s),
                   "Mat::elem(): index out of bounds");
}
