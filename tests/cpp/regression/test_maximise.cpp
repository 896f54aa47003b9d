#include "rtest.h"
#include "regression/maximise.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "regtest.h"

using kvreg::expect_close;
using kvtest::reval;
using kvtest::rmat;
using kvtest::rnum;
using kvtest::rvec;

namespace {

int g_evals = 0;

// Normal sample contributions, theta = (mu, log sigma).
arma::vec normal_ll(arma::vec& y, arma::mat&, arma::vec& theta) {
  ++g_evals;
  const double s2 = std::exp(2.0 * theta(1));
  return -0.5 * std::log(2.0 * M_PI) - theta(1) - arma::square(y - theta(0)) / (2.0 * s2);
}

// Poisson regression contributions with design X.
arma::vec poisson_ll(arma::vec& y, arma::mat& X, arma::vec& theta) {
  ++g_evals;
  const arma::vec eta = X * theta;
  arma::vec l = y % eta - arma::exp(eta);
  for (arma::uword i = 0; i < y.n_elem; ++i) l(i) -= std::lgamma(y(i) + 1.0);
  return l;
}

// Linear contributions a_i theta, NaN for theta in (0.2, 0.6).
arma::vec linear_with_hole(arma::vec& y, arma::mat&, arma::vec& theta) {
  ++g_evals;
  arma::vec l = y * theta(0);
  if (theta(0) > 0.2 && theta(0) < 0.6) l.fill(NAN);
  return l;
}

// Contributions that do not depend on theta(1).
arma::vec flat_second(arma::vec& y, arma::mat&, arma::vec& theta) {
  ++g_evals;
  return -arma::square(y - theta(0));
}

// Quadratic contributions -(theta - y_i)^2 / 2 in one parameter.
arma::vec quad1(arma::vec& y, arma::mat&, arma::vec& theta) {
  ++g_evals;
  return -0.5 * arma::square(y - theta(0));
}

}  // namespace

TEST(Maximise, FindsTheNormalMaximumLikelihoodEstimate) {
  arma::vec y = rvec("set.seed(3); rnorm(50, 2, 1.5)");
  arma::mat X;
  arma::vec theta = {0.5, 0.2}, g, thetahat;
  arma::mat cov, info;
  maximize_(normal_ll, y, X, theta, 200, g, thetahat, cov, info);
  const double mu = arma::mean(y);
  const double sig = std::sqrt(arma::mean(arma::square(y - mu)));
  EXPECT_NEAR(thetahat(0), mu, 1e-4);
  EXPECT_NEAR(thetahat(1), std::log(sig), 1e-4);
  EXPECT_LE(arma::abs(g).max(), 1e-4);
  EXPECT_EQ(theta(0), 0.5) << "start point unchanged";
  // info is the outer product of the analytic scores at thetahat.
  const double s2 = std::exp(2.0 * thetahat(1));
  const arma::vec r = y - thetahat(0);
  const arma::mat S = arma::join_rows(r / s2, -1.0 + arma::square(r) / s2);
  expect_close(info, S.t() * S, 1e-5, "info");
  expect_close(cov, arma::inv(S.t() * S), 1e-5, "cov");
}

TEST(Maximise, FindsThePoissonRegressionEstimateOfGlm) {
  reval(R"(set.seed(8); mx_X <- cbind(1, rnorm(80), runif(80))
           mx_y <- rpois(80, exp(drop(mx_X %*% c(0.4, 0.3, -0.5)))))");
  arma::vec y = rvec("mx_y");
  arma::mat X = rmat("mx_X");
  arma::vec theta(3, arma::fill::zeros), g, thetahat;
  arma::mat cov, info;
  maximize_(poisson_ll, y, X, theta, 500, g, thetahat, cov, info);
  const arma::vec want = rvec("coef(glm(mx_y ~ mx_X - 1, family = poisson(), "
                              "control = list(epsilon = 1e-14)))");
  expect_close(thetahat, want, 1e-4, "coefficients");
  EXPECT_LE(arma::abs(g).max(), 1e-4);
}

