#include "rtest.h"
#include "regression/binary.h"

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

struct BinData {
  arma::mat X;
  arma::vec y;
};

// Probit-generated 0/1 outcomes with an intercept and two covariates.
BinData bin_data() {
  reval(R"(
    set.seed(17)
    bn_X <- cbind(1, rnorm(60), runif(60, -1, 1))
    bn_y <- as.numeric(drop(bn_X %*% c(0.3, 0.9, -0.6)) + rnorm(60) > 0)
  )");
  return {rmat("bn_X"), rvec("bn_y")};
}

}  // namespace

TEST(BinaryLatent, DrawsInvertTheTruncatedNormalOfR) {
  struct Case { arma::vec y, mu, s; };
  const std::vector<Case> cases = {
      {{0, 1, 1, 0, 1}, {0.3, -1.2, 2.0, 0.5, 0.0}, {1, 1, 1, 1, 1}},
      {{1, 0, 1, 0}, {0.4, 0.4, -2.5, 3.0}, {0.5, 2.0, 1.3, 0.8}},  // scale factors
      {{0, 0, 1}, {0, 0, 0}, {1, 1, 1}},
  };
  for (const Case& cs : cases) {
    const int n = static_cast<int>(cs.y.n_elem);
    reval("y <- " + rlit(cs.y) + "; mu <- " + rlit(cs.mu) + "; s <- " + rlit(cs.s) + "\n" +
          "set.seed(4); u <- runif(" + std::to_string(n) + "); nxt <- runif(1)\n" +
          "c <- pnorm(-mu * s); p <- ifelse(y == 1, c + u * (1 - c), u * c)\n" +
          "z <- qnorm(p) / s + mu");
    reval("set.seed(4)");
    const arma::vec z = zgenbinprobit_(cs.y, n, cs.mu, cs.s);
    const double nxt = rnum("runif(1)");
    EXPECT_EQ(nxt, rnum("nxt")) << "n uniforms";
    expect_close(z, rvec("z"), 1e-12, "latent draws");
    for (arma::uword i = 0; i < z.n_elem; ++i) EXPECT_EQ(z(i) > 0.0, cs.y(i) == 1.0) << i;
  }
  // mu = 0, s = 1: p = u/2 below and (1 + u)/2 above.
  reval("set.seed(6)");
  const arma::vec z = zgenbinprobit_({0, 1}, 2, {0, 0}, {1, 1});
  const arma::vec u = rvec("set.seed(6); runif(2)");
  expect_close(z, rvec("qnorm(c(" + num(u(0) / 2) + ", " + num((1 + u(1)) / 2) + "))"), 1e-14,
               "mu 0");
}

TEST(BinaryLatent, DrawsHaveTheTruncatedNormalMean) {
  // E[z | z > 0] = mu + phi(mu s) / (s Phi(mu s)) for z ~ N(mu, 1/s^2), and
  // E[z | z <= 0] = mu - phi(mu s) / (s (1 - Phi(mu s))).
  const int n = 20000;
  const double mu = 0.3, s = 2.0;
  for (double y : {0.0, 1.0}) {
    reval("set.seed(8)");
    const arma::vec z = zgenbinprobit_(arma::vec(n, arma::fill::value(y)), n,
                                       arma::vec(n, arma::fill::value(mu)),
                                       arma::vec(n, arma::fill::value(s)));
    const double want = rnum(y == 1.0 ? "0.3 + dnorm(0.6) / (2 * pnorm(0.6))"
                                      : "0.3 - dnorm(0.6) / (2 * pnorm(-0.6))");
    EXPECT_NEAR(arma::mean(z), want, 4.0 * arma::stddev(z) / std::sqrt(n)) << "y " << y;
  }
}

