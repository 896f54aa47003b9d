#include "rtest.h"

#include "splines/splinevariants.h"

#include <cmath>
#include <limits>

using kvtest::reval;
using kvtest::rvec;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

arma::vec sixknots() { return arma::vec{-0.5, 0.3, 1.0, 1.6, 2.8, 3.5}; }

void near(const arma::mat& a, const arma::mat& b, double tol, const char* what) {
  ASSERT_EQ(a.n_rows, b.n_rows) << what;
  ASSERT_EQ(a.n_cols, b.n_cols) << what;
  if (!a.is_empty()) EXPECT_LE(arma::abs(a - b).max(), tol) << what;
}

// Knot values on the given knots that a merged-knot spline with values gm on
// the merged knots stands for: the two merged knots share one value.
arma::vec unmerge(const arma::vec& gm, arma::uword p) {
  arma::vec g(gm.n_elem + 1);
  g.head(p + 1) = gm.head(p + 1);
  g(p + 1) = gm(p);
  g.tail(gm.n_elem - p - 1) = gm.tail(gm.n_elem - p - 1);
  return g;
}

}  // namespace

// Outside the merged interval the merged basis is the spline on the given
// knots whose two merged knots carry the same value; inside it is that value.
TEST(MergedKnots, SplineIsHeldConstantBetweenTheMergedKnots) {
  const arma::vec t = sixknots();
  arma::vec x = arma::linspace(-0.8, 3.8, 47);
  x = arma::join_cols(x, arma::vec{1.0, 1.6, kNaN});  // both merged knots and a NaN
  const arma::uword n = x.n_elem;
  const arma::vec gm{0.4, -1.0, 2.0, 0.5, 1.5};  // values on the 5 merged knots
  const qorsplinemakedat d = makesplinedat_(x, t, arma::ivec{2, 3}, 0, 0, 1);
  const qorsplinemakedat full = makesplinedat_(x, t, 0, 0, 0);
  ASSERT_EQ(d.Z.n_cols, 5u);

  const arma::vec merged = d.Z * gm;
  const arma::vec onknots = full.Z * unmerge(gm, 2);
  for (arma::uword i = 0; i < n; ++i) {
    if (x(i) > t(2) && x(i) < t(3))
      EXPECT_DOUBLE_EQ(merged(i), gm(2)) << "x = " << x(i);
    else
      EXPECT_NEAR(merged(i), onknots(i), 1e-12) << "x = " << x(i);
  }
  EXPECT_EQ(arma::abs(d.Z.row(n - 1)).max(), 0.0);  // NaN keeps its zero row

  // Pieces of the given knots; gaps and transforms of the merged ones.
  near(d.Phi, full.Phi, 0, "Phi");
  near(d.Psi, full.Psi, 0, "Psi");
  near(d.S, full.S, 0, "S");
  near(d.A, full.A, 0, "A");
  near(d.C3, full.C3, 0, "C3");
  const arma::vec tm{-0.5, 0.3, 1.3, 2.8, 3.5};
  near(d.h, arma::vec{-0.5, 0.8, 1.0, 1.5, 0.7}, 1e-15, "h");
  const qorsplinemakedat onmerged = makesplinedat_(arma::vec(), tm, 0, 0, 0);
  near(d.J, onmerged.J, 1e-15, "J");
  near(d.K, onmerged.K, 1e-15, "K");
  EXPECT_TRUE(d.dZ.is_empty());
  EXPECT_TRUE(d.d2Z.is_empty());
}

TEST(MergedKnots, ReducedFormsAndNoPointBetween) {
  const arma::vec t = sixknots();
  const arma::vec x{-0.5, 0.3, 0.9, 1.0, 2.0, 3.5};  // nothing strictly inside (1.0, 1.6)
  const qorsplinemakedat base = makesplinedat_(x, t, arma::ivec{2, 3}, 0, 0, 1);
  arma::mat colsum = makesplinedat_(x, t, 0, 0, 0).Z;
  colsum.col(2) += colsum.col(3);
  colsum.shed_col(3);
  near(base.Z, colsum, 0, "column sum only");

  const qorsplinemakedat first = makesplinedat_(x, t, arma::ivec{2, 3}, 1, 1, 1);
  ASSERT_EQ(first.Z.n_cols, 5u);
  EXPECT_EQ(arma::abs(first.Z.col(0) - 1.0).max(), 0.0);
  for (arma::uword k = 0; k < 4; ++k)
    near(first.Z.col(k + 1), base.Z.col(k + 1) - base.Z.col(0), 0, "first knot dropped");
  const qorsplinemakedat last = makesplinedat_(x, t, arma::ivec{2, 3}, 1, 0, 0);
  ASSERT_EQ(last.Z.n_cols, 4u);
  for (arma::uword k = 0; k < 4; ++k)
    near(last.Z.col(k), base.Z.col(k) - base.Z.col(4), 0, "last knot dropped");
  EXPECT_EQ(first.J.n_rows, 4u);  // reduced transforms of the 5 merged knots
  EXPECT_EQ(last.K.n_rows, 4u);
}

