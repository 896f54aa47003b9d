#include "rtest.h"

#include "splines/splinebasis.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using kvtest::reval;
using kvtest::rvec;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Unequal gaps, a knot below zero and one at zero.
arma::vec uneven_knots() { return arma::vec{-0.7, 0.0, 0.4, 1.5, 1.9, 3.2}; }

// Points spread over and beyond the knot range of uneven_knots().
arma::vec inner_points() { return arma::linspace(-0.7, 3.2, 53); }

void expect_near_mat(const arma::mat& a, const arma::mat& b, double tol, const std::string& what) {
  ASSERT_EQ(a.n_rows, b.n_rows) << what;
  ASSERT_EQ(a.n_cols, b.n_cols) << what;
  EXPECT_LE(arma::abs(a - b).max(), tol) << what;
}

}  // namespace

TEST(SplineBasis, TwoKnotsGiveTheLinearInterpolationBasis) {
  const double t0 = 1.0, t1 = 3.5, h1 = t1 - t0;
  arma::vec x{1.0, 2.0, 3.0, 3.5, 0.5, 4.0};
  qorsplinemakedat d = makesplinedat_(x, arma::vec{t0, t1}, 0, 0, 0);

  expect_near_mat(d.A, arma::mat{{2, 1}, {1, 2}}, 0, "A");
  expect_near_mat(d.C3, (3.0 / h1) * arma::mat{{-1, 1}, {-1, 1}}, 1e-15, "C3");
  expect_near_mat(d.S, arma::mat{{-1 / h1, 1 / h1}, {-1 / h1, 1 / h1}}, 1e-15, "S");
  expect_near_mat(d.J, arma::eye(2, 2), 0, "J");
  expect_near_mat(d.K, arma::eye(2, 2), 0, "K");
  expect_near_mat(d.h, arma::vec{t0, h1}, 0, "h");
  for (arma::uword i = 0; i < 4; ++i) {
    EXPECT_NEAR(d.Z(i, 0), (t1 - x(i)) / h1, 1e-14);
    EXPECT_NEAR(d.Z(i, 1), (x(i) - t0) / h1, 1e-14);
  }
  EXPECT_EQ(arma::abs(d.Z.rows(4, 5)).max(), 0.0);  // outside the knots
}

TEST(SplineBasis, KnotRowsAreUnitRowsAndSlopeRows) {
  arma::vec t = uneven_knots();
  qorsplinemakedat d = makesplinedat_(t, t, 0, 0, 0);
  expect_near_mat(d.Z, arma::eye(t.n_elem, t.n_elem), 1e-13, "Z at the knots");
  expect_near_mat(d.dZ, d.S, 1e-12, "dZ at the knots");
}

// Independent check of the slope map: the knot slopes of arbitrary knot values
// satisfy the end conditions and the interior equations written out here.
TEST(SplineBasis, SlopeMapSolvesTheSlopeEquations) {
  arma::vec t = uneven_knots();
  const arma::uword m = t.n_elem;
  arma::vec g{0.3, -1.2, 2.0, 0.7, 0.1, 1.4};
  qorsplinemakedat d = makesplinedat_(arma::vec(), t, 0, 0, 0);
  arma::vec s = d.S * g;
  auto secant = [&](arma::uword j) { return (g(j) - g(j - 1)) / (t(j) - t(j - 1)); };
  EXPECT_NEAR(2 * s(0) + s(1), 3 * secant(1), 1e-12);
  EXPECT_NEAR(s(m - 2) + 2 * s(m - 1), 3 * secant(m - 1), 1e-12);
  for (arma::uword i = 1; i + 1 < m; ++i) {
    const double hl = t(i) - t(i - 1), hr = t(i + 1) - t(i), w = hl / (hl + hr);
    EXPECT_NEAR(w * s(i - 1) + 2 * s(i) + (1 - w) * s(i + 1),
                3 * (w * secant(i) + (1 - w) * secant(i + 1)), 1e-12)
        << "row " << i;
  }
  // With no points only the point matrices are empty.
  EXPECT_EQ(d.Z.n_rows, 0u);
  EXPECT_EQ(d.Phi.n_cols, m);
  EXPECT_EQ(d.J.n_rows, m);
}