TEST(BinaryLatent, FarTailsGiveFiniteDrawsOnTheirSide) {
  // Where the allowed side lies far in a tail, p_i rounds to 1 (y = 1, m << 0)
  // or to 0 (y = 0, m >> 0) and the plain inversion gives +-inf. Those draws
  // come from the same uniform inverted on the log scale; every other draw,
  // and the stream, stay exactly as they are.
  const arma::vec y = {1, 0, 1, 1, 0, 1, 0}, mu = {-9, 40, -40, -5, 0.3, -1.2, 2.0},
                  s = {1, 1, 1, 2, 1, 1, 0.5};
  reval("y <- " + rlit(y) + "; mu <- " + rlit(mu) + "; s <- " + rlit(s) + "\n" +
        "set.seed(9); u <- runif(7); nxt <- runif(1); m <- mu * s; cc <- pnorm(-m)\n" +
        "plain <- qnorm(ifelse(y == 1, cc + u * (1 - cc), u * cc)) / s + mu\n" +
        "tail <- ifelse(y == 1, -qnorm(log1p(-u) + pnorm(m, log.p = TRUE), log.p = TRUE),\n" +
        "               qnorm(log(u) + pnorm(-m, log.p = TRUE), log.p = TRUE)) / s + mu");
  ASSERT_EQ(rnum("sum(!is.finite(plain))"), 4.0) << "the fixture reaches the tails";
  reval("set.seed(9)");
  const arma::vec z = zgenbinprobit_(y, 7, mu, s);
  EXPECT_EQ(rnum("runif(1)"), rnum("nxt")) << "n uniforms, nothing more";
  ASSERT_TRUE(z.is_finite());
  const arma::vec plain = rvec("plain"), tail = rvec("tail");
  for (arma::uword i = 0; i < z.n_elem; ++i) {
    EXPECT_EQ(z(i) > 0.0, y(i) == 1.0) << i;
    if (std::isfinite(plain(i)))
      EXPECT_EQ(z(i), plain(i)) << "ordinary draw " << i;
    else
      EXPECT_NEAR(z(i), tail(i), 1e-12 * (1.0 + std::fabs(tail(i)))) << "tail draw " << i;
  }

  // The tail draws follow the truncated normal: E[z | z > 0] = mu +
  // phi(m) / (s Phi(m)) and E[z | z <= 0] = mu - phi(m) / (s Phi(-m)), m = mu s.
  struct Tail { double y, mu, s; };
  for (const Tail& t : {Tail{1, -40, 1}, Tail{0, 40, 1}, Tail{1, -5, 2}, Tail{0, 12, 3}}) {
    const int n = 5000;
    reval("set.seed(12)");
    const arma::vec zt = zgenbinprobit_(arma::vec(n, arma::fill::value(t.y)), n,
                                        arma::vec(n, arma::fill::value(t.mu)),
                                        arma::vec(n, arma::fill::value(t.s)));
    ASSERT_TRUE(zt.is_finite()) << "mu " << t.mu;
    const std::string m = num(t.mu * t.s), sgn = t.y == 1.0 ? "" : "-";
    const double want = rnum(num(t.mu) + " + " + (t.y == 1.0 ? "1" : "-1") + " * exp(dnorm(" + m +
                             ", log = TRUE) - pnorm(" + sgn + m + ", log.p = TRUE)) / " +
                             num(t.s));
    EXPECT_NEAR(arma::mean(zt), want, 4.0 * arma::stddev(zt) / std::sqrt(n)) << "mu " << t.mu;
    EXPECT_TRUE(t.y == 1.0 ? arma::all(zt > 0.0) : arma::all(zt <= 0.0)) << "mu " << t.mu;
  }
}

TEST(BinaryLatent, StudentLinkDrawsInvertTheTruncatedStudentT) {
  // The Student-t link's latent data with the weights integrated out: one
  // uniform each, inverted through R's pt and qt; where p rounds to 0 or 1
  // (y = 1 far below, y = 0 far above) the same uniform on the log scale.
  const arma::vec y = {1, 0, 1, 0, 1, 0}, mu = {0.4, 0.4, -2.5, 3.0, -25.0, 1e20};
  for (double nu : {1.0, 4.0, 30.0}) {
    SCOPED_TRACE(nu);
    reval("y <- " + rlit(y) + "; mu <- " + rlit(mu) + "; nu <- " + num(nu) + "\n" +
          "set.seed(5); u <- runif(6); nxt <- runif(1); cc <- pt(-mu, nu)\n" +
          "z <- mu + qt(ifelse(y == 1, cc + u * (1 - cc), u * cc), nu)\n" +
          "tail <- mu + ifelse(y == 1, -qt(log1p(-u) + pt(mu, nu, log.p = TRUE), nu, log.p = TRUE),\n" +
          "                    qt(log(u) + pt(-mu, nu, log.p = TRUE), nu, log.p = TRUE))\n" +
          "z <- ifelse(is.finite(z), z, tail)");
    reval("set.seed(5)");
    const arma::vec z = kvregression::zgentlink(y, mu, nu);
    EXPECT_EQ(rnum("runif(1)"), rnum("nxt")) << "n uniforms";
    ASSERT_TRUE(z.is_finite());
    expect_close(z, rvec("z"), 1e-12, "latent draws");
    for (arma::uword i = 0; i < z.n_elem; ++i) EXPECT_EQ(z(i) > 0.0, y(i) == 1.0) << i;
  }
  EXPECT_EQ(rnum("sum(!is.finite(mu + qt(ifelse(y == 1, cc + u * (1 - cc), u * cc), nu)))"), 2.0)
      << "with nu = 30 the fixture reaches both tails";
}