TEST(Maximise, NoIterationEvaluatesTheStartPoint) {
  arma::vec y = {1.0, 2.5, 0.3, 1.9};
  arma::mat X;
  arma::vec theta = {0.4, -0.1}, g = {7.0, 8.0, 9.0}, thetahat;
  arma::mat cov, info;
  for (int maxit : {0, -2}) {
    g_evals = 0;
    maximize_(normal_ll, y, X, theta, maxit, g, thetahat, cov, info);
    EXPECT_EQ(g_evals, 3) << "1 + k evaluations for the final Jacobian";
    EXPECT_TRUE(arma::approx_equal(thetahat, theta, "absdiff", 0.0));
    EXPECT_TRUE(arma::approx_equal(g, arma::vec{7.0, 8.0, 9.0}, "absdiff", 0.0));
    const arma::mat J = jacobp_(normal_ll, y, X, theta);
    expect_close(info, J.t() * J, 1e-14, "info at theta");
  }
}

TEST(Maximise, StopsAfterTheIterationWhoseGradientIsSmall) {
  // Starting at the optimum, iteration 1 finds a gradient below 1e-4 and takes
  // its (vanishing) step; the next test stops, so allowing more iterations
  // changes nothing. From afar, the second iteration does run.
  arma::vec y = {1.0, 2.5, 0.3, 1.9};
  arma::mat X;
  const double mu = arma::mean(y);
  arma::vec opt = {mu, std::log(std::sqrt(arma::mean(arma::square(y - mu))))};
  arma::vec far = {3.0, 1.0};
  for (arma::vec* start : {&opt, &far}) {
    arma::vec g1, g50, th1, th50;
    arma::mat cov, info;
    g_evals = 0;
    maximize_(normal_ll, y, X, *start, 1, g1, th1, cov, info);
    const int evals1 = g_evals;
    g_evals = 0;
    maximize_(normal_ll, y, X, *start, 50, g50, th50, cov, info);
    if (start == &opt) {
      EXPECT_LE(arma::abs(g1).max(), 1e-4);
      EXPECT_EQ(g_evals, evals1);
      EXPECT_TRUE(arma::approx_equal(th50, th1, "absdiff", 0.0));
      EXPECT_GE(evals1, 2 + 3 + 1 + 1 + 2) << "at least: Jacobian, full step, half step, final";
    } else {
      EXPECT_GT(arma::abs(g1).max(), 1e-4);
      EXPECT_GT(g_evals, evals1);
      EXPECT_LE(arma::abs(g50).max(), 1e-4);
    }
  }
}

TEST(Maximise, OneParameterStepIsScoreOverOuterProduct) {
  // -(theta - y_i)^2/2 from theta = 0: J_i = y_i, so dir = sum y / sum y^2;
  // the sum at x + dir is compared with its halves (1/2, 1/4, ...).
  arma::vec y = {1.0, 2.0, 4.0};
  arma::mat X;
  arma::vec theta = {0.0}, g, thetahat;
  arma::mat cov, info;
  maximize_(quad1, y, X, theta, 1, g, thetahat, cov, info);
  const double dir = 7.0 / 21.0;
  auto S = [&](double t) { return -0.5 * arma::accu(arma::square(y - t)); };
  double d = 1.0, s1 = S(dir);
  while (S(dir * d * 0.5) > s1) {
    s1 = S(dir * d * 0.5);
    d /= 2.0;
  }
  EXPECT_EQ(d, 1.0);  // the full step is the better one here
  EXPECT_NEAR(thetahat(0), dir * d, 1e-7);
  EXPECT_NEAR(g(0), -7.0, 1e-6);
  // Residuals below 1 make the BHHH step overshoot (sum r / sum r^2 against
  // the Newton step sum r / n): the halving is taken.
  arma::vec y2 = {1.0, 1.2, 1.4}, near = {1.1};
  maximize_(quad1, y2, X, near, 1, g, thetahat, cov, info);
  auto S2 = [&](double t) { return -0.5 * arma::accu(arma::square(y2 - t)); };
  const double dir2 = 0.3 / 0.11;
  d = 1.0;
  s1 = S2(1.1 + dir2);
  while (S2(1.1 + dir2 * d * 0.5) > s1) {
    s1 = S2(1.1 + dir2 * d * 0.5);
    d /= 2.0;
  }
  EXPECT_LT(d, 1.0 / 8.0);
  EXPECT_NEAR(thetahat(0), 1.1 + dir2 * d, 1e-6);
}

