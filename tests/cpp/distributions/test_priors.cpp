/*
 * Checks conversions between the moments and parameters of gamma, inverse gamma, Dirichlet and
 * Wishart priors, and the summary rows built from them. Parameters made from a mean and standard
 * deviation are turned back into moments and must return the starting values, while other results
 * are compared with closed forms or with R draws. Several functions return one result and write
 * the rest through reference arguments, so the tests preset those arguments to see whether they
 * were written. Printed notices about missing moments are part of the tested behaviour and are
 * caught with CoutCapture.
 */
#include "rtest.h"
#include "density_compare.h"
#include "distributions/priors.h"

#include <cmath>
#include <functional>
#include <stdexcept>
#include <vector>

using namespace kvdens;
using namespace kvtest;

namespace {

// The expected notices are compared character by character, newline included. When both moments
// are missing, the line for the mean comes first.
const std::string MEAN_LINE = "the mean does not exist for nu/2 <= 1\n";
const std::string SD_LINE = "the std. dev does not exist for nu/2 <= 2\n";

}  // namespace

TEST(PriorConversion, MeanAndSdRoundTrip) {
  struct Case { double m, s; };
  const std::vector<Case> cases = {{2, 1}, {0.5, 3}, {10, 0.1}, {1e-3, 2e-3}, {250, 40}};
  arma::vec mv(cases.size()), sv(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case c = cases[i];
    mv(i) = c.m;
    sv(i) = c.s;
    // Negative presets cannot pass for a valid result, so an output argument left unwritten fails
    // the checks below.
    double nu = -1, sd = -1;
    const double delta = paramg_(c.m, c.s, nu);
    // Gamma(nu/2, rate delta/2): mean nu/delta, variance 2 nu / delta^2.
    EXPECT_NEAR(nu / delta, c.m, 1e-12 * c.m);
    EXPECT_NEAR(std::sqrt(2 * nu) / delta, c.s, 1e-12 * c.s);
    EXPECT_NEAR(gammsd_(nu, delta, sd), c.m, 1e-12 * c.m);
    EXPECT_NEAR(sd, c.s, 1e-12 * c.s);

    // paramig_ gives nu = 4 + 2 (m/s)^2, which is above 4 for these cases, so both moments exist
    // and nothing may be printed.
    CoutCapture out;
    const double dig = paramig_(c.m, c.s, nu);
    sd = -1;
    EXPECT_NEAR(igammsd_(nu, dig, sd), c.m, 1e-12 * c.m);
    // The tolerance is wider because the variance divides by nu - 4. For m = 0.5 and s = 3 that
    // difference is about 0.056, and the subtraction loses digits.
    EXPECT_NEAR(sd, c.s, 1e-10 * c.s);
    EXPECT_EQ(out.text(), "");
  }
  // Both output vectors start with the wrong length, 7 and 2 instead of 5, so they must be resized
  // by the calls and not merely filled.
  arma::vec nuv(7, arma::fill::value(9.0)), sdv(2, arma::fill::value(9.0));
  const arma::vec deltav = paramgv_(mv, sv, nuv);
  ASSERT_EQ(nuv.n_elem, cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    double nu;
    EXPECT_EQ(deltav(i), paramg_(mv(i), sv(i), nu));
    EXPECT_EQ(nuv(i), nu);
  }
  EXPECT_TRUE(same_values(gammsdv_(nuv, deltav, sdv), mv, 1e-12));
  EXPECT_TRUE(same_values(sdv, sv, 1e-12));

  double nu;
  // By hand: nu = 2 (2/1)^2 = 8 and delta = nu / 2 = 4. For the inverse gamma, nu = 4 + 2 * 4 = 12
  // and delta = 2 * (12 - 2) = 20.
  EXPECT_EQ(paramg_(2, 1, nu), 4.0);
  EXPECT_EQ(nu, 8.0);
  EXPECT_EQ(paramig_(2, 1, nu), 20.0);
  EXPECT_EQ(nu, 12.0);
}