TEST(BinaryLatent, SizeErrorsComeBeforeOrAfterTheDraws) {
  const arma::vec y = {0, 1, 1}, mu = {0.1, 0.2, 0.3}, s = {1, 1, 1};
  reval("set.seed(2)");
  EXPECT_THROW_MSG(zgenbinprobit_(y, 3, mu, arma::vec{1, 1}), "element-wise multiplication");
  double nxt = rnum("runif(1)");
  EXPECT_EQ(nxt, rnum("set.seed(2); runif(1)")) << "nothing drawn";
  reval("set.seed(2)");
  EXPECT_THROW_MSG(zgenbinprobit_(y, 4, mu, s), "addition");
  nxt = rnum("runif(1)");
  EXPECT_EQ(nxt, rnum("set.seed(2); runif(5)[5]")) << "four uniforms drawn";
  EXPECT_THROW_MSG(zgenbinprobit_(arma::vec{0, 1}, 3, mu, s), "element-wise multiplication");
}

TEST(BinaryLikelihood, EqualsRsBernoulliLogLikelihoods) {
  const BinData d = bin_data();
  for (const arma::vec& beta :
       std::vector<arma::vec>{{0.3, 0.9, -0.6}, {-1.0, 2.0, 0.5}, {0.0, 0.0, 0.0}}) {
    assign_r("b", beta);
    reval("xb <- drop(bn_X %*% b)");
    const std::string what = "beta " + rlit(beta);
    expect_close(likbinprob_(d.y, d.X, beta),
                 rnum("sum(dbinom(bn_y, 1, pnorm(xb), log = TRUE))"), 1e-12, what + " probit");
    for (double nu : {1.0, 4.0, 30.0})
      expect_close(likbinregt_(d.y, d.X, beta, nu),
                   rnum("sum(dbinom(bn_y, 1, pt(xb, " + num(nu) + "), log = TRUE))"), 1e-12,
                   what + " t link");
    expect_close(likbinprobl_(d.y, d.X, beta),
                 rnum("sum(dbinom(bn_y, 1, plogis(xb), log = TRUE))"), 1e-12, what + " logit");
  }
  // At beta = 0 every link gives n log(1/2).
  const arma::vec zero(3, arma::fill::zeros);
  const double half = 60 * std::log(0.5);
  EXPECT_NEAR(likbinprob_(d.y, d.X, zero), half, 1e-12);
  EXPECT_NEAR(likbinregt_(d.y, d.X, zero, 3.0), half, 1e-12);
  EXPECT_NEAR(likbinprobl_(d.y, d.X, zero), half, 1e-12);
}

TEST(BinaryLikelihood, LogitStaysFiniteWhereTheExponentialOverflows) {
  // Linear predictors of +-800: exp(800) overflows, the log-likelihood does not.
  const arma::mat X = arma::vec{800.0, -800.0, 800.0, 2.0};
  const arma::vec y = {1, 1, 0, 0};
  const double want = rnum(R"(xb <- c(800, -800, 800, 2); y <- c(1, 1, 0, 0)
    sum(ifelse(y == 1, plogis(xb, log.p = TRUE), plogis(xb, lower.tail = FALSE, log.p = TRUE))))");
  const double got = likbinprobl_(y, X, arma::vec{1.0});
  EXPECT_TRUE(std::isfinite(got));
  expect_close(got, want, 1e-14, "overflow-safe logit");
}