TEST(SplineBasis, StraightLineIsReproducedAndRowsSumToOne) {
  arma::vec t = uneven_knots();
  arma::vec x = inner_points();
  const double a = -0.8, b = 1.7;
  qorsplinemakedat d = makesplinedat_(x, t, 0, 0, 0);
  arma::vec g = a + b * t;
  expect_near_mat(d.Z * g, a + b * x, 1e-12, "line values");
  expect_near_mat(d.dZ * g, b * arma::ones(x.n_elem), 1e-12, "line slope");
  // The last knot's second-derivative row holds only its own column (see the
  // membership test below); everywhere else a line has no curvature.
  arma::mat curv = d.d2Z * g;
  EXPECT_LE(arma::abs(curv.head_rows(x.n_elem - 1)).max(), 1e-10) << "line curvature";
  expect_near_mat(arma::sum(d.Z, 1), arma::ones(x.n_elem), 1e-13, "row sums");
  expect_near_mat(d.Phi + d.Psi * d.S, d.Z, 1e-14, "Z = Phi + Psi S");
}

TEST(SplineBasis, EqualGapsAgreeWithNaturalSplineOfR) {
  reval("kv_t <- seq(-1, 2, length.out = 7); kv_g <- c(0.4, -0.3, 1.1, 2.0, 0.2, -0.5, 0.9);"
        "kv_x <- c(seq(-1, 2, length.out = 41), -0.93, -0.5, 0.77, 1.999);"
        "kv_f <- splinefun(kv_t, kv_g, method = 'natural')");
  arma::vec t = rvec("kv_t"), g = rvec("kv_g"), x = rvec("kv_x");
  qorsplinemakedat d = makesplinedat_(x, t, 0, 0, 0);
  expect_near_mat(d.Z * g, rvec("kv_f(kv_x)"), 1e-12, "values");
  expect_near_mat(d.dZ * g, rvec("kv_f(kv_x, deriv = 1)"), 1e-11, "first derivative");
  // Away from the second and the last knot the second-derivative rows are
  // those of the spline itself (at those two knots they follow the membership
  // sets of the Hermite pieces, see the next test).
  arma::vec d2 = d.d2Z * g, r2 = rvec("kv_f(kv_x, deriv = 2)");
  arma::uvec away = arma::find(arma::abs(x - t(1)) > 1e-12 && arma::abs(x - t(6)) > 1e-12);
  ASSERT_EQ(away.n_elem, x.n_elem - 2);
  expect_near_mat(d2.elem(away), r2.elem(away), 1e-10, "second derivative");
}

TEST(SplineBasis, SecondDerivativeRowsAtKnotsFollowTheMembershipSets) {
  arma::vec t = uneven_knots();
  const arma::uword m = t.n_elem;
  const double h1 = t(1) - t(0), h2 = t(2) - t(1);
  qorsplinemakedat d = makesplinedat_(t, t, 0, 0, 0);
  // At t_1: column 0 from interval 1 (its right end), columns 1 and 2 from
  // interval 2 (its left end), written out from the Hermite cubics.
  arma::rowvec phi2(m, arma::fill::zeros), psi2(m, arma::fill::zeros);
  phi2(0) = 6 / (h1 * h1);
  phi2(1) = -6 / (h2 * h2);
  phi2(2) = 6 / (h2 * h2);
  psi2(0) = 2 / h1;
  psi2(1) = -4 / h2;
  psi2(2) = -2 / h2;
  expect_near_mat(d.d2Z.row(1), phi2 + psi2 * d.S, 1e-11, "d2Z at t_1");
  // At t_(m-1) only column m-1 contributes, its last-interval right-end terms.
  const double hm = t(m - 1) - t(m - 2);
  arma::rowvec phie(m, arma::fill::zeros);
  phie(m - 1) = -6 / (hm * hm);
  expect_near_mat(d.d2Z.row(m - 1), phie + (4 / hm) * d.S.row(m - 1), 1e-11, "d2Z at t_(m-1)");
  // At t_0 the row is the spline's own curvature there: zero for all values.
  EXPECT_LE(arma::abs(d.d2Z.row(0)).max(), 1e-11);
  // At an inner knot beyond t_1 the terms come from the interval to the right.
  const double h4 = t(4) - t(3);
  arma::rowvec phi3(m, arma::fill::zeros), psi3(m, arma::fill::zeros);
  phi3(3) = -6 / (h4 * h4);
  phi3(4) = 6 / (h4 * h4);
  psi3(3) = -4 / h4;
  psi3(4) = -2 / h4;
  expect_near_mat(d.d2Z.row(3), phi3 + psi3 * d.S, 1e-11, "d2Z at t_3");
}