TEST(MergedKnots, Failures) {
  const arma::vec t = sixknots(), x{0.0, 1.0};
  EXPECT_THROW_MSG(makesplinedat_(x, t, arma::ivec{2}, 0, 0, 1), "Mat::operator(): index out of bounds");
  EXPECT_THROW_MSG(makesplinedat_(x, t, arma::ivec{2, 6}, 0, 0, 1), "Mat::col(): index out of bounds");
  EXPECT_THROW_MSG(makesplinedat_(x, t, arma::ivec{-1, 2}, 0, 0, 1), "Mat::col(): index out of bounds");
  EXPECT_THROW_MSG(makesplinedat_(x, t, arma::ivec{3, 2}, 0, 0, 1), "pair(0) < pair(1)");
  EXPECT_THROW_MSG(makesplinedat_(x, t, arma::ivec{2, 2}, 0, 0, 1), "pair(0) < pair(1)");
  // Two knots merged into one, and three into two with a knot dropped.
  EXPECT_THROW_MSG(makesplinedat_(x, arma::vec{0.0, 1.0}, arma::ivec{0, 1}, 0, 0, 1),
                   "Col::rows(): indices out of bounds or incorrectly used");
  EXPECT_THROW_MSG(makesplinedat_(x, arma::vec{0.0, 1.0, 2.0}, arma::ivec{0, 1}, 1, 0, 1),
                   "Mat::operator(): index out of bounds");
  EXPECT_NO_THROW(makesplinedat_(x, arma::vec{0.0, 1.0, 2.0}, arma::ivec{0, 1}, 0, 0, 1));
}

// J of the value-and-slope bases takes the secant slopes v_j = (g_j -
// g_(j-1)) / h_j of the knot values: v_1, then v_(k+2) - v_(k+1), then v_(m-1).
TEST(ValueSlopeBasis, SecantSlopeDifferencesAndBases) {
  const arma::vec t = sixknots();
  const arma::uword m = t.n_elem;
  const arma::vec x = arma::linspace(-0.7, 3.7, 23);
  const arma::vec gr{0.7, -0.2, 1.1, 0.4, -0.9};  // g_1..g_5
  arma::vec g(m);
  g(0) = -arma::accu(gr);
  g.tail(m - 1) = gr;
  arma::vec v(m, arma::fill::zeros);
  for (arma::uword j = 1; j < m; ++j) v(j) = (g(j) - g(j - 1)) / (t(j) - t(j - 1));
  arma::vec expect(m - 1);
  expect(0) = v(1);
  for (arma::uword k = 1; k + 2 < m; ++k) expect(k) = v(k + 2) - v(k + 1);
  expect(m - 2) = v(m - 1);

  for (int dropknot : {0, 1}) {
    SCOPED_TRACE(dropknot);
    const qorsplinemakedat d = makesplinedat_(x, t, dropknot);
    near(d.J * gr, expect, 1e-12, "J g");
    const qorsplinemakedat ref = makesplinedat_(x, t, dropknot, 0, 1);
    near(d.Z, ref.Z, 0, "Z");
    near(d.dZ, ref.dZ, 0, "dZ");
    near(d.S, ref.S, 0, "S");
    near(d.Phi, ref.Phi, 0, "Phi");
    EXPECT_TRUE(d.d2Z.is_empty() && d.K.is_empty() && d.h.is_empty());
  }
  // The four-argument form puts ones in front whatever dropknot is.
  const qorsplinemakedat ones = makesplinedat_(x, t, 0, 1);
  ASSERT_EQ(ones.Z.n_cols, m + 1);
  EXPECT_EQ(arma::abs(ones.Z.col(0) - 1.0).max(), 0.0);
  near(ones.Z.tail_cols(m), makesplinedat_(x, t, 0).Z, 0, "Z after the ones");
  EXPECT_EQ(ones.J.n_rows, m - 1);
  EXPECT_EQ(ones.dZ.n_cols, m);
  EXPECT_EQ(makesplinedat_(x, t, 1, 1).Z.n_cols, m);
  EXPECT_EQ(makesplinedat_(x, t, 1, 2).Z.n_cols, m - 1);
}

TEST(ValueSlopeBasis, ThreeKnotsAndTooFew) {
  const arma::vec t{0.0, 0.4, 1.5};
  const qorsplinemakedat d = makesplinedat_(arma::vec{0.2, 1.0}, t, 1);
  near(d.J, arma::mat{{2 / 0.4, 1 / 0.4}, {-1 / 1.1, 1 / 1.1}}, 1e-14, "J");
  EXPECT_EQ(d.Z.n_cols, 2u);
  EXPECT_EQ(d.dZ.n_cols, 2u);
  for (int dropknot : {0, 1}) {
    EXPECT_THROW_MSG(makesplinedat_(arma::vec{0.5}, arma::vec{0.0, 1.0}, dropknot),
                     "Mat::submat(): indices out of bounds or incorrectly used");
    EXPECT_THROW_MSG(makesplinedat_(arma::vec{0.5}, arma::vec{0.0, 1.0}, dropknot, 1),
                     "Mat::submat(): indices out of bounds or incorrectly used");
  }
  EXPECT_THROW_MSG(makesplinedat_(arma::vec{0.5}, arma::vec{1.0}, 1),
                   "Col::rows(): indices out of bounds or incorrectly used");
}