TEST(BinaryLikelihood, LogitScoreAndInverseInformationAgreeWithGlm) {
  const BinData d = bin_data();
  // At R's maximum-likelihood estimate the score vanishes and V is glm's
  // covariance matrix.
  reval("fit <- glm(bn_y ~ bn_X - 1, family = binomial(), control = list(epsilon = 1e-14))");
  arma::mat V;
  const arma::vec g = likbinproblgradhess_(d.y, d.X, rvec("coef(fit)"), V);
  EXPECT_LT(arma::abs(g).max(), 1e-8);
  expect_close(V, rmat("unname(vcov(fit))"), 1e-7, "V at the MLE");

  // Elsewhere: R's closed forms.
  const arma::vec beta = {0.5, -0.2, 1.0};
  assign_r("b", beta);
  const arma::vec g2 = likbinproblgradhess_(d.y, d.X, beta, V);
  reval("P <- plogis(drop(bn_X %*% b))");
  expect_close(g2, rvec("drop(crossprod(bn_X, bn_y - P))"), 1e-12, "score");
  expect_close(V, rmat("solve(crossprod(bn_X, bn_X * (P * (1 - P))))"), 1e-10, "V");

  // At beta = 0: g = X'(y - 1/2), V = (X'X / 4)^-1.
  const arma::vec g0 = likbinproblgradhess_(d.y, d.X, arma::vec(3, arma::fill::zeros), V);
  expect_close(g0, d.X.t() * (d.y - 0.5), 1e-12, "score at 0");
  expect_close(V, arma::inv(d.X.t() * d.X / 4.0), 1e-10, "V at 0");

  EXPECT_THROW_MSG(likbinproblgradhess_(d.y.head(10), d.X, beta, V), "subtraction");
  arma::mat Xc = d.X;
  Xc.col(2).zeros();
  EXPECT_THROW_MSG(likbinproblgradhess_(d.y, Xc, beta, V), "not positive definite");
}

TEST(BinaryDegrees, GridDrawFollowsRsPosteriorAndStream) {
  const BinData d = bin_data();
  const arma::vec beta = {0.3, 0.9, -0.6};
  const arma::vec grid = {1, 2, 4, 8, 16, 32};
  const arma::vec prior = {0.1, 0.1, 0.2, 0.2, 0.2, 0.2};
  reval("xb <- drop(bn_X %*% " + rlit(beta) + "); grid <- " + rlit(grid) + "\n" +
        "ll <- sapply(grid, function(nu) sum(dbinom(bn_y, 1, pt(xb, nu), log = TRUE)))\n" +
        "post <- " + rlit(prior) + " * exp(ll - max(ll)); post <- post / sum(post)");
  const arma::vec want = rvec("post");
  for (int seed : {1, 2, 3, 4, 5, 6}) {
    const std::string s = "set.seed(" + std::to_string(seed) + ")";
    arma::vec post;
    reval(s);
    const double nu = nubinreggen_(d.y, d.X, beta, grid, prior, post);
    const double nxt = rnum("runif(1)");
    expect_close(post, want, 1e-12, "posterior grid probabilities");
    reval(s + "; u <- runif(1); nxt <- runif(1)");
    EXPECT_EQ(nxt, rnum("nxt")) << "one uniform";
    EXPECT_EQ(nu, rnum("grid[which(u < cumsum(post))[1]]"));
  }
  arma::vec post;
  EXPECT_THROW_MSG(nubinreggen_(d.y, d.X, beta, arma::vec(), arma::vec(), post),
                   "max(): object has no elements");

  // Grid weights without a positive finite sum define no distribution on the
  // grid, and no grid value can be drawn from them: the call fails before its
  // uniform.
  // (A NaN or all-zero prior; a likelihood of -inf at every grid point.)
  arma::mat Xfar = d.X;
  Xfar(0, 1) = arma::datum::inf;
  struct Bad { const char* name; arma::mat X; arma::vec prior; };
  const Bad bad[] = {{"NaN prior", d.X, {0.1, 0.1, arma::datum::nan, 0.2, 0.2, 0.2}},
                     {"zero prior", d.X, arma::zeros(6)},
                     {"likelihood -inf everywhere", Xfar, prior}};
  ASSERT_EQ(d.y(0), 1.0) << "the -inf case needs a one in the first row";
  const double next = rnum("set.seed(3); runif(1)");
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    reval("set.seed(3)");
    EXPECT_THROW_MSG(nubinreggen_(d.y, b.X, arma::vec{0.3, -0.9, -0.6}, grid, b.prior, post),
                     "nubinreggen_(): the grid weights have no positive finite sum");
    EXPECT_EQ(rnum("runif(1)"), next) << "nothing drawn";
  }
  EXPECT_THROW_MSG(nubinreggen_(d.y, d.X, beta, grid, prior.head(4), post),
                   "element-wise multiplication");
}
