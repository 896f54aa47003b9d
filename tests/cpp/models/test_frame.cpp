/*
 * Checks the building blocks shared by the samplers: the iteration loop, the chain-length check,
 * the progress output, posterior means and log ordinates, the numerical standard error and the
 * least-squares starting variance. The loop is tested with callbacks that record their indices in
 * place of a real sampler. The numerical helpers are compared with small hand-made matrices or
 * with the same quantity computed in R. Limits are tested from both sides, with the last refused
 * size and the first accepted one.
 */
#include "rtest.h"

#include "distributions/densities.h"
#include "models/frame.h"
#include "modeltest.h"
#include "toolkit/nse.h"

#include <vector>

using kvtest::reval;
using kvtest::rnum;
using kvtest::rvec;

TEST(ModelFrame, MainRunPrintsAtMultiplesAndStoresAfterBurnIn) {
  struct Case { int n0, m, every; std::vector<int> printed; };
  // Iterations count from 0 and printing happens when g + 1 is a multiple of every: with n0 = 3, m
  // = 5 and every = 4 the run covers 0 to 7 and prints at 3 and 7. An interval of 0 switches
  // printing off. In the last case m = 0, so burn-in still prints but nothing is stored.
  const Case cases[] = {{3, 5, 4, {3, 7}}, {0, 6, 3, {2, 5}}, {4, 2, 0, {}}, {2, 0, 1, {0, 1}}};
  for (const Case& c : cases) {
    std::vector<int> drawn, printed, stored;
    kvmodels::runmain(
        c.n0, c.m, c.every, [&](int g) { drawn.push_back(g); },
        [&](int g) { printed.push_back(g); }, [&](int j) { stored.push_back(j); });
    // The size is asserted, not just expected, because the loop below compares the recorded
    // indices one by one. Burn-in draws are included in it.
    ASSERT_EQ(drawn.size(), static_cast<size_t>(c.n0 + c.m));
    for (size_t g = 0; g < drawn.size(); ++g) EXPECT_EQ(drawn[g], static_cast<int>(g));
    EXPECT_EQ(printed, c.printed) << "n0 " << c.n0 << " every " << c.every;
    ASSERT_EQ(stored.size(), static_cast<size_t>(c.m));
    // Storage has its own index from 0: with n0 = 3, iteration 3 is stored as draw 0.
    for (int j = 0; j < c.m; ++j) EXPECT_EQ(stored[j], j);
  }
}

TEST(ModelFrame, ChainLengthsWithoutAStandardErrorAreRefused) {
  EXPECT_THROW_MSG(kvmodels::checkchain(-1, 20),
                   "n0, the number of burn-in iterations, must not be negative");
  for (int m : {-5, 0, 1, 19}) {
    SCOPED_TRACE(m);
    EXPECT_THROW_MSG(kvmodels::checkchain(0, m), kvmt::kShortChain);
  }
  EXPECT_NO_THROW(kvmodels::checkchain(0, 20));
}

TEST(ModelFrame, ProgressLinesHaveTheirFixedLayout) {
  const arma::vec v = {1.5, -2.0};
  // printhead takes the zero-based iteration and shows it counted from one, so 9999 appears as
  // g10000.
  const std::string out = kvmt::captured([&] {
    kvmodels::printhead(9999);
    kvmodels::printvalue("this is beta1", v);
    kvmodels::printvalue("this is s2", 0.125);
    kvmodels::printline("POSTERIOR MEAN");
    kvmodels::printstars();
  });
  const std::string row = kvmt::shown(arma::rowvec(v.t()));
  EXPECT_EQ(out, "this is g10000\nthis is beta1\n" + row + "\nthis is s2\n0.125\nPOSTERIOR MEAN\n****************\n");
  // The row ends with the matrix library's own newline: an empty line follows.
  EXPECT_EQ(row.back(), '\n');
}