TEST(Maximise, NaNSumAtTheFullStepMovesTwice) {
  arma::vec y = {1.0, 2.0, 3.0};
  arma::mat X;
  arma::vec theta = {0.0}, g, thetahat;
  arma::mat cov, info;
  g_evals = 0;
  maximize_(linear_with_hole, y, X, theta, 1, g, thetahat, cov, info);
  // dir = 6/14 lands in the hole; the step is then 2 dir.
  EXPECT_NEAR(thetahat(0), 12.0 / 14.0, 1e-6);
  EXPECT_EQ(g_evals, 2 + 1 + 2);
}

TEST(Maximise, SingularOuterProductIsAnError) {
  arma::vec y = {1.0, 2.0, 3.0};
  arma::mat X;
  arma::vec theta = {0.5, 1.0}, g, thetahat;
  arma::mat cov, info;
  EXPECT_THROW_MSG(maximize_(flat_second, y, X, theta, 5, g, thetahat, cov, info),
                   "inv(): matrix is singular");
  EXPECT_EQ(g.n_elem, 2u) << "the gradient is written before the inverse";
  arma::vec none;
  EXPECT_THROW_MSG(maximize_(flat_second, y, X, none, 5, g, thetahat, cov, info),
                   "max(): object has no elements");
}

// ---------------------------------------------------------------------------
// Line search

namespace {

std::vector<arma::vec> g_trials;

double sq(arma::vec x) {
  g_trials.push_back(x);
  return arma::dot(x, x);
}

double quartic(arma::vec x) {
  g_trials.push_back(x);
  return std::pow(x(0), 4) + x(0);
}

double never_lower(arma::vec x) {
  g_trials.push_back(x);
  return 5.0 + 0.0 * x(0);
}

double always_nan(arma::vec x) {
  g_trials.push_back(x);
  return NAN;
}

std::string bare_message(const std::function<void()>& call) {
  try {
    call();
  } catch (const char* m) {
    return m;
  } catch (...) {
    return "another exception";
  }
  return "no exception";
}

}  // namespace

TEST(LineSearch, FullStepAcceptedAtOnce) {
  arma::vec xold = {1.0, -2.0}, g = {2.0, -4.0}, p = {-0.5, 1.0}, x(2);
  double f = 0.0;
  bool check = true;
  g_trials.clear();
  linesearch(xold, sq(xold), g, p, x, f, 10.0, check, sq);
  EXPECT_EQ(g_trials.size(), 2u);
  EXPECT_TRUE(arma::approx_equal(x, xold + p, "absdiff", 0.0));
  EXPECT_EQ(f, arma::dot(x, x));
  EXPECT_FALSE(check);
}

TEST(LineSearch, QuadraticBacktrackLandsOnTheMinimum) {
  // f = x^2 from 1 along -10: the full step gives 81; the quadratic through
  // f(1) = 1, slope -20 and 81 has its minimum at 0.1, i.e. x = 0.
  arma::vec xold = {1.0}, g = {2.0}, p = {-10.0}, x(1);
  double f = 0.0;
  bool check = true;
  g_trials.clear();
  linesearch(xold, 1.0, g, p, x, f, 100.0, check, sq);
  EXPECT_EQ(g_trials.size(), 2u);
  EXPECT_EQ(x(0), 0.0);
  EXPECT_EQ(f, 0.0);
  EXPECT_FALSE(check);
}

TEST(LineSearch, CubicBacktrackMeetsSufficientDecrease) {
  arma::vec xold = {1.0}, g = {5.0}, p = {-200.0}, x(1);
  const double fold = 2.0;
  double f = 0.0;
  bool check = true;
  g_trials.clear();
  linesearch(xold, fold, g, p, x, f, 1000.0, check, quartic);
  EXPECT_GE(g_trials.size(), 3u) << "quadratic, then cubic interpolation";
  EXPECT_FALSE(check);
  const double alam = (x(0) - 1.0) / -200.0;
  EXPECT_GT(alam, 0.0);
  EXPECT_LT(alam, 0.5);
  EXPECT_LE(f, fold + 1e-4 * alam * -1000.0);
  EXPECT_EQ(f, std::pow(x(0), 4) + x(0));
  // Each factor lies within [0.1, 0.5] of the one before.
  for (size_t i = 1; i < g_trials.size(); ++i) {
    const double prev = (g_trials[i - 1](0) - 1.0) / -200.0, cur = (g_trials[i](0) - 1.0) / -200.0;
    EXPECT_GE(cur, 0.1 * prev - 1e-15);
    EXPECT_LE(cur, 0.5 * prev + 1e-15);
  }
}

