#include "rtest.h"
#include "models/binaryreg.h"

#include <cmath>
#include <string>
#include <vector>

#include "tmodels_ref.h"

using kvmt::captured;
using kvtest::reval;
using kvtest::rmat;
using kvtest::rnum;
using kvtest::rvec;
using kvtmodels::expect_close;

namespace {

// Kept draws of the exact-posterior check of the Student-t link.
constexpr int kTLinkDraws = 30000;

class BinaryReg : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvtmodels::define_reference();
    reval(R"(
      set.seed(27)
      bi_X <- cbind(1, rnorm(30))
      bi_y <- as.numeric(drop(bi_X %*% c(0.2, 1)) + rnorm(30) > 0)
      # Log marginal likelihood of a one-regressor binary model with link cdf
      # and prior N(b0, B0), by a Riemann sum over the coefficient.
      kvm_binlogml <- function(y, x, b0, B0, cdf) {
        bs <- seq(-6, 6, length = 6001)
        f <- sapply(bs, function(b) kvm_binlik(y, matrix(x), b, cdf)) + dnorm(bs, b0, sqrt(B0), log = TRUE)
        mx <- max(f); mx + log(sum(exp(f - mx)) * (bs[2] - bs[1]))
      }
      set.seed(28)
      ml_x <- rnorm(40)
      ml_y <- as.numeric(0.8 * ml_x + rt(40, 3) > 0)
    )");
  }
};

}  // namespace

TEST_F(BinaryReg, ProbitFollowsTheSeedDrawForDraw) {
  for (int n0 : {4, 0}) {
    const std::string what = "n0 " + std::to_string(n0);
    reval("set.seed(13); ref <- kvm_probit(bi_y, bi_X, c(0, 0.5), diag(c(4, 2)), " +
          std::to_string(n0) + ", 20); ref_next <- runif(1)");
    reval("set.seed(13)");
    qorreg r;
    const std::string out = captured([&] {
      r = binprobit_(rvec("bi_y"), rmat("bi_X"), {0, 0.5}, arma::diagmat(arma::vec{4, 2}), n0, 20);
    });
    EXPECT_EQ(rnum("runif(1)"), rnum("ref_next")) << what << ": random numbers consumed";
    EXPECT_EQ(out, "");
    expect_close(r.betam, rmat("ref$betam"), 1e-9, what + " betam");
    kvtmodels::expect_ref_scalars(r, {"loglik", "priorbeta", "pdfbeta", "logmarg"}, what);
    EXPECT_DOUBLE_EQ(r.logmarg, r.loglik + r.priorbeta - r.pdfbeta);
    EXPECT_TRUE(r.nuvalm.is_empty() && r.nupm.is_empty() && r.s2m.is_empty());
  }
}

TEST_F(BinaryReg, TLinkFollowsTheSeedDrawForDraw) {
  const arma::vec grid = {2, 8, 40}, prior = {0.3, 0.3, 0.4};
  reval("set.seed(15); ref <- kvm_tprobit(bi_y, bi_X, c(0, 0.5), diag(c(4, 2)), c(2, 8, 40), "
        "c(0.3, 0.3, 0.4), 3, 20); ref_next <- runif(1)");
  reval("set.seed(15)");
  qorreg r;
  const std::string out = captured([&] {
    r = bintprobit_(rvec("bi_y"), rmat("bi_X"), {0, 0.5}, arma::diagmat(arma::vec{4, 2}), grid,
                    prior, 3, 20);
  });
  EXPECT_EQ(rnum("runif(1)"), rnum("ref_next")) << "random numbers consumed";
  EXPECT_EQ(out, "");
  expect_close(r.betam, rmat("ref$betam"), 1e-9, "betam");
  expect_close(r.nuvalm, rmat("t(ref$nuvalm)"), 0, "nuvalm");
  expect_close(r.nupm, rmat("ref$nupm"), 1e-9, "nupm");
  kvtmodels::expect_ref_scalars(r, {"loglik", "priorbeta", "pdfbeta", "logmarg"}, "t link");
  // logmarg is the sum of its pieces, the nu terms included.
  EXPECT_NEAR(r.logmarg, kvtmodels::gridterm(r, prior) + r.loglik + r.priorbeta - r.pdfbeta, 1e-10);
  expect_close(arma::sum(r.nupm, 0), arma::ones<arma::rowvec>(20), 1e-12, "columns sum to 1");
}

TEST_F(BinaryReg, MarginalLikelihoodsMatchNumericalIntegration) {
  reval(R"(
    pb_truth <- kvm_binlogml(ml_y, ml_x, 0, 4, pnorm)
    tls <- sapply(c(3, 8, 30), function(v) kvm_binlogml(ml_y, ml_x, 0, 4, function(q) pt(q, v)))
    tb_truth <- max(tls) + log(sum(c(0.2, 0.5, 0.3) * exp(tls - max(tls))))
  )");
  const arma::vec y = rvec("ml_y");
  const arma::mat X = rmat("matrix(ml_x)");
  const arma::mat B0(1, 1, arma::fill::value(4.0));
  reval("set.seed(51)");
  const qorreg p = binprobit_(y, X, {0.0}, B0, 100, 1000);
  EXPECT_LT(p.nse, 0.1);
  EXPECT_NEAR(p.logmarg, rnum("pb_truth"), 4 * p.nse);
  reval("set.seed(52)");
  const qorreg t = bintprobit_(y, X, {0.0}, B0, {3, 8, 30}, {0.2, 0.5, 0.3}, 100, 1000);
  // The nu ordinate, a mean of grid probabilities, is not part of nse.
  EXPECT_LT(t.nse, 0.1);
  EXPECT_NEAR(t.logmarg, rnum("tb_truth"), 4 * t.nse + 0.03);
}