TEST(PriorConversion, InverseGammaMomentsThatDoNotExistArePrinted) {
  struct Case { double nu, delta, mean, sd; std::string lines; };
  const double nan = NAN, keep = 123.0;
  // The mean is delta / (nu - 2) and the variance 2 mean^2 / (nu - 4), so nu = 6 and delta = 4
  // give 1 and 1. The limits themselves, nu = 2 and nu = 4, count as missing. A missing sd leaves
  // the argument at 123, whereas a NaN nu prints nothing and does overwrite sd with NaN.
  const std::vector<Case> cases = {
      {2, 3, nan, keep, MEAN_LINE + SD_LINE},
      {1, 3, nan, keep, MEAN_LINE + SD_LINE},
      {4, 2, 1, keep, SD_LINE},
      {3, 2, 2, keep, SD_LINE},
      {6, 4, 1, 1, ""},
      {nan, 1, nan, nan, ""},
  };
  for (const Case& c : cases) {
    double sd = keep;
    CoutCapture out;
    const double mean = igammsd_(c.nu, c.delta, sd);
    const std::string text = out.text();
    EXPECT_TRUE(same_value(mean, c.mean, 1e-15)) << "nu " << c.nu;
    EXPECT_TRUE(same_value(sd, c.sd, 1e-15)) << "nu " << c.nu;
    EXPECT_EQ(text, c.lines) << "nu " << c.nu;
  }
}

TEST(PriorConversion, DirichletMoments) {
  arma::vec sd;
  // For three unit parameters s = 3, so the variance is 1 * 2 / (9 * 4) = 1/18. The same sd vector
  // is reused below with four elements and has to grow.
  const arma::vec mean = diricms_(arma::vec{1, 1, 1}, sd);
  EXPECT_TRUE(same_values(mean, arma::vec(3, arma::fill::value(1.0 / 3.0)), 1e-15));
  EXPECT_TRUE(same_values(sd, arma::vec(3, arma::fill::value(std::sqrt(1.0 / 18.0))), 1e-14));
  // Var(theta_i) = a_i (s - a_i) / (s^2 (s + 1)).
  const arma::vec a = {2, 3, 5.5, 0.5};
  const double s = arma::accu(a);
  EXPECT_TRUE(same_values(diricms_(a, sd), a / s, 1e-15));
  EXPECT_TRUE(same_values(sd, arma::sqrt(a % (s - a) / (s * s * (s + 1))), 1e-13));
}

TEST(PriorConversion, SizeMismatchesRaiseTheMatrixLibraryErrors) {
  arma::vec out;
  EXPECT_THROW(paramgv_(arma::vec{1, 2, 3}, arma::vec{1, 2}, out), std::logic_error);
  EXPECT_THROW_MSG(paramgv_(arma::vec{1, 2, 3}, arma::vec{1, 2}, out),
                   "element-wise division: incompatible matrix dimensions: 3x1 and 2x1");
  EXPECT_THROW_MSG(gammsdv_(arma::vec{1, 2}, arma::vec{1, 2, 3}, out),
                   "element-wise division: incompatible matrix dimensions: 2x1 and 3x1");
}

TEST(PriorWishart, ScaleGivesThePriorMeanOfTheInverse) {
  // The scale is the inverse of (nu - k - 1) M; with k = 1 that is (7 - 2) * 0.4 = 2, giving 0.5.
  EXPECT_NEAR(paramwish_(7.0, arma::mat{0.4})(0, 0), 1.0 / (5.0 * 0.4), 1e-15);
  // E[P^-1] = M for P ~ Wishart(nu, R), checked by R's own Wishart draws.
  const arma::mat M = {{2.0, 0.6, -0.3}, {0.6, 1.0, 0.2}, {-0.3, 0.2, 0.5}};
  const double nu = 12.0;
  const arma::mat R = paramwish_(nu, M);
  // With k = 3 the factor nu - k - 1 is nu - 4 = 8.
  EXPECT_TRUE(same_values(R * ((nu - 4.0) * M), arma::eye(3, 3), 1e-12));
  Rcpp::NumericMatrix Rr(3, 3, R.begin());
  Rcpp::Environment::global_env().assign("Rw", Rr);
  // The inner apply turns each inverted 3 x 3 draw into a column of nine numbers, and the outer
  // one averages across the 40000 draws. The mean is reshaped by columns before it is compared.
  const arma::mat Einv = rmat("set.seed(5); D <- rWishart(40000, 12, Rw);"
                              "apply(apply(D, 3, solve), 1, mean)");
  EXPECT_TRUE(same_values(arma::reshape(Einv, 3, 3), M, 0.03));
}