TEST(LineSearch, LongDirectionIsRescaledInPlace) {
  arma::vec xold = {0.0, 0.0}, g = {-1.0, -1.0}, p = {6.0, 8.0}, x(2);
  double f = 0.0;
  bool check = false;
  linesearch(xold, 0.0, g, p, x, f, 1.0, check, never_lower);
  EXPECT_NEAR(p(0), 0.6, 1e-15);
  EXPECT_NEAR(p(1), 0.8, 1e-15);
}

TEST(LineSearch, NoDescentThrowsTheBareMessage) {
  for (const arma::vec& gv : std::vector<arma::vec>{{0.0, 0.0}, {1.0, 1.0}}) {
    arma::vec xold = {1.0, 2.0}, g = gv, p = {0.5, 0.5}, x(2);
    double f = 0.0;
    bool check = false;
    g_trials.clear();
    EXPECT_EQ(bare_message([&] { linesearch(xold, 1.0, g, p, x, f, 10.0, check, sq); }),
              "Roundoff problem in linesearch");
    EXPECT_TRUE(g_trials.empty());
  }
}

TEST(LineSearch, NegligibleStepGivesUp) {
  // The objective never decreases: the step shrinks below resolution, x is
  // reset to xold and f keeps the value at the rejected trial point.
  arma::vec xold = {1.0, 2.0}, g = {-1.0, 0.0}, p = {1.0, 0.0}, x(2);
  double f = 0.0;
  bool check = false;
  g_trials.clear();
  linesearch(xold, 1.0, g, p, x, f, 10.0, check, never_lower);
  EXPECT_TRUE(check);
  EXPECT_TRUE(arma::approx_equal(x, xold, "absdiff", 0.0));
  EXPECT_EQ(f, 5.0);
  EXPECT_LT(g_trials.size(), 100u);
}

TEST(LineSearch, NaNObjectiveAndInfiniteDirectionEnd) {
  // NaN objective values give NaN interpolants; the search still shrinks its
  // step and gives up instead of looping.
  arma::vec xold = {1.0}, g = {1.0}, p = {-1.0}, x(1);
  double f = 0.0;
  bool check = false;
  g_trials.clear();
  linesearch(xold, 1.0, g, p, x, f, 10.0, check, always_nan);
  EXPECT_TRUE(check);
  EXPECT_EQ(x(0), 1.0);
  EXPECT_TRUE(std::isnan(f));
  EXPECT_LT(g_trials.size(), 100u);

  // An infinite direction with no step bound: the resolution bound is 0, and
  // the search ends when the step factor reaches 0.
  arma::vec pinf = {-INFINITY};
  g_trials.clear();
  linesearch(xold, 1.0, g, pinf, x, f, INFINITY, check, sq);
  EXPECT_TRUE(check);
  EXPECT_EQ(x(0), 1.0);
  EXPECT_LT(g_trials.size(), 2000u);
}

