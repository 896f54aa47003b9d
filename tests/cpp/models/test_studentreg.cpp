/*
 * Tests tregnufixed_, a regression with Student-t errors whose degrees of freedom nu are fixed.
 * The suite's set-up defines R reference functions and a small data set once, and tests read them
 * by name from the R session. One test follows the R sampler draw for draw; others check recovery
 * of known parameters, the marginal likelihood against numerical integration, the case nu = 2 and
 * refused arguments. Here tau2 is the squared scale of the errors and s2 = tau2 nu / (nu - 2)
 * their variance.
 */
#include "rtest.h"
#include "models/studentreg.h"

#include <cmath>
#include <string>
#include <vector>

#include "tmodels_ref.h"

using kvtest::reval;
using kvtest::rmat;
using kvtest::rnum;
using kvtest::rvec;
using kvmt::captured;
using kvtmodels::expect_close;

namespace {

class StudentReg : public ::testing::Test {
 protected:
  // GoogleTest runs this once before the suite's first test, so st_X and st_y are shared and must
  // not be reassigned by a test.
  static void SetUpTestSuite() {
    kvtmodels::define_reference();
    reval(R"(
      set.seed(21)
      st_X <- cbind(1, rnorm(15))
      st_y <- drop(st_X %*% c(0.5, -1)) + 0.7 * rt(15, 4)
    )");
  }
};

}  // namespace

TEST_F(StudentReg, FollowsTheSeedDrawForDraw) {
  struct Case { int n0; double nu; };
  for (const Case& cs : std::vector<Case>{{3, 5.0}, {0, 2.5}}) {
    // std::to_string writes six decimals, so nu must be exact within them, as 5 and 2.5 are, or R
    // would get another value.
    const std::string args = "st_y, st_X, c(0.2, 0), diag(c(2, 3)), 0.8, 0.6, " +
                             std::to_string(cs.nu) + ", " + std::to_string(cs.n0) + ", 20";
    // The R run comes first, so its next uniform is stored in ref_next before the seed is set
    // again.
    reval("set.seed(5); ref <- kvm_tfixed(" + args + "); ref_next <- runif(1)");
    reval("set.seed(5)");
    qorreg r;
    const std::string out = captured([&] {
      r = tregnufixed_(rvec("st_y"), rmat("st_X"), {0.2, 0}, arma::diagmat(arma::vec{2, 3}), 0.8,
                       0.6, cs.nu, cs.n0, 20);
    });
    const std::string what = "n0 " + std::to_string(cs.n0);
    EXPECT_EQ(rnum("runif(1)"), rnum("ref_next")) << what << ": random numbers consumed";
    EXPECT_EQ(out, "") << "the model prints nothing";
    expect_close(r.betam, rmat("ref$betam"), 1e-9, what + " betam");
    expect_close(r.tau2m, rmat("t(ref$tau2m)"), 1e-9, what + " tau2m");
    expect_close(r.s2m, rmat("t(ref$s2m)"), 1e-9, what + " s2m");
    kvtmodels::expect_ref_scalars(
        r, {"loglik", "priorbeta", "priortau2", "pdftau2", "pdfbeta", "logmarg"}, what);
    // nu is fixed, so neither a prior nor an ordinate for it enters the sum.
    EXPECT_DOUBLE_EQ(r.logmarg, r.loglik + r.priorbeta + r.priortau2 - r.pdftau2 - r.pdfbeta);
    EXPECT_TRUE(r.s2tm.is_empty() && r.nuvalm.is_empty() && r.nupm.is_empty());
  }
}