namespace {

// A fitted spline (first knot dropped, constant in front) on five knots.
struct Fit {
  arma::vec t{0.0, 0.5, 1.2, 2.0, 3.0};
  arma::vec z{0.0, 0.3, 0.8, 1.7, 2.4, 3.0};  // data reach both end knots
  arma::vec beta{0.6, 1.1, -0.4, 0.9, 0.2};
  qorsplinemakedat b = makesplinedat_(z, t, 1, 1, 1);
  // The fitted spline at a point, from the basis itself.
  double at(double x) const { return arma::as_scalar(makesplinedat_(arma::vec{x}, t, 1, 1, 1).Z * beta); }
};

}  // namespace

TEST(EndKnotExtrapolation, TangentLineOfTheFittedSplineAtEachEnd) {
  Fit f;
  const int m = 5;
  const double eps = 1e-6;
  // With data on the end knots the result is the tangent line there; the slope
  // is checked against a one-sided difference of the fitted spline.
  const double slope0 = (f.at(f.t(0) + eps) - f.at(f.t(0))) / eps;
  const double slope4 = (f.at(f.t(4)) - f.at(f.t(4) - eps)) / eps;
  for (double x : {-1.0, -0.25, 0.0}) {
    EXPECT_NEAR(predictbeyondfirstorlastknot_(x, f.z, f.b.Z, f.beta, f.t, f.b.S, m, 1),
                f.at(0.0) + x * slope0, 1e-5) << x;
  }
  for (double x : {3.0, 3.5, 5.0}) {
    EXPECT_NEAR(predictbeyondfirstorlastknot_(x, f.z, f.b.Z, f.beta, f.t, f.b.S, m, 0),
                f.at(3.0) + (x - 3.0) * slope4, 1e-5) << x;
  }
  // The value comes from the extreme data point, the slope from the knot: with
  // the smallest point inside, x on the knot gives that point's fit.
  arma::vec z = f.z;
  z(0) = 0.1;
  const arma::mat Z = makesplinedat_(z, f.t, 1, 1, 1).Z;
  EXPECT_DOUBLE_EQ(predictbeyondfirstorlastknot_(0.0, z, Z, f.beta, f.t, f.b.S, m, 1), f.at(0.1));
  EXPECT_NEAR(predictbeyondfirstorlastknot_(-2.0, z, Z, f.beta, f.t, f.b.S, m, 1),
              f.at(0.1) - 2.0 * slope0, 1e-5);
}

TEST(EndKnotExtrapolation, Failures) {
  Fit f;
  const arma::mat& Z = f.b.Z;
  const arma::mat& S = f.b.S;
  arma::vec tied = f.z;
  tied(1) = 0.0;
  EXPECT_THROW_MSG(predictbeyondfirstorlastknot_(-1, tied, Z, f.beta, f.t, S, 5, 1),
                   "conv_to(): given object doesn't have exactly one element");
  EXPECT_THROW_MSG(predictbeyondfirstorlastknot_(-1, arma::vec(), Z, f.beta, f.t, S, 5, 1),
                   "min(): object has no elements");
  EXPECT_THROW_MSG(predictbeyondfirstorlastknot_(4, arma::vec(), Z, f.beta, f.t, S, 5, 0),
                   "max(): object has no elements");
  EXPECT_THROW_MSG(predictbeyondfirstorlastknot_(4, f.z, Z, f.beta, f.t, S, 6, 0),
                   "Mat::operator(): index out of bounds");
  EXPECT_THROW_MSG(predictbeyondfirstorlastknot_(4, f.z, Z, f.beta, f.t, S, 0, 0),
                   "Mat::operator(): index out of bounds");
  EXPECT_THROW_MSG(predictbeyondfirstorlastknot_(-1, f.z, Z, f.beta, arma::vec(), S, 5, 1),
                   "Mat::operator(): index out of bounds");
  EXPECT_THROW_MSG(predictbeyondfirstorlastknot_(-1, f.z, Z.head_rows(0), f.beta, f.t, S, 5, 1),
                   "Mat::row(): index out of bounds");
  EXPECT_THROW_MSG(predictbeyondfirstorlastknot_(-1, f.z, Z.head_cols(4), f.beta, f.t, S, 5, 1),
                   "as_scalar(): incompatible dimensions");
  EXPECT_THROW_MSG(predictbeyondfirstorlastknot_(-1, f.z, Z, f.beta, f.t, S, 1, 1),
                   "Col::rows(): indices out of bounds or incorrectly used");
  EXPECT_THROW_MSG(predictbeyondfirstorlastknot_(-1, f.z, Z, f.beta, f.t, S.head_cols(4), 5, 1),
                   "matrix multiplication");
  EXPECT_THROW_MSG(predictbeyondfirstorlastknot_(4, f.z, Z, f.beta, f.t, S.head_rows(3), 5, 0),
                   "Mat::operator(): index out of bounds");
}