TEST(SplineBasis, PointsOutsideOrNaNGiveZeroRows) {
  arma::vec t = uneven_knots();
  arma::vec x{-0.7000001, 3.2000001, kNaN, -5.0, 10.0};
  for (int dropknot : {0, 1}) {
    qorsplinemakedat d = makesplinedat_(x, t, dropknot, 1, 1);
    const arma::uword lead = dropknot == 1 ? 1 : 0;  // the column of ones
    if (lead == 1) EXPECT_TRUE(arma::all(d.Z.col(0) == 1.0));
    for (const arma::mat* M : {&d.dZ, &d.d2Z, &d.Phi, &d.Psi}) EXPECT_EQ(arma::abs(*M).max(), 0.0);
    EXPECT_EQ(arma::abs(d.Z.cols(lead, d.Z.n_cols - 1)).max(), 0.0) << "dropknot " << dropknot;
  }
}

// Reduced forms: the coefficients are the knot values without the dropped
// one, which is minus the sum of the others.
TEST(SplineBasis, ReducedFormsMatchTheFullFormWithSumToZeroValues) {
  arma::vec t = uneven_knots();
  const arma::uword m = t.n_elem;
  arma::vec x = arma::join_cols(inner_points(), t);
  qorsplinemakedat full = makesplinedat_(x, t, 0, 1, 1);  // intercept ignored here
  EXPECT_EQ(full.Z.n_cols, m);
  arma::vec free{0.5, -0.25, 1.5, -2.0, 0.75};

  struct Case { int intercept, dropfirst; };
  for (Case c : {Case{0, 1}, Case{1, 1}, Case{0, 0}, Case{1, 0}, Case{2, 7}}) {
    qorsplinemakedat r = makesplinedat_(x, t, 1, c.intercept, c.dropfirst);
    const bool ones = c.intercept == 1;
    arma::vec g = c.dropfirst == 1 ? arma::join_cols(arma::vec{-arma::accu(free)}, free)
                                   : arma::join_cols(free, arma::vec{-arma::accu(free)});
    std::string tag = "intercept " + std::to_string(c.intercept) + ", dropfirst " +
                      std::to_string(c.dropfirst);
    ASSERT_EQ(r.Z.n_cols, m - 1 + (ones ? 1 : 0)) << tag;
    ASSERT_EQ(r.dZ.n_cols, m - 1) << tag;
    arma::mat Zc = ones ? arma::mat(r.Z.cols(1, m - 1)) : r.Z;
    if (ones) EXPECT_TRUE(arma::all(r.Z.col(0) == 1.0)) << tag;
    expect_near_mat(Zc * free, full.Z * g, 1e-12, tag + " Z");
    expect_near_mat(r.dZ * free, full.dZ * g, 1e-11, tag + " dZ");
    expect_near_mat(r.d2Z * free, full.d2Z * g, 1e-10, tag + " d2Z");
    expect_near_mat(r.S, full.S, 0, tag + " S");
    expect_near_mat(r.Phi, full.Phi, 0, tag + " Phi");
    EXPECT_EQ(r.J.n_rows, m - 1);
    EXPECT_EQ(r.K.n_cols, m - 1);
    // Rows at the knots: -1 everywhere at the dropped knot, unit rows elsewhere.
    arma::mat knotrows = Zc.tail_rows(m);
    const arma::uword dropped = c.dropfirst == 1 ? 0 : m - 1;
    for (arma::uword j = 0; j < m; ++j) {
      arma::rowvec want(m - 1, arma::fill::zeros);
      if (j == dropped) want.fill(-1.0);
      else want(c.dropfirst == 1 ? j - 1 : j) = 1.0;
      expect_near_mat(knotrows.row(j), want, 1e-13, tag + " knot row " + std::to_string(j));
    }
  }
}

