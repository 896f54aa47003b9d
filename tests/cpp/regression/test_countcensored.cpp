/*
 * Checks the Poisson likelihood functions and a sweep of normal draws truncated to values at or
 * below zero against results computed by R. The two setup helpers leave their objects in R's
 * global environment; the tests read copies of them and pass further values back as R text. For
 * the random part both sides start from the same seed, so the draws must agree and the next
 * uniform shows how many were used. A test must therefore run its helper before using the names it
 * defines, and reseed before each call it compares.
 */
#include "rtest.h"
#include "regression/countcensored.h"

#include <cmath>
#include <string>
#include <vector>

#include "regtest.h"

using kvreg::assign_r;
using kvreg::expect_close;
using kvreg::num;
using kvreg::rlit;
using kvtest::reval;
using kvtest::rmat;
using kvtest::rnum;
using kvtest::rvec;

namespace {

struct PoisData {
  arma::mat X;
  arma::vec y, c;
};

PoisData pois_data() {
  reval(R"(
    set.seed(23)
    po_X <- cbind(1, rnorm(40), runif(40))
    po_c <- log(runif(40, 0.5, 3))
    po_y <- rpois(40, exp(drop(po_X %*% c(0.2, 0.5, -0.4)) + po_c))
  )");
  return {rmat("po_X"), rvec("po_y"), rvec("po_c")};
}

}  // namespace

TEST(Poisson, LogLikelihoodsEqualRsPoissonDensities) {
  const PoisData d = pois_data();
  for (const arma::vec& beta :
       std::vector<arma::vec>{{0.2, 0.5, -0.4}, {1.0, -0.3, 0.8}, {0.0, 0.0, 0.0}}) {
    assign_r("b", beta);
    reval("eta <- drop(po_X %*% b) + po_c");
    const double full = likpoiss_(d.y, d.X, d.c, beta);
    const double nc = likpoissnc_(d.y, d.X, d.c, beta);
    expect_close(full, rnum("sum(dpois(po_y, exp(eta), log = TRUE))"), 1e-12, "full");
    // The kernel form drops only the sum of log y!, which does not depend on beta, so the same
    // difference is expected for all three coefficient vectors.
    expect_close(full - nc, -rnum("sum(lfactorial(po_y))"), 1e-12, "constant");
  }
  // beta = 0, no offset: mu = 1, so the kernel is -n.
  const arma::vec zero(3, arma::fill::zeros), noc(40, arma::fill::zeros);
  EXPECT_DOUBLE_EQ(likpoissnc_(d.y, d.X, noc, zero), -40.0);
  arma::mat V;
  const arma::vec g = likpoissgradhess_(d.y, d.X, noc, zero, V);
  expect_close(g, d.X.t() * (d.y - 1.0), 1e-12, "score at 0");
  // With every mean equal to 1 the information X' diag(mu) X reduces to X'X.
  expect_close(V, arma::inv(d.X.t() * d.X), 1e-10, "V at 0");
}

TEST(Poisson, ScoreAndInverseInformationAgreeWithGlm) {
  const PoisData d = pois_data();
  // The tight epsilon keeps glm iterating until its coefficients are close enough to the maximum
  // for the score to pass the 1e-7 bound below.
  reval("fit <- glm(po_y ~ po_X - 1 + offset(po_c), family = poisson(), "
        "control = list(epsilon = 1e-14))");
  arma::mat V;
  const arma::vec g = likpoissgradhess_(d.y, d.X, d.c, rvec("coef(fit)"), V);
  EXPECT_LT(arma::abs(g).max(), 1e-7);
  expect_close(V, rmat("unname(vcov(fit))"), 1e-7, "V at the MLE");
  EXPECT_NEAR(likpoiss_(d.y, d.X, d.c, rvec("coef(fit)")), rnum("as.numeric(logLik(fit))"), 1e-9);

  // Away from the maximum the score is not zero, so a wrong sign or scale shows here, which it
  // would not at the fitted coefficients.
  const arma::vec beta = {0.1, 0.3, 0.2};
  const arma::vec g2 = likpoissgradhess_(d.y, d.X, d.c, beta, V);
  reval("mu <- exp(drop(po_X %*% " + rlit(beta) + ") + po_c)");
  expect_close(g2, rvec("drop(crossprod(po_X, po_y - mu))"), 1e-12, "score");
  expect_close(V, rmat("solve(crossprod(po_X, po_X * mu))"), 1e-10, "V");
}

TEST(Poisson, SizeErrors) {
  const PoisData d = pois_data();
  const arma::vec beta = {0.1, 0.3, 0.2};
  arma::mat V;
  // The expected text tells which step fails: the 40 elements of X * beta cannot be added to 5
  // offsets. A short y fails in a product for the likelihoods but in y - mu for the score.
  EXPECT_THROW_MSG(likpoiss_(d.y, d.X, d.c.head(5), beta), "addition");
  EXPECT_THROW_MSG(likpoissnc_(d.y, d.X, d.c.head(5), beta), "addition");
  EXPECT_THROW_MSG(likpoissgradhess_(d.y, d.X, d.c.head(5), beta, V), "addition");
  EXPECT_THROW_MSG(likpoiss_(d.y.head(5), d.X, d.c, beta), "element-wise multiplication");
  EXPECT_THROW_MSG(likpoissnc_(d.y.head(5), d.X, d.c, beta), "element-wise multiplication");
  EXPECT_THROW_MSG(likpoissgradhess_(d.y.head(5), d.X, d.c, beta, V), "subtraction");
  arma::mat Xc = d.X;
  // A zero column puts a zero row and column into X' diag(mu) X, which makes it singular.
  Xc.col(1).zeros();
  EXPECT_THROW_MSG(likpoissgradhess_(d.y, Xc, d.c, beta, V), "not positive definite");
}