TEST_F(StudentReg, RecoversTheSimulatingParameters) {
  reval(R"(
    set.seed(33)
    sim_X <- cbind(1, rnorm(400), runif(400))
    sim_y <- drop(sim_X %*% c(1, -0.5, 2)) + sqrt(0.5) * rt(400, 4)
  )");
  const arma::vec truth = {1, -0.5, 2};
  reval("set.seed(2)");
  const qorreg r = tregnufixed_(rvec("sim_y"), rmat("sim_X"), arma::zeros(3), 100 * arma::eye(3, 3),
                                1.0, 2.0, 4.0, 200, 1000);
  const arma::vec mb = arma::mean(r.betam, 1), sb = arma::stddev(r.betam, 0, 1);
  for (arma::uword j = 0; j < 3; ++j) EXPECT_LT(std::fabs(mb(j) - truth(j)), 4 * sb(j)) << j;
  // The simulated errors were scaled by sqrt(0.5), so tau2 should be near 0.5; with nu = 4 the
  // variance is 4 / (4 - 2) = 2 times that.
  EXPECT_LT(std::fabs(arma::mean(r.tau2m.row(0)) - 0.5), 4 * arma::stddev(r.tau2m.row(0)));
  expect_close(r.s2m, r.tau2m * 2.0, 1e-14, "error variance s2 nu / (nu - 2)");
  EXPECT_GT(r.nse, 0.0);
  EXPECT_LT(r.nse, 0.5);
}

TEST_F(StudentReg, MarginalLikelihoodMatchesNumericalIntegration) {
  reval("set.seed(40); ml_y <- 1.5 + 0.8 * rt(20, 5)");
  const double truth = rnum("kvm_tlogml(ml_y, 0, 4, 1, 1, 5)");
  reval("set.seed(41)");
  // A design of ones leaves only the intercept and tau2 to integrate over. The priors and nu
  // passed here must match those given to kvm_tlogml.
  const qorreg r =
      tregnufixed_(rvec("ml_y"), arma::ones(20, 1), {0.0}, arma::mat(1, 1, arma::fill::value(4.0)), 1.0, 1.0, 5.0, 200, 1000);
  EXPECT_NEAR(r.logmarg, truth, 0.03) << "nse " << r.nse;
}

TEST_F(StudentReg, TwoDegreesOfFreedomLeaveOnlyTheErrorVarianceInfinite) {
  reval("set.seed(7)");
  // The factor nu / (nu - 2) is 2 / 0, infinite in floating point; the draws and logmarg stay
  // finite because they work with tau2.
  const qorreg r = tregnufixed_(rvec("st_y"), rmat("st_X"), {0, 0}, arma::eye(2, 2), 1.0, 1.0,
                                2.0, 0, 20);
  EXPECT_TRUE(r.s2m.is_finite() == false);
  for (double v : r.s2m) EXPECT_TRUE(std::isinf(v) && v > 0);
  EXPECT_TRUE(r.tau2m.is_finite());
  EXPECT_TRUE(r.betam.is_finite());
  EXPECT_TRUE(std::isfinite(r.logmarg));
}

TEST_F(StudentReg, RejectsWhatItCannotRun) {
  const arma::vec y = rvec("st_y");
  const arma::mat X = rmat("st_X");
  const arma::mat I = arma::eye(2, 2);
  EXPECT_THROW_MSG(tregnufixed_(y, X, {0, 0}, arma::zeros(2, 2), 1, 1, 5, 0, 20), "inv()");
  EXPECT_THROW_MSG(tregnufixed_(y, X, {0, 0}, arma::ones(2, 3), 1, 1, 5, 0, 20),
                   "inv(): given matrix must be square sized");
  EXPECT_THROW_MSG(tregnufixed_(y.head(10), X, {0, 0}, I, 1, 1, 5, 0, 20), "solve()");
  EXPECT_THROW_MSG(tregnufixed_(y, X, {0, 0, 0}, I, 1, 1, 5, 0, 20),
                   "incompatible matrix dimensions");
  EXPECT_THROW_MSG(tregnufixed_(y, X, {0, 0}, I, 1, 1, 5, 5, 0), kvmt::kShortChain);
  EXPECT_THROW_MSG(tregnufixed_(y, X, {0, 0}, I, 1, 1, 5, 0, 10), kvmt::kShortChain);
  EXPECT_THROW_MSG(tregnufixed_(y, X, {0, 0}, I, 1, 1, 5, -1, 20), "n0");
  EXPECT_THROW_MSG(tregnufixed_(y, X, {0, 0}, I, 1, 1, 5, 0, -20), kvmt::kShortChain);
}