// Ornstein-Uhlenbeck transforms written out row by row.
TEST(SplineBasis, DifferenceTransformsOfTheFullForm) {
  arma::vec t{0.2, 0.5, 1.3, 1.6, 2.8};
  const arma::uword m = t.n_elem;
  arma::vec g{1.0, -0.4, 0.9, 2.2, -1.1};
  qorsplinemakedat d = makesplinedat_(arma::vec{0.7}, t, 0, 0, 0);
  arma::vec h = d.h;
  expect_near_mat(h, arma::vec{0.2, 0.3, 0.8, 0.3, 1.2}, 1e-15, "gaps");
  arma::vec Jg = d.J * g, Kg = d.K * g;
  EXPECT_NEAR(Jg(0), g(0), 1e-15);
  EXPECT_NEAR(Jg(1), g(1), 1e-15);
  for (arma::uword i = 2; i < m; ++i)
    EXPECT_NEAR(Jg(i), ((g(i) - g(i - 1)) - (1 - h(i)) * (g(i - 1) - g(i - 2))) / std::sqrt(h(i)),
                1e-13);
  EXPECT_NEAR(Kg(m - 1), g(m - 1), 1e-15);
  EXPECT_NEAR(Kg(m - 2), g(m - 2), 1e-15);
  for (arma::uword i = 0; i + 2 < m; ++i)
    EXPECT_NEAR(Kg(i),
                ((g(i) - g(i + 1)) - (1 - h(i + 1)) * (g(i + 1) - g(i + 2))) / std::sqrt(h(i + 1)),
                1e-13);
  EXPECT_TRUE(d.J.is_trimatl());
  EXPECT_TRUE(d.K.is_trimatu());
}

TEST(SplineBasis, DifferenceTransformsOfTheReducedForm) {
  arma::vec t{0.2, 0.5, 1.3, 1.6, 2.8, 3.0};
  arma::vec h{0.2, 0.3, 0.8, 0.3, 1.2, 0.2};
  arma::vec c{1.0, -0.4, 0.9, 2.2, -1.1};  // values at t_1 .. t_5
  qorsplinemakedat d = makesplinedat_(arma::vec(), t, 1, 0, 1);
  arma::vec Jc = d.J * c, Kc = d.K * c;
  // Forward rows: coefficient from the gap of the first two knots of the row,
  // scale from the gap of the last two (row i spans t_(i-1), t_i, t_(i+1)).
  EXPECT_NEAR(Jc(0), c(0), 1e-15);
  EXPECT_NEAR(Jc(1), c(1), 1e-15);
  for (arma::uword i = 2; i < 5; ++i)
    EXPECT_NEAR(Jc(i), ((c(i) - c(i - 1)) - (1 - h(i)) * (c(i - 1) - c(i - 2))) / std::sqrt(h(i + 1)),
                1e-13);
  // Backward rows: row r spans t_(r+1), t_(r+2), t_(r+3); its new increment
  // t_(r+2) - t_(r+1) gives the scale.
  EXPECT_NEAR(Kc(4), c(4), 1e-15);
  EXPECT_NEAR(Kc(3), c(3), 1e-15);
  for (arma::uword r = 0; r < 3; ++r)
    EXPECT_NEAR(Kc(r),
                ((c(r) - c(r + 1)) - (1 - h(r + 1)) * (c(r + 1) - c(r + 2))) / std::sqrt(h(r + 2)),
                1e-13);
  // Three knots: both transforms are the identity.
  qorsplinemakedat d3 = makesplinedat_(arma::vec{0.5}, arma::vec{0.0, 1.0, 3.0}, 1, 0, 1);
  expect_near_mat(d3.J, arma::eye(2, 2), 0, "J, three knots");
  expect_near_mat(d3.K, arma::eye(2, 2), 0, "K, three knots");
}

TEST(SplineBasis, Failures) {
  arma::vec x{0.5, 1.5};
  EXPECT_THROW_MSG(makesplinedat_(x, arma::vec{1.0}, 0, 0, 0),
                   "Col::rows(): indices out of bounds or incorrectly used");
  EXPECT_THROW_MSG(makesplinedat_(x, arma::vec(), 0, 0, 0),
                   "Col::rows(): indices out of bounds or incorrectly used");
  // The reduced form needs three knots.
  EXPECT_THROW_MSG(makesplinedat_(x, arma::vec{0.0, 2.0}, 1, 0, 1),
                   "Mat::operator(): index out of bounds");
  // Tied, decreasing and non-finite knots would give Inf/NaN bases.
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<arma::vec> bad{{0.0, 1.0, 1.0, 2.0}, {0.0, 2.0, 1.0, 3.0}, {3.0, 2.0},
                             {0.0, kNaN, 2.0},     {-inf, 0.0, 1.0},     {0.0, 1.0, inf}};
  for (const arma::vec& k : bad) {
    for (int dropknot : {0, 1})
      EXPECT_THROW_MSG(makesplinedat_(x, k, dropknot, 0, 1), "strictly increasing");
  }
}