TEST(ModelFrame, MeansOrdinatesAndStandardErrorMatchDirectComputations) {
  const arma::mat D = {{1.0, 2.0, 6.0}, {0.0, -3.0, 3.0}};
  kvmt::expect_close(kvmodels::postmeans(D), arma::vec({3.0, 0.0}), 1e-15, "row means");
  EXPECT_DOUBLE_EQ(kvmodels::postmean(D.row(0)), 3.0);
  kvmt::expect_close(kvmodels::postmedians(D), arma::vec({2.0, 0.0}), 0.0, "row medians");
  // With no draws the medians come back as NaN, whereas the scalar mean throws, since as_scalar
  // needs exactly one element.
  EXPECT_TRUE(kvmodels::postmedians(arma::mat(2, 0)).has_nan());
  EXPECT_THROW_MSG(kvmodels::postmean(arma::mat(1, 0)),
                   "as_scalar(): expression");

  kvmt::define_r_helpers();
  const arma::rowvec a1 = {12.0, 12.0, 14.0}, d1 = {3.0, 5.0, 4.0};
  arma::rowvec w;
  // The degrees of freedom and sums are halved inside: 12 and 3 become shape 6 and scale 1.5. The
  // densities of the three draws are averaged before the logarithm is taken, and w receives the
  // values that the standard error is later computed from.
  const double ig = kvmodels::igordinate(0.4, a1, d1, w);
  EXPECT_NEAR(ig, rnum("log(mean(exp(ligd(0.4, c(6, 6, 7), c(1.5, 2.5, 2)))))"), 1e-12);
  kvmt::expect_close(w, rvec("lavg(ligd(0.4, c(6, 6, 7), c(1.5, 2.5, 2)))$w").t(), 1e-12, "w");
  EXPECT_NEAR(kvmodels::gordinate(2.0, a1, d1, w),
              rnum("log(mean(dgamma(2, c(6, 6, 7), rate = c(1.5, 2.5, 2))))"), 1e-12);

  // The callback returns log values 0, -1, -2 and -3; the result is the log of the mean of their
  // exponentials, about log(0.388) = -0.946, not the mean of the logs.
  const double avg = kvmodels::averagedrun(4, [](int i) { return -1.0 * i; }, w);
  EXPECT_NEAR(avg, std::log((1.0 + std::exp(-1.0) + std::exp(-2.0) + std::exp(-3.0)) / 4.0), 1e-14);
  // w still had three elements from the calls above, so it must have been resized to the four of
  // this run.
  EXPECT_EQ(w.n_elem, 4u);

  reval("set.seed(3); W <- matrix(runif(2 * 40), 2, 40)");
  const arma::mat W = kvtest::rmat("W");
  // The rows are stacked into one matrix and 20 lags are used. The span 0 to 18 below includes
  // both ends and gives 19 columns, one too few for that.
  EXPECT_DOUBLE_EQ(kvmodels::nse({W.row(0), W.row(1)}), margnse_(W, 20));
  EXPECT_THROW_MSG(kvmodels::nse({W(0, arma::span(0, 18))}),
                   "Mat::submat(): indices out of bounds or incorrectly used");
}

TEST(ModelFrame, LeastSquaresVarianceUsesTheResidualDegreesOfFreedom) {
  reval("set.seed(11); X <- cbind(1, rnorm(15)); y <- drop(X %*% c(1, 2)) + rnorm(15)");
  arma::vec b;
  const double s2 = kvmodels::lsvariance(rvec("y"), kvtest::rmat("X"), b);
  // X already has a column of ones, so "- 1" keeps lm from adding a second intercept. The divisor
  // is 15 - 2 = 13.
  EXPECT_NEAR(s2, rnum("summary(lm(y ~ X - 1))$sigma^2"), 1e-12);
  kvmt::expect_close(b, rvec("coef(lm(y ~ X - 1))"), 1e-12, "b");
}

TEST(ModelFrame, LeastSquaresVarianceRefusesDataWithoutResidualDegreesOfFreedom) {
  // n < p and n = p leave no residual degree of freedom (e'e / (n - p) would
  // be 0/0 or x/0); n = p + 1 has one.
  const arma::mat X = arma::join_rows(arma::ones(4), arma::linspace(0.0, 1.0, 4),
                                      arma::square(arma::linspace(0.0, 1.0, 4)));
  const arma::vec y = {1.0, 2.5, 2.0, 4.0};
  arma::vec b;
  for (arma::uword n : {2u, 3u}) {
    SCOPED_TRACE(n);
    EXPECT_THROW_MSG(kvmodels::lsvariance(y.head(n), X.head_rows(n), b),
                     "y must have more elements than the design has columns (3) for the "
                     "least-squares start; it has " + std::to_string(n));
  }
  const double s2 = kvmodels::lsvariance(y, X, b);
  // The four points do not lie on one parabola: their third difference is 4 - 6 + 7.5 - 1 = 4.5,
  // so the residual sum of squares is 4.5^2 / 20 = 1.0125, divided by one degree of freedom.
  EXPECT_TRUE(std::isfinite(s2) && s2 > 0.0);
}
