#include "rtest.h"

#include "splines/blockprior.h"
#include "splines/splinebasis.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// A spline block of 8 knots (7 knot values, the first knot dropped) over 300
// points of (-1, 1), with knots and points multiplied by `scale`: knot gaps
// of 0.27 to 0.3 times the scale.
struct Block {
  arma::mat B, J;
};

Block scaledblock(double scale) {
  const arma::vec x = arma::linspace<arma::vec>(-0.999, 0.999, 300);
  const arma::vec knots{-1.0, -0.7, -0.42, -0.15, 0.12, 0.4, 0.7, 1.0};
  const qorsplinemakedat S = makesplinedat_(scale * x, scale * knots, 1, 0, 1);
  return {S.Z, S.J};
}

// Whether lambda P factorises for 1000 values of lambda spread evenly in
// log from 0.01 to 100 (the scalings of a smoothness value).
int failedscalings(const arma::mat& P) {
  int failed = 0;
  arma::mat U;
  for (int i = 0; i < 1000; ++i) {
    const double lambda = std::exp(std::log(0.01) + std::log(1e4) * i / 999.0);
    if (!arma::chol(U, arma::mat(lambda * P))) ++failed;
  }
  return failed;
}

const char* const kGapMessage =
    "the Ornstein-Uhlenbeck prior of the spline's knot values cannot be factorised: its knot "
    "gaps (the largest is ";

}  // namespace

// The O-U prior of knots gaps of a few units or more is near singular, the
// more so the larger the gaps. A prior that is built factorises when the
// samplers multiply it by any smoothness value (the prior ordinate of the
// marginal likelihood factorises it alone after the whole run); one without
// that margin is refused when it is built, with the message that names the
// gaps. The decision follows the scale of the variable: in 3% steps of the
// scale from 1 to 400, every scale up to a bound is accepted and every one
// beyond it refused, so that no rounding of a rescaled variable decides it.
TEST(PriorMargin, ScaledOrnsteinUhlenbeckBlocksFactoriseAtEveryScalingOrAreRefused) {
  const arma::vec mu{0.3, -0.2};
  std::vector<double> accepted, refused;
  for (double scale = 1.0; scale <= 400.0; scale *= 1.03) {
    const Block b = scaledblock(scale);
    try {
      const kvsplines::priorblock p = kvsplines::ouprior(b.B, b.J, 300.0, mu, 0, false);
      EXPECT_EQ(failedscalings(p.P), 0) << "scale " << scale;
      EXPECT_TRUE(arma::approx_equal(p.F, arma::mat(arma::chol(p.P)), "absdiff", 0.0));
      accepted.push_back(scale);
    } catch (const kvsplines::prior_error& e) {
      EXPECT_EQ(std::string(e.what()).find(kGapMessage), 0u) << e.what();
      refused.push_back(scale);
    }
  }
  ASSERT_FALSE(accepted.empty());
  ASSERT_FALSE(refused.empty());
  EXPECT_LT(accepted.back(), refused.front());
  EXPECT_EQ(accepted.front(), 1.0);
  // Gaps of about 100 units (the scale of the samples that ended in the prior
  // ordinate after the run) lie well past the bound; gaps of 3 units or less
  // well before it.
  EXPECT_GT(accepted.back(), 10.0);
  EXPECT_LT(refused.front(), 100.0);
}

// The ratio that decides it: the smallest eigenvalue over the largest of the
// unit-diagonal form, which neither a multiple of the matrix nor a scaling of
// its rows and columns changes.
TEST(PriorMargin, ScaledEigenRatio) {
  for (double c : {0.0, 0.5, 0.999, 1.0 - 1e-9}) {
    const arma::mat H{{1.0, c}, {c, 1.0}};
    const double ratio = (1.0 - c) / (1.0 + c);
    EXPECT_NEAR(kvsplines::scaledeigenratio(H), ratio, 1e-15 + 1e-9 * ratio) << c;
    const arma::mat D = arma::diagmat(arma::vec{1e-4, 3e5});
    EXPECT_NEAR(kvsplines::scaledeigenratio(7.5 * D * H * D), ratio, 1e-15 + 1e-9 * ratio) << c;
  }
  const Block b = scaledblock(20.0);
  const kvsplines::priorblock p = kvsplines::ouprior(b.B, b.J, 300.0, arma::vec{0.0, 0.0}, 0, false);
  const double r = kvsplines::scaledeigenratio(p.P);
  EXPECT_GT(r, kvsplines::kPrecisionMargin);
  for (double lambda : {1e-3, 0.37, 1.0, 2.9, 1e3})
    EXPECT_NEAR(kvsplines::scaledeigenratio(arma::mat(lambda * p.P)), r, 1e-6 * r) << lambda;
  EXPECT_EQ(kvsplines::scaledeigenratio(arma::mat{{1.0, 0.0}, {0.0, 0.0}}), 0.0);
  EXPECT_EQ(kvsplines::scaledeigenratio(arma::mat{{1.0, 2.0}, {2.0, 1.0}}) < 0.0, true);
  EXPECT_EQ(kvsplines::scaledeigenratio(arma::mat{{1.0, arma::datum::nan}, {0.0, 1.0}}), 0.0);
  EXPECT_TRUE(kvsplines::factoredwithmargin(p.P));
  EXPECT_FALSE(kvsplines::factoredwithmargin(arma::mat{{1.0, 1.0 - 1e-13}, {1.0 - 1e-13, 1.0}}));
}

// Small gaps bring the precision near singular only with many knots; such a
// block is refused with a message that names the number of knot values, not
// the gaps.
TEST(PriorMargin, ManyKnotsOfSmallGapsAreNamedAsSuch) {
  const arma::vec x = arma::linspace<arma::vec>(-0.999, 0.999, 1000);
  for (arma::uword m : {20u, 400u}) {
    const arma::vec knots = arma::linspace<arma::vec>(-1.0, 1.0, m);
    const qorsplinemakedat S = makesplinedat_(x, knots, 1, 0, 1);
    const arma::vec mu{0.0, 0.0};
    if (m == 20u) {
      const kvsplines::priorblock p = kvsplines::ouprior(S.Z, S.J, 1000.0, mu, 0, false);
      EXPECT_TRUE(kvsplines::factoredwithmargin(p.P));
      continue;
    }
    EXPECT_THROW_MSG(kvsplines::ouprior(S.Z, S.J, 1000.0, mu, 0, false),
                     "the Ornstein-Uhlenbeck prior of the spline's knot values cannot be "
                     "factorised with the margin the samplers need: its 399 knot values make its "
                     "precision nearly singular in floating point (its smallest eigenvalue, on a "
                     "unit diagonal, is ");
  }
}
