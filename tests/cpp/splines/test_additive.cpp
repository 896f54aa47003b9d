#include "rtest.h"

#include "splines/additive.h"
#include "splines/splinebasis.h"
#include "designchecks.h"

using kvtest::reval;
using kvtest::rvec;
using kvcheck::checkblocks;
using kvcheck::expectnear;

namespace {

// 200 units: a linear block X0 = (1, x1) and three covariates: c1 on a
// regular grid, c2 and c3 irregular.
struct Data {
  arma::mat X0, Xs;
};

Data makedata() {
  reval("ii <- 1:200; c1 <- -1 + (2 * ii - 1) / 200; c2 <- sin(3 * ii) + c1;"
        "c3 <- cos(7 * ii)^3 + c1 / 2; x1 <- cos(11 * ii)");
  Data d;
  d.X0 = arma::join_rows(arma::ones(200), rvec("x1"));
  d.Xs = arma::join_rows(rvec("c1"), rvec("c2"), rvec("c3"));
  return d;
}

qorreg build(const Data& d, bool withX0, bool gprior, const arma::ivec& nk, const arma::ivec& useq,
             const arma::vec& mu) {
  if (withX0)
    return gprior ? makebasisdatgprior_(d.X0, d.Xs, nk, useq, mu)
                  : makebasisdatOU_(d.X0, d.Xs, nk, useq, mu);
  return gprior ? makebasisdatgprior_(d.Xs, nk, useq, mu) : makebasisdatOU_(d.Xs, nk, useq, mu);
}

}  // namespace

// All four builders on one design: c1 linear (count 4), c2 a spline on
// quantile knots (count 5), c3 a spline on grid knots (count 7).
TEST(AdditiveDesigns, FourBuilders) {
  const Data d = makedata();
  const arma::ivec nk{4, 5, 7}, useq{1, 1, -1};
  const arma::vec mu{0.5, -0.5, 0.25, 1.0, 2.0, 3.0, 4.0, 777.0};  // the last one is surplus
  const double n = 200.0;
  for (const bool withX0 : {true, false}) {
    for (const bool gprior : {false, true}) {
      SCOPED_TRACE(testing::Message() << (withX0 ? "with X0" : "without X0")
                                      << (gprior ? ", g-prior" : ", O-U"));
      const qorreg D = build(d, withX0, gprior, nk, useq, mu);
      const arma::uword f = withX0 ? 1 : 0;  // block of column 0 of Xs
      arma::uword p = withX0 ? 2 : 0;        // its place in mu
      ASSERT_EQ(D.kf.n_elem, 3 + f);
      ASSERT_EQ(D.Kf.n_elem, 3u);
      checkblocks(D, D.Bx);

      if (withX0) {
        EXPECT_EQ(D.kf(0), 2);
        expectnear(D.A0invp(0), d.X0.t() * d.X0, 1e-9, "X0 precision, undivided");
        expectnear(D.b0p(0), mu.rows(0, 1), 0, "X0 mean");
      }
      // The linear column.
      const arma::vec c1 = d.Xs.col(0);
      EXPECT_EQ(D.kf(f), 1);
      EXPECT_TRUE(D.Kf(0).is_empty());
      expectnear(D.Bp(f), c1, 0, "linear column");
      EXPECT_NEAR(D.A0invp(f)(0, 0), arma::dot(c1, c1) / (gprior ? n : 1.0), 1e-9);
      EXPECT_EQ(D.b0p(f)(0), mu(p));
      p += 1;

      // The quantile-knot spline: R's quantiles at 0, .25, .5, .75, 1.
      expectnear(D.Kf(1), rvec("quantile(c2, c(0, .25, .5, .75, 1))"), 1e-12, "quantile knots");
      // The grid-knot spline: from the smallest to the largest value.
      const arma::vec& t3 = D.Kf(2);
      EXPECT_TRUE(arma::all(arma::diff(t3) > 0));
      EXPECT_EQ(t3(0), d.Xs.col(2).min());
      EXPECT_EQ(t3(t3.n_elem - 1), d.Xs.col(2).max());

      for (arma::uword i = 1; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "spline column " << i);
        const arma::uword j = i + f;
        const qorsplinemakedat S = makesplinedat_(d.Xs.col(i), D.Kf(i), 1, 0, 1);
        EXPECT_EQ(D.kf(j), static_cast<int>(D.Kf(i).n_elem) - 1);
        expectnear(D.Bp(j), S.Z, 1e-12, "basis, first knot dropped");
        kvcheck::checksplineprior(S.Z, S.J, D.b0p(j), D.A0p(j), D.A0invp(j), n, mu(p), mu(p + 1),
                                  gprior);
        p += 2;
      }
    }
  }
}

