#include "rtest.h"
#include "models/studentgrid.h"

#include <cmath>
#include <string>

#include "models/studentreg.h"
#include "tmodels_ref.h"

using kvtest::reval;
using kvtest::rmat;
using kvtest::rnum;
using kvtest::rvec;
using kvmt::captured;
using kvtmodels::expect_close;

namespace {

class StudentGrid : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvtmodels::define_reference();
    reval(R"(
      set.seed(23)
      sg_X <- cbind(1, rnorm(18))
      sg_y <- drop(sg_X %*% c(-0.4, 0.8)) + 0.6 * rt(18, 3)
    )");
  }
};

}  // namespace

TEST_F(StudentGrid, FollowsTheSeedDrawForDraw) {
  const arma::vec grid = {3, 6, 20}, prior = {0.2, 0.5, 0.3};
  reval("set.seed(9); ref <- kvm_treg(sg_y, sg_X, c(0, 0.5), diag(c(3, 2)), 0.5, 0.5, "
        "c(3, 6, 20), c(0.2, 0.5, 0.3), 2, 20); ref_next <- runif(1)");
  reval("set.seed(9)");
  qorreg r;
  const std::string out = captured([&] {
    r = treg_(rvec("sg_y"), rmat("sg_X"), {0, 0.5}, arma::diagmat(arma::vec{3, 2}), 0.5, 0.5, grid,
              prior, 2, 20);
  });
  EXPECT_EQ(rnum("runif(1)"), rnum("ref_next")) << "random numbers consumed";
  EXPECT_EQ(out, "");
  expect_close(r.betam, rmat("ref$betam"), 1e-9, "betam");
  expect_close(r.tau2m, rmat("t(ref$tau2m)"), 1e-9, "tau2m");
  expect_close(r.s2m, rmat("t(ref$s2m)"), 1e-9, "s2m");
  expect_close(r.nuvalm, rmat("t(ref$nuvalm)"), 0, "nuvalm");
  expect_close(r.nupm, rmat("ref$nupm"), 1e-9, "nupm");
  kvtmodels::expect_ref_scalars(
      r, {"loglik", "priorbeta", "priortau2", "pdftau2", "pdfbeta", "logmarg"}, "grid");
  expect_close(arma::sum(r.nupm, 0), arma::ones<arma::rowvec>(20), 1e-12, "columns sum to 1");
  // logmarg is the sum of its pieces, the nu terms included.
  EXPECT_NEAR(r.logmarg,
              kvtmodels::gridterm(r, prior) + r.loglik + r.priorbeta + r.priortau2 - r.pdftau2 -
                  r.pdfbeta,
              1e-10);
  // The error variance uses the nu of the same draw.
  expect_close(r.s2m, r.tau2m % r.nuvalm / (r.nuvalm - 2), 1e-14, "s2 nu / (nu - 2)");
}

TEST_F(StudentGrid, OneGridValueKeepsNuFixed) {
  reval("set.seed(12)");
  const qorreg r = treg_(rvec("sg_y"), rmat("sg_X"), {0, 0}, arma::eye(2, 2), 1.0, 1.0, {4.0},
                         {1.0}, 0, 20);
  EXPECT_TRUE(arma::all(arma::vectorise(r.nuvalm) == 4.0));
  EXPECT_TRUE(arma::all(arma::vectorise(r.nupm) == 1.0));
  // Both nu terms are log 1 = 0.
  EXPECT_NEAR(r.logmarg, r.loglik + r.priorbeta + r.priortau2 - r.pdftau2 - r.pdfbeta, 1e-10);
}

TEST_F(StudentGrid, MarginalLikelihoodMatchesNumericalIntegration) {
  // Intercept-only data: the grid model's marginal likelihood is the
  // prior-weighted sum of the fixed-nu ones, each a double integral.
  reval(R"(
    set.seed(44); mg_y <- 0.5 + 0.6 * rt(25, 3)
    mls <- sapply(c(2.5, 5, 30), function(v) kvm_tlogml(mg_y, 0, 4, 1, 1, v))
    mg_truth <- max(mls) + log(sum(c(0.3, 0.3, 0.4) * exp(mls - max(mls))))
  )");
  reval("set.seed(45)");
  const qorreg r = treg_(rvec("mg_y"), arma::ones(25, 1), {0.0},
                         arma::mat(1, 1, arma::fill::value(4.0)), 1.0, 1.0, {2.5, 5, 30},
                         {0.3, 0.3, 0.4}, 200, 1000);
  // The ordinate of nu*, a mean of grid probabilities, adds Monte Carlo error
  // that nse leaves out; with 1000 draws it stays within a few hundredths.
  EXPECT_NEAR(r.logmarg, rnum("mg_truth"), 0.05) << "nse " << r.nse;
}

TEST_F(StudentGrid, FindsHeavyTailsAndRecoversTheCoefficients) {
  reval(R"(
    set.seed(35)
    sim_X <- cbind(1, rnorm(400))
    sim_y <- drop(sim_X %*% c(2, 1)) + rt(400, 3)
  )");
  reval("set.seed(3)");
  // The middle grid point has prior probability 0 and is never drawn.
  const qorreg r = treg_(rvec("sim_y"), rmat("sim_X"), arma::zeros(2), 100 * arma::eye(2, 2), 1.0,
                         2.0, {3, 10, 50}, {0.5, 0, 0.5}, 100, 500);
  EXPECT_GT(arma::mean(r.nupm.row(0)), 0.9);
  EXPECT_TRUE(arma::all(r.nupm.row(1) == 0.0));
  EXPECT_FALSE(arma::any(arma::vectorise(r.nuvalm) == 10.0));
  const arma::vec truth = {2, 1};
  const arma::vec mb = arma::mean(r.betam, 1), sb = arma::stddev(r.betam, 0, 1);
  for (arma::uword j = 0; j < 2; ++j) EXPECT_LT(std::fabs(mb(j) - truth(j)), 4 * sb(j)) << j;
}

TEST_F(StudentGrid, RejectsGridsItCannotUse) {
  const arma::vec y = rvec("sg_y");
  const arma::mat X = rmat("sg_X");
  const arma::mat I = arma::eye(2, 2);
  EXPECT_THROW_MSG(treg_(y, X, {0, 0}, I, 1, 1, {3, 5}, {1.0}, 0, 20),
                   "element-wise multiplication");
  EXPECT_THROW_MSG(treg_(y, X, {0, 0}, I, 1, 1, arma::vec(), arma::vec(), 0, 20),
                   "max(): object has no elements");
  // The same grid value twice with the same prior probability: no single mode.
  EXPECT_THROW_MSG(treg_(y, X, {0, 0}, I, 1, 1, {5, 5}, {0.5, 0.5}, 0, 20), "conv_to()");
  EXPECT_THROW_MSG(treg_(y, X, {0, 0}, I, 1, 1, {5}, {1}, -3, 20), "n0");
}