TEST_F(BinaryReg, TLinkLeavesTheExactPosteriorOfNuInvariant) {
  // The intercept-only model on two successes in four trials, prior
  // beta ~ N(0, 25), grid (1, 30) with a flat prior. Exact posterior of nu and
  // log marginal likelihood by quadrature over beta:
  //   p(y | nu) = integral of F_nu(b)^2 (1 - F_nu(b))^2 N(b; 0, 25) db.
  // Latent data drawn at the weights of the previous nu, after nu was drawn
  // with them integrated out, put about 0.634 on nu = 1 instead of 0.657.
  reval(R"(
    ex_m <- sapply(c(1, 30), function(v) integrate(function(b) (pt(b, v) * pt(-b, v))^2 * dnorm(b, 0, 5),
                                                 -Inf, Inf, rel.tol = 1e-10)$value)
    ex_post <- ex_m / sum(ex_m)
    ex_logml <- log(mean(ex_m))
  )");
  const double exact = rnum("ex_post[1]");
  ASSERT_NEAR(exact, 0.657, 0.001);
  const int m = kTLinkDraws;
  reval("set.seed(61)");
  const qorreg r = bintprobit_({1, 1, 0, 0}, arma::ones(4, 1), {0.0},
                               arma::mat(1, 1, arma::fill::value(25.0)), {1, 30}, {0.5, 0.5}, 100, m);
  // The posterior probability of nu = 1 estimated by the mean of its grid
  // probabilities, with the Monte Carlo error from 25 batch means.
  const arma::rowvec p = r.nupm.row(0);
  const double est = arma::mean(p);
  const double se = kvmt::batchse(p);
  EXPECT_LT(se, 0.004);
  EXPECT_NEAR(est, exact, 4.0 * se);
  // The log marginal likelihood: nse leaves out the ordinate of nu* (the mean
  // probability of the modal grid point), whose error is added here.
  const double sep1 = se / std::max(est, 1.0 - est);
  EXPECT_NEAR(r.logmarg, rnum("ex_logml"), 4.0 * std::hypot(r.nse, sep1));
}

TEST_F(BinaryReg, RecoverTheSimulatingCoefficients) {
  reval(R"(
    set.seed(37)
    sim_X <- cbind(1, rnorm(500), runif(500, -1, 1))
    sim_y <- as.numeric(drop(sim_X %*% c(0.3, 0.9, -0.6)) + rnorm(500) > 0)
  )");
  const arma::vec truth = {0.3, 0.9, -0.6};
  const arma::mat X = rmat("sim_X");
  const arma::vec y = rvec("sim_y");
  reval("set.seed(4)");
  const qorreg p = binprobit_(y, X, arma::zeros(3), 10 * arma::eye(3, 3), 100, 500);
  ASSERT_EQ(p.betam.n_cols, 500u);
  const arma::vec mb = arma::mean(p.betam, 1), sb = arma::stddev(p.betam, 0, 1);
  for (arma::uword j = 0; j < 3; ++j) EXPECT_LT(std::fabs(mb(j) - truth(j)), 4 * sb(j)) << j;

  // With a very large nu the Student-t link is the probit link: the same
  // posterior means within their Monte Carlo error, and the same evidence.
  reval("set.seed(5)");
  const qorreg t = bintprobit_(y, X, arma::zeros(3), 10 * arma::eye(3, 3), {1e7}, {1.0}, 100, 500);
  EXPECT_TRUE(arma::all(arma::vectorise(t.nupm) == 1.0));
  EXPECT_TRUE(arma::all(arma::vectorise(t.nuvalm) == 1e7));
  EXPECT_NEAR(t.logmarg, t.loglik + t.priorbeta - t.pdfbeta, 1e-10) << "nu terms are log 1";
  const arma::vec mt = arma::mean(t.betam, 1);
  for (arma::uword j = 0; j < 3; ++j) EXPECT_LT(std::fabs(mt(j) - mb(j)), 0.5 * sb(j)) << j;
  EXPECT_NEAR(t.logmarg, p.logmarg, 4 * std::hypot(t.nse, p.nse));
}

TEST_F(BinaryReg, RejectsWhatItCannotRun) {
  const arma::vec y = rvec("bi_y");
  const arma::mat X = rmat("bi_X");
  const arma::mat I = arma::eye(2, 2);
  EXPECT_THROW_MSG(binprobit_(y, X, {0, 0}, arma::zeros(2, 2), 0, 20), "inv()");
  EXPECT_THROW_MSG(bintprobit_(y, X, {0, 0}, arma::ones(2, 3), {5}, {1}, 0, 20),
                   "inv(): given matrix must be square sized");
  EXPECT_THROW_MSG(binprobit_(y, X, {0, 0}, I, 3, 0), kvmt::kShortChain);
  EXPECT_THROW_MSG(binprobit_(y, X, {0, 0}, I, 0, 10), kvmt::kShortChain);
  EXPECT_THROW_MSG(bintprobit_(y, X, {0, 0}, I, {3, 5}, {1.0}, 0, 20),
                   "element-wise multiplication");
  EXPECT_THROW_MSG(bintprobit_(y, X, {0, 0}, I, {5, 5}, {0.5, 0.5}, 0, 20), "conv_to()");
  EXPECT_THROW_MSG(binprobit_(y, X, {0, 0}, I, -1, 20), "n0");
  EXPECT_THROW_MSG(bintprobit_(y, X, {0, 0}, I, {5}, {1}, 0, -2), kvmt::kShortChain);
}