TEST(PriorWishart, SplitAlongTheFirstVariable) {
  const arma::mat M = {{2.0, 0.6, -0.3}, {0.6, 1.0, 0.2}, {-0.3, 0.2, 0.5}};
  arma::mat R, C;
  arma::vec b;
  double nu1 = 0, delta1 = 0, nu2 = 0;
  const arma::mat ret = paramwishtoigamnorgam_(9.0, M, R, nu1, delta1, b, C, nu2);
  EXPECT_TRUE(same_values(R, paramwish_(9.0, M), 0.0));
  Rcpp::NumericMatrix Rr(3, 3, R.begin());
  Rcpp::Environment::global_env().assign("Rw", Rr);
  // C is the Schur complement of the first diagonal element: the remaining block of R less the
  // part explained by the first variable.
  EXPECT_TRUE(same_values(C, rmat("Rw[-1, -1] - Rw[-1, 1] %*% t(Rw[1, -1]) / Rw[1, 1]"), 1e-13));
  EXPECT_TRUE(same_values(ret, C, 0.0));
  EXPECT_TRUE(same_values(b, rvec("-Rw[-1, 1] / Rw[1, 1]"), 1e-13));
  EXPECT_NEAR(delta1, 1.0 / R(0, 0), 1e-15);
  EXPECT_EQ(nu1, 9.0);
  EXPECT_EQ(nu2, 8.0);
}

TEST(PriorWishart, ErrorsOfTheInverseAndTheSplit) {
  arma::mat R, C, Rm;
  arma::vec b;
  double nu1 = 0, delta1 = 0, nu2 = 0;
  EXPECT_THROW_MSG(paramwish_(5.0, arma::mat(2, 3, arma::fill::ones)),
                   "inv_sympd(): given matrix must be square sized");
  // Here nu - k - 1 = 3 - 2 - 1 = 0, so the matrix to be inverted is zero even though M is the
  // identity.
  EXPECT_THROW_MSG(paramwish_(3.0, arma::eye(2, 2)),
                   "inv_sympd(): matrix is singular or not positive definite");
  // A 1 x 1 matrix leaves no second block to split off. The checks after it fix how far the call
  // got: R is written, nu1 is not.
  EXPECT_THROW_MSG(paramwishtoigamnorgam_(5.0, arma::mat{0.5}, R, nu1, delta1, b, C, nu2),
                   "Mat::operator(): indices out of bounds or incorrectly used");
  EXPECT_EQ(nu1, 0.0);
  EXPECT_NEAR(R(0, 0), 1.0 / (3.0 * 0.5), 1e-15);  // R is written before the split fails
  EXPECT_THROW_MSG(paramwishtoigamnorgam_(5.0, arma::mat(), Rm, nu1, delta1, b, C, nu2),
                   "Mat::operator(): index out of bounds");
}