// Both prior forms share the design, the means, the knots and block 0.
TEST(AdditiveDesigns, PriorFormsShareDesignAndMeans) {
  const Data d = makedata();
  const arma::ivec nk{6, 3, 5}, useq{0, 0, 1};
  const arma::vec mu{1, 2, 3, 4, 5, 6, 7};
  const qorreg O = makebasisdatOU_(d.X0, d.Xs, nk, useq, mu);
  const qorreg G = makebasisdatgprior_(d.X0, d.Xs, nk, useq, mu);
  expectnear(O.Bx, G.Bx, 0, "Bx");
  expectnear(O.beta0, G.beta0, 0, "beta0");
  EXPECT_TRUE(arma::all(O.kf == G.kf));
  for (arma::uword i = 0; i < 3; ++i) expectnear(O.Kf(i), G.Kf(i), 0, "Kf");
  expectnear(O.A0invp(0), G.A0invp(0), 0, "block 0");
  EXPECT_GT(arma::abs(O.A0invp(1) - G.A0invp(1)).max(), 1e-6);
}

TEST(AdditiveDesigns, NoCovariateColumns) {
  const Data d = makedata();
  const arma::mat none(200, 0);
  const arma::vec mu{0.5, -0.5};
  const qorreg D = makebasisdatOU_(d.X0, none, arma::ivec(), arma::ivec(), mu);
  expectnear(D.Bx, d.X0, 0, "Bx");
  expectnear(D.A0inv, d.X0.t() * d.X0, 1e-9, "A0inv");
  EXPECT_EQ(D.Bp.n_elem, 1u);
  EXPECT_EQ(D.Kf.n_elem, 0u);
  EXPECT_TRUE(arma::all(D.kf == arma::ivec{2}));
  const qorreg E = makebasisdatgprior_(none, arma::ivec(), arma::ivec(), mu);
  EXPECT_TRUE(E.Bx.is_empty() && E.beta0.is_empty() && E.A0.is_empty() && E.kf.is_empty());
  EXPECT_EQ(E.Bp.n_elem, 0u);
}

// Grid knots that collapse to three (data in four clumps): the g-prior
// builder gives a two-column block; the O-U form, which needs an innovation
// beyond its two free values, takes the quantile knots instead.
TEST(AdditiveDesigns, ThreeKnotSpline) {
  const arma::vec x = arma::join_cols(arma::join_cols(arma::zeros(50), arma::ones(50)),
                                      arma::join_cols(2 * arma::ones(50), 10 * arma::ones(50)));
  const arma::mat Xs = x;
  const arma::ivec nk{5}, useq{0};
  const arma::vec mu{0, 0};
  const qorreg G = makebasisdatgprior_(Xs, nk, useq, mu);
  EXPECT_EQ(G.Kf(0).n_elem, 3u);
  EXPECT_EQ(G.kf(0), 2);
  const qorreg O = makebasisdatOU_(Xs, nk, useq, mu);
  expectnear(O.Kf(0), kvtest::rvec("unname(quantile(rep(c(0, 1, 2, 10), each = 50), "
                                   "seq(0, 1, length.out = 5)))"),
             0, "quantile knots");
  EXPECT_EQ(O.kf(0), 4);
  // Two clumps and a far value: the quantiles are tied too, and the column
  // cannot carry a spline; the error names the column.
  const arma::vec t = arma::join_cols(arma::zeros(60), arma::join_cols(arma::ones(60), arma::vec{50}));
  EXPECT_THROW_MSG(makebasisdatOU_(arma::mat(t), nk, useq, mu),
                   "spline covariate column 1 of Ws: its values (from 0 to 50) leave 2 grid knots "
                   "and tied quantiles of the 5 knots asked for");
}

TEST(AdditiveDesigns, Failures) {
  const Data d = makedata();
  const arma::ivec nk{4, 5, 7}, useq{0, 0, 0};
  const arma::vec mu{0, 0, 0, 0, 0, 0, 0};
  EXPECT_THROW_MSG(makebasisdatOU_(arma::mat(200, 0), d.Xs, nk, useq, mu),
                   "Col::rows(): indices out of bounds or incorrectly used");
  EXPECT_THROW_MSG(makebasisdatgprior_(d.X0, d.Xs, arma::ivec{4, 5}, useq, mu),
                   "Mat::operator(): index out of bounds");
  // mu runs out at a linear column, then at a spline column.
  EXPECT_THROW_MSG(makebasisdatOU_(d.Xs, arma::ivec{6, 4, 4}, useq, mu.rows(0, 1)),
                   "Mat::operator(): index out of bounds");
  EXPECT_THROW_MSG(makebasisdatgprior_(d.Xs, nk, useq, mu.rows(0, 3)),
                   "Col::rows(): indices out of bounds or incorrectly used");
  EXPECT_THROW_MSG(makebasisdatOU_(d.X0.rows(0, 198), d.Xs, nk, useq, mu),
                   "join_rows() / join_horiz(): number of rows must be the same");
  // Collinear columns of X0; a linear column of zeros.
  EXPECT_THROW_MSG(makebasisdatOU_(arma::join_rows(d.X0, 2 * d.X0.col(1)), d.Xs, nk, useq,
                                   arma::join_cols(mu, mu)),
                   "inv(): matrix");
  arma::mat Xz = d.Xs;
  Xz.col(0).zeros();
  EXPECT_THROW_MSG(makebasisdatgprior_(Xz, nk, useq, mu), "inv(): matrix is singular");
}