namespace {

// The sweep in R: coordinate j given the others under N(mu, P^-1) has mean
// mu_j - sum_{i != j} P_ji (z_i - mu_i) / P_jj and sd 1 / sqrt(P_jj); the draw
// inverts its distribution function below 0 with one uniform.
void define_tobit() {
  // z is updated in place, so later coordinates condition on the new draws and not on zstar. Each
  // ordinate is the normal log density at zstar[j] minus the log probability of lying below 0.
  reval(R"(
    tb_P <- matrix(c(2, 0.6, -0.3, 0.6, 1.5, 0.4, -0.3, 0.4, 1), 3, 3)
    tb_mu <- c(0.5, -0.2, 1.0)
    tb_sweep <- function(z, idx, zstar) {
      lp <- 0
      for (e in idx) {
        j <- trunc(e)
        m <- tb_mu[j] - sum(tb_P[j, -j] * (z[-j] - tb_mu[-j])) / tb_P[j, j]
        s <- 1 / sqrt(tb_P[j, j])
        z[j] <- qnorm(runif(1) * pnorm(-m / s)) * s + m
        lp <- lp + dnorm(zstar[j], m, s, log = TRUE) - pnorm(-m / s, log.p = TRUE)
      }
      list(z = z, lp = lp)
    }
  )");
}

}  // namespace

TEST(Tobit, SweepFollowsRsConditionalsAndStream) {
  define_tobit();
  const arma::mat P = rmat("tb_P");
  const arma::vec mu = rvec("tb_mu");
  const arma::vec z = {0.7, -0.4, 1.3}, zstar = {-0.2, -1.1, -0.5};
  // The lists cover a subset, a changed order, a repeated coordinate that is drawn twice, and
  // fractions: 2.7 and 1.2 select coordinates 2 and 1.
  const std::vector<arma::vec> lists = {{1, 3}, {2}, {3, 1, 2}, {2, 2}, {2.7, 1.2}};
  for (const arma::vec& idx : lists) {
    reval("set.seed(14); r <- tb_sweep(" + rlit(z) + ", " + rlit(idx) + ", " + rlit(zstar) +
          "); nxt <- runif(1)");
    // Starting from 0.25 shows that the ordinates are added to the caller's value and do not
    // replace it.
    double logpdf = 0.25;
    reval("set.seed(14)");
    const arma::vec w = zigenmvtobit_(z, idx, mu, arma::mat(), P, zstar, 1, logpdf);
    const double nxt = rnum("runif(1)");
    const std::string what = "idx " + rlit(idx);
    EXPECT_EQ(nxt, rnum("nxt")) << what << ": one uniform per listed entry";
    expect_close(w, rvec("r$z"), 1e-12, what + " draws");
    expect_close(logpdf, 0.25 + rnum("r$lp"), 1e-12, what + " ordinates added");
    for (arma::uword i = 0; i < 3; ++i) {
      const bool listed = arma::any(arma::floor(idx) == static_cast<double>(i + 1));
      if (listed) EXPECT_LE(w(i), 0.0) << what;
      else EXPECT_EQ(w(i), z(i)) << what;
    }
    // flag other than 1: the same draws, logpdf untouched.
    double untouched = 3.5;
    reval("set.seed(14)");
    const arma::vec w0 = zigenmvtobit_(z, idx, mu, arma::mat(), P, arma::vec(), 0, untouched);
    EXPECT_EQ(untouched, 3.5);
    EXPECT_TRUE(arma::approx_equal(w0, w, "absdiff", 0.0));
  }
  // An empty list: z unchanged, no draw, logpdf untouched.
  double lp = 1.0;
  reval("set.seed(5)");
  const arma::vec same = zigenmvtobit_(z, arma::vec(), mu, arma::mat(), P, zstar, 1, lp);
  const double u = rnum("runif(1)");
  EXPECT_EQ(u, rnum("set.seed(5); runif(1)"));
  EXPECT_TRUE(arma::approx_equal(same, z, "absdiff", 0.0));
  EXPECT_EQ(lp, 1.0);
}

TEST(Tobit, CoordinatesOutsideTheVectorAreRefused) {
  define_tobit();
  const arma::mat P = rmat("tb_P");
  const arma::vec mu = rvec("tb_mu");
  const arma::vec z = {0.7, -0.4, 1.3};
  double lp = 0.0;
  // Entries are 1-based and truncated, so 0.5 becomes 0 and is refused, and 4 is one past the end.
  // NaN and infinity have no integer value, and 1e12 does not fit a 32-bit integer.
  for (double bad : std::vector<double>{0.0, 0.5, -1.0, 4.0, NAN, INFINITY, 1e12}) {
    reval("set.seed(6)");
    EXPECT_THROW_MSG(zigenmvtobit_(z, arma::vec{bad}, mu, arma::mat(), P, z, 1, lp),
                     "out of bounds");
    const double u = rnum("runif(1)");
    EXPECT_EQ(u, rnum("set.seed(6); runif(1)")) << "entry " << bad << ": nothing drawn";
  }
  EXPECT_EQ(lp, 0.0);
  // zstar too short: the draw is taken, then the ordinate fails.
  reval("set.seed(6)");
  // Entry 3 is valid for z, but zstar has one element. The stream has moved on by one uniform,
  // hence the comparison with the second one after the seed.
  EXPECT_THROW_MSG(zigenmvtobit_(z, arma::vec{3}, mu, arma::mat(), P, arma::vec{0.1}, 1, lp),
                   "Mat::operator(): index out of bounds");
  const double u = rnum("runif(1)");
  EXPECT_EQ(u, rnum("set.seed(6); runif(2)[2]"));
}