TEST(LineSearch, SubsetTouchesOnlyTheListedEntries) {
  arma::vec xold = {1.0, 50.0, -2.0}, g = {2.0, 100.0, -4.0}, p = {-10.0, 99.0, 20.0};
  arma::vec x = {7.0, 7.0, 7.0};
  double f = 0.0;
  bool check = true;
  g_trials.clear();
  // f(xold) with the unlisted entry at 7: 1 + 49 + 4. The full step gives 454;
  // the quadratic step factor 0.1 lands on (0, 7, 0).
  linesearchp(xold, 54.0, g, p, x, f, 1e6, check, sq, arma::uvec{0, 2});
  EXPECT_FALSE(check);
  EXPECT_EQ(g_trials.size(), 2u);
  for (const arma::vec& t : g_trials) EXPECT_EQ(t(1), 7.0) << "unlisted entry as the caller set it";
  EXPECT_EQ(p(1), 99.0);
  EXPECT_EQ(x(1), 7.0);
  EXPECT_NEAR(x(0), 0.0, 1e-15);
  EXPECT_NEAR(x(2), 0.0, 1e-15);
  EXPECT_EQ(f, arma::dot(x, x));

  // Rescaling uses and touches the listed entries only.
  arma::vec p2 = {3.0, 1000.0, 4.0};
  linesearchp(xold, 54.0, g, p2, x, f, 1.0, check, sq, arma::uvec{0, 2});
  EXPECT_NEAR(p2(0), -0.6 * -1.0, 1e-15);
  EXPECT_EQ(p2(1), 1000.0);

  // Errors: an empty index list, a position past the end.
  EXPECT_EQ(bare_message([&] { linesearchp(xold, 5.0, g, p, x, f, 1.0, check, sq, arma::uvec()); }),
            "Roundoff problem in linesearch");
  EXPECT_THROW_MSG(linesearchp(xold, 5.0, g, p, x, f, 1.0, check, sq, arma::uvec{0, 3}),
                   "index out of bounds");
}

// ---------------------------------------------------------------------------
// Modified Cholesky and quadratic form

TEST(ModChol, WorkedExamples) {
  const double e = 2.220446049250313e-16;
  struct Case { arma::mat A, R; };
  const std::vector<Case> cases = {
      {{{1, 2}, {2, 1}}, {{2, 1}, {0, 2.5809568279517847e-08}}},
      {arma::mat(1, 1, arma::fill::zeros), arma::mat(1, 1, arma::fill::value(1.4901161193847656e-08))},
      {{{-4, 0}, {0, -1}}, {{2, 0}, {0, 1}}},
      {{{4, 1}, {1, 4}}, {{2, 0.5}, {0, 1.9364916731037085}}},
  };
  for (const Case& c : cases) expect_close(modchol_(c.A), c.R, 1e-15, "modchol");
  EXPECT_EQ(modchol_({{1, 2}, {2, 1}})(1, 1), std::sqrt(3.0 * e));
}

TEST(ModChol, FactorOfANearbyPositiveDefiniteMatrix) {
  reval(R"(set.seed(12); M <- matrix(rnorm(25), 5); mc_A <- (M + t(M)) / 2
           mc_B <- crossprod(M) + diag(5))");
  // Indefinite: R'R = A + E with E diagonal and non-negative.
  const arma::mat A = rmat("mc_A");
  const arma::mat R = modchol_(A);
  EXPECT_TRUE(R.is_trimatu());
  const arma::mat E = R.t() * R - A;
  expect_close(arma::mat(E - arma::diagmat(E.diag())), arma::mat(5, 5, arma::fill::zeros), 1e-12,
               "E off the diagonal");
  EXPECT_GE(E.diag().min(), -1e-12);
  EXPECT_GT(E.diag().max(), 0.0);
  // Safely positive definite: R's Cholesky factor, E = 0.
  expect_close(modchol_(rmat("mc_B")), rmat("chol(mc_B)"), 1e-12, "positive definite");
  // Errors.
  EXPECT_THROW_MSG(modchol_(arma::mat()), "max(): object has no elements");
  EXPECT_THROW_MSG(modchol_(arma::mat(2, 3, arma::fill::ones)), "subtraction");
}

TEST(Quadratic, EqualsRsQuadraticForm) {
  const arma::mat A = {{2, 0.5, 0}, {0.3, 1, -1}, {0, 2, 4}};
  const arma::vec x = {1.0, -2.0, 0.5}, m = {0.2, 0.1, -0.3};
  kvreg::assign_r("qa", A);
  EXPECT_NEAR(quadratic_(x, m, A),
              rnum("v <- c(0.8, -2.1, 0.8); drop(t(v) %*% qa %*% v)"), 1e-13);
  EXPECT_EQ(quadratic_(x, x, A), 0.0);
  EXPECT_THROW_MSG(quadratic_(x, arma::vec{1.0}, A), "subtraction");
  EXPECT_THROW_MSG(quadratic_(x, m, arma::mat(2, 2)), "matrix multiplication");
  EXPECT_THROW_MSG(quadratic_(x, m, arma::mat(3, 4)), "matrix multiplication");
}