TEST(PriorSummary, InverseGammaRowFollowsRsDraws) {
  CoutCapture out;
  reval("set.seed(77)");
  const arma::mat row = summaryig_(10.0, 6.0);
  // With nu = 10 and delta = 6 the draws are (6/2) / Gamma(10/2). Resetting the seed makes R
  // repeat the same 20000 gammas, and the probabilities are listed in column order: median, lower,
  // upper.
  const arma::vec q = rvec("set.seed(77); quantile(3 / rgamma(20000, 5), c(0.5, 0.025, 0.975))");
  ASSERT_EQ(row.n_rows, 1u);
  ASSERT_EQ(row.n_cols, 6u);
  double sd;
  const double mean = igammsd_(10.0, 6.0, sd);
  EXPECT_EQ(row(0, 0), mean);
  EXPECT_EQ(row(0, 1), sd);
  EXPECT_TRUE(same_values(row.cols(2, 4), q.t(), 1e-14));
  EXPECT_LT(row(0, 3), row(0, 2));
  EXPECT_LT(row(0, 2), row(0, 4));
  EXPECT_EQ(row(0, 5), 1.0);
  EXPECT_EQ(out.text(), "");
}

TEST(PriorSummary, InverseGammaRowShowsNaNForAMissingSd) {
  struct Case { double nu, delta, mean; std::string lines; };
  // igammsd_ leaves its sd argument alone when the moment is missing, but the row must show NaN in
  // that place. The quantiles exist for any positive nu and stay finite.
  for (const Case& c : {Case{3.0, 2.0, 2.0, SD_LINE}, Case{2.0, 2.0, NAN, MEAN_LINE + SD_LINE}}) {
    CoutCapture out;
    const arma::mat row = summaryig_(c.nu, c.delta);
    const std::string text = out.text();
    EXPECT_EQ(text, c.lines);
    EXPECT_TRUE(same_value(row(0, 0), c.mean, 1e-15));
    EXPECT_TRUE(std::isnan(row(0, 1))) << "nu " << c.nu;
    EXPECT_TRUE(row.cols(2, 4).is_finite());
    EXPECT_EQ(row(0, 5), 1.0);
  }
}

TEST(PriorSummary, MultivariateStudentTable) {
  const arma::vec m = {1.0, -2.0, 0.5};
  const arma::mat S = {{4.0, 0.3, 0.0}, {0.3, 0.25, 0.1}, {0.0, 0.1, 1.0}};
  const double nu = 5.0;
  // S is the squared scale; the covariance is S times 5/3 here. The table takes its standard
  // deviations from V and its quantiles from S.
  const arma::mat V = nu / (nu - 2.0) * S;
  const arma::mat T = summarymvt_(m, S, V, nu);
  reval("m <- c(1, -2, 0.5); sc <- sqrt(c(4, 0.25, 1))");
  const arma::mat want =
      rmat("cbind(m, sqrt(5/3) * sc, t(sapply(1:3, function(i) m[i] + sc[i] * qt(c(0.5, 0.025, 0.975), 5))), 1)");
  EXPECT_TRUE(same_values(T, want, 1e-14));
  EXPECT_TRUE(same_values(T.col(2), m, 1e-14));
  // The 2.5% and 97.5% points lie symmetrically about the mean, so they add up to twice its value.
  EXPECT_TRUE(same_values(T.col(3) + T.col(4), 2 * m, 1e-13));
  EXPECT_EQ(summarymvt_(arma::vec(), arma::mat(), arma::mat(), nu).n_cols, 6u);

  // A V of the wrong size fails when columns are joined, and an S that is too small fails when its
  // third diagonal element is read.
  EXPECT_THROW_MSG(summarymvt_(m, S, arma::eye(2, 2), nu),
                   "join_rows() / join_horiz(): number of rows must be the same");
  EXPECT_THROW_MSG(summarymvt_(m, arma::eye(2, 2), V, nu), "Mat::operator(): index out of bounds");
}

TEST(PriorSummary, QuantilesNeedTheStatsPackage) {
  reval("detach('package:stats')");
  EXPECT_THROW_MSG(summarymvt_(arma::vec{1.0}, arma::mat{1.0}, arma::mat{1.0}, 4.0),
                   "cannot convert to environment");
  // The package must be attached again, since the R session outlives this test and later code
  // relies on functions from stats.
  reval("library(stats)");
  EXPECT_EQ(summarymvt_(arma::vec{1.0}, arma::mat{1.0}, arma::mat{1.0}, 4.0).n_cols, 6u);
}
