/*
 * Tests draws from normals truncated on one or both sides, and the matching log densities, against
 * formulas evaluated in R. Draws are compared from a common seed, so the order in which uniforms
 * fill a matrix matters as well as the values. Other tests cover what happens around the draw: an
 * empty interval prints a message and returns zeros, and mismatched sizes throw, in both cases
 * without using a uniform. The matrix cases rely on the constants here and their R copies holding
 * the same numbers.
 */
#include "rtest.h"
#include "density_compare.h"
#include "distributions/densities.h"
#include "distributions/truncnorm.h"
#include "stream_check.h"

#include <functional>
#include <limits>
#include <string>
#include <vector>

using kvdens::CoutCapture;
using kvdens::same_value;
using kvdens::same_values;
using kvstream::StreamCase;
using kvstream::as_mat;
using kvstream::check_failure;
using kvstream::check_stream;
using kvtest::reval;
using kvtest::rmat;
using kvtest::rvec;

namespace {

const double Inf = std::numeric_limits<double>::infinity();
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Armadillo reads these lists row by row, whereas R's matrix() fills by column, so the R copies
// list the numbers in another order: the second value of MU there is 3, which is kMU(1, 0). Change
// both together.
const arma::mat kMU = {{0.0, 1.5, -2.0}, {3.0, -0.5, 0.25}};
const arma::mat kV = {{1.0, 4.0, 0.5}, {2.25, 0.1, 9.0}};
const arma::mat kB = {{0.5, 3.0, -2.5}, {2.0, 0.0, 10.0}};

void define_in_r() {
  reval("MU <- matrix(c(0, 3, 1.5, -0.5, -2, 0.25), 2, 3);"
        "V <- matrix(c(1, 2.25, 4, 0.1, 0.5, 9), 2, 3);"
        "B <- matrix(c(0.5, 2, 3, 0, -2.5, 10), 2, 3)");
}

}  // namespace

TEST(TruncNormal, DrawsFollowRSeed) {
  define_in_r();
  // The expected draws invert the distribution function: a uniform is scaled into the probability
  // range between the bounds and passed to qnorm. The second argument is a variance, so rndnab_(2,
  // 4, 1, 5) has s = 2, standardized bounds (1 - 2) / 2 = -0.5 and (5 - 2) / 2 = 1.5, and a result
  // scaled by 2 and shifted by 2. For matrices, matrix(runif(6), 2, 3) hands out the uniforms
  // column by column.
  const std::vector<StreamCase> cases = {
      {"rndnab_(0, 1, -1, 1)", [] { return as_mat(rndnab_(0.0, 1.0, -1.0, 1.0)); },
       "u <- runif(1); qnorm(pnorm(-1) + u * (pnorm(1) - pnorm(-1)))"},
      {"rndnab_(2, 4, 1, 5)", [] { return as_mat(rndnab_(2.0, 4.0, 1.0, 5.0)); },
       "u <- runif(1); qnorm(pnorm(-0.5) + u * (pnorm(1.5) - pnorm(-0.5))) * 2 + 2"},
      {"rndnab_ one-sided by infinity", [] { return as_mat(rndnab_(1.0, 2.0, 0.0, Inf)); },
       "u <- runif(1); s <- sqrt(2); qnorm(pnorm(-1 / s) + u * (1 - pnorm(-1 / s))) * s + 1"},
      {"rndnna_(0, 4, 0)", [] { return as_mat(rndnna_(0.0, 4.0, 0.0)); }, "2 * qnorm(0.5 * runif(1))"},
      {"rndnna_(-1, 0.5, 2)", [] { return as_mat(rndnna_(-1.0, 0.5, 2.0)); },
       "s <- sqrt(0.5); qnorm(runif(1) * pnorm(3 / s)) * s - 1"},
      {"rndnab_ matrix", [] { return rndnab_(kMU, kV, -1.0, 2.0); },
       "S <- sqrt(V); FA <- pnorm((-1 - MU) / S); FB <- pnorm((2 - MU) / S);"
       " U <- matrix(runif(6), 2, 3); MU + S * qnorm(U * (FB - FA) + FA)"},
      {"rndnna_ matrix, one variance", [] { return rndnna_(kMU, 2.0, 1.0); },
       "FB <- pnorm((1 - MU) / sqrt(2)); U <- matrix(runif(6), 2, 3); MU + qnorm(U * FB) * sqrt(2)"},
      {"rndnna_ matrix variances", [] { return rndnna_(kMU, kV, 1.0); },
       "S <- sqrt(V); FB <- pnorm((1 - MU) / S); U <- matrix(runif(6), 2, 3); MU + S * qnorm(U * FB)"},
      {"rndnna_ matrix bounds", [] { return rndnna_(kMU, kV, kB); },
       "S <- sqrt(V); FB <- pnorm((B - MU) / S); U <- matrix(runif(6), 2, 3); MU + S * qnorm(U * FB)"},
      {"rndnab_ empty matrix", [] { return rndnab_(arma::mat(0, 3), arma::mat(0, 3), 0.0, 1.0); },
       "matrix(0, 0, 3)"},
  };
  int seed = 40;
  for (const auto& c : cases) check_stream(c, seed++, 1e-12);
}

TEST(TruncNormal, DrawsStayInsideTheInterval) {
  reval("set.seed(77)");
  const arma::mat MU(40, 5, arma::fill::value(0.3));
  const arma::mat V(40, 5, arma::fill::value(2.0));
  const arma::mat D = rndnab_(MU, V, -1.0, 1.0);
  // Both bounds are strict here, while the one-sided check below also accepts a draw equal to its
  // bound.
  EXPECT_TRUE(arma::all(arma::vectorise(D) > -1.0 && arma::vectorise(D) < 1.0));
  const arma::mat N = rndnna_(MU, V, 0.0);
  EXPECT_TRUE(arma::all(arma::vectorise(N) <= 0.0));
  // so far above the mean that both probabilities round to 1: p = 1, +Inf
  EXPECT_EQ(rndnab_(0.0, 1.0, 40.0, 41.0), Inf);
}

TEST(TruncNormal, EmptyIntervalPrintsAndDrawsNothing) {
  struct Case {
    const char* name;
    std::function<arma::mat()> call;
    arma::mat want;
  };
  // NaN compares false with everything, so the NaN cases need a check that asks whether a < b
  // holds; one that asked for a >= b would let them through to the draw.
  const std::vector<Case> cases = {
      {"a == b", [] { return as_mat(rndnab_(0.0, 1.0, 1.0, 1.0)); }, as_mat(0.0)},
      {"a > b", [] { return as_mat(rndnab_(0.0, 1.0, 2.0, -2.0)); }, as_mat(0.0)},
      {"NaN bound", [] { return as_mat(rndnab_(0.0, 1.0, NaN, 1.0)); }, as_mat(0.0)},
      {"matrix, a == b", [] { return rndnab_(kMU, kV, 1.0, 1.0); }, arma::mat(2, 3, arma::fill::zeros)},
      {"matrix, NaN bound", [] { return rndnab_(kMU, kV, 0.0, NaN); }, arma::mat(2, 3, arma::fill::zeros)},
  };
  int seed = 90;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reval("set.seed(" + std::to_string(seed) + ")");
    arma::mat got;
    std::string out;
    {
      // The text is read while the capture is alive, and the block ends it before the checks run.
      CoutCapture cap;
      got = c.call();
      out = cap.text();
    }
    EXPECT_EQ(out, "a is not smaller than b\n");
    EXPECT_TRUE(same_values(got, c.want, 0.0));
    // no uniform was consumed
    const double next = kvtest::rnum("runif(1)");
    // This reseeds R, so the next uniform left by the call has to be read first. Equality means
    // the generator still stood at its start.
    EXPECT_EQ(next, kvtest::rnum("set.seed(" + std::to_string(seed) + "); runif(1)"));
    ++seed;
  }
}

TEST(TruncNormal, SizeErrorsComeBeforeAnyDraw) {
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* message;
  };
  // kMU is 2 x 3, so V22 fits neither as variance nor as bound. The last case passes a fitting
  // variance, which leaves the bound as the only mismatch.
  const arma::mat V23(2, 3, arma::fill::ones), V22(2, 2, arma::fill::ones);
  const std::vector<Case> cases = {
      {"rndnab_ V", [&] { rndnab_(kMU, V22, 0.0, 1.0); }, "element-wise division"},
      {"rndnna_ V", [&] { rndnna_(kMU, V22, 1.0); }, "element-wise division"},
      {"rndnna_ B", [&] { rndnna_(kMU, V23, V22); }, "subtraction"},
  };
  int seed = 120;
  for (const auto& c : cases) check_failure(c.name, c.call, c.message, "NULL", seed++);
}

TEST(TruncNormal, ScalarLogDensitiesMatchR) {
  struct Case {
    double x, mu, v, a, b;
  };
  // points inside and outside the intervals, infinite bounds
  const std::vector<Case> cases = {
      {0.3, 0.0, 1.0, -1.0, 1.0},   {2.5, 1.0, 4.0, 0.0, 2.0},     {-3.0, 0.5, 0.25, -1.0, 3.0},
      {1.0, -2.0, 9.0, -Inf, 0.5},  {0.7, 0.2, 2.0, 0.1, Inf},     {5.0, 0.0, 1.0, 4.0, 6.0},
  };
  for (const auto& c : cases) {
    // std::to_string keeps six decimals, enough for the values above. Infinities are spelled out
    // in R's syntax, and the sign is fixed by the argument: an infinite a is written as -Inf, an
    // infinite b as Inf.
    const std::string args = std::to_string(c.x) + ", " + std::to_string(c.mu) + ", " +
                             std::to_string(c.v) + ", " + (std::isinf(c.a) ? "-Inf" : std::to_string(c.a)) +
                             ", " + (std::isinf(c.b) ? "Inf" : std::to_string(c.b));
    SCOPED_TRACE(args);
    // f returns the log density for both bounds, the upper only and the lower only. It subtracts
    // the log of the interval's probability and never compares x with the bounds: x = 2.5 with
    // mean 1, variance 4 and interval 0 to 2 gives about -1.893 - log(0.383) = -0.933, not -Inf.
    reval("f <- function(x, mu, v, a, b) { s <- sqrt(v); d <- dnorm(x, mu, s, log = TRUE);"
          " c(d - log(pnorm((b - mu) / s) - pnorm((a - mu) / s)), d - log(pnorm((b - mu) / s)),"
          " d - log(1 - pnorm((a - mu) / s))) }");
    const arma::vec want = rvec("f(" + args + ")");
    EXPECT_TRUE(same_value(pdfnor1ab_(c.x, c.mu, c.v, c.a, c.b), want(0), 1e-12));
    EXPECT_TRUE(same_value(pdfnor1na_(c.x, c.mu, c.v, c.b), want(1), 1e-12));
    EXPECT_TRUE(same_value(pdfnor1an_(c.x, c.mu, c.v, c.a), want(2), 1e-12));
  }
  // an unbounded side adds nothing; an empty interval gives +Inf
  EXPECT_EQ(pdfnor1an_(0.4, 1.0, 2.0, -Inf), pdfnor1_(0.4, 1.0, 2.0));
  EXPECT_EQ(pdfnor1na_(0.4, 1.0, 2.0, Inf), pdfnor1_(0.4, 1.0, 2.0));
  // Equal bounds give probability 0, and subtracting log(0) = -Inf yields +Inf.
  EXPECT_EQ(pdfnor1ab_(0.4, 1.0, 2.0, 1.0, 1.0), Inf);
}

TEST(TruncNormal, VectorAndMatrixLogDensitiesMatchR) {
  define_in_r();
  // A lies 2 below B in each element, so no interval is empty.
  reval("X <- matrix(c(0.2, 2.5, -1, 0, 3, -4), 2, 3); A <- B - 2;"
        "S <- sqrt(V); Dn <- dnorm(X, MU, S, log = TRUE)");
  const arma::mat X = rmat("X"), A = rmat("A");
  const arma::mat wab = rmat("Dn - log(pnorm((B - MU) / S) - pnorm((A - MU) / S))");
  const arma::mat wna = rmat("Dn - log(pnorm((B - MU) / S))");
  const arma::mat wan = rmat("Dn - log(1 - pnorm((A - MU) / S))");
  EXPECT_TRUE(same_values(pdfnor1ab_(X, kMU, kV, A, kB), wab, 1e-12));
  EXPECT_TRUE(same_values(pdfnor1na_(X, kMU, kV, kB), wna, 1e-12));
  EXPECT_TRUE(same_values(pdfnor1an_(X, kMU, kV, A), wan, 1e-12));
  // Inputs and expected values are flattened in the same column order, so elements stay paired.
  // The explicit arma::vec selects the vector versions of the functions.
  const auto v = [](const arma::mat& m) { return arma::vec(arma::vectorise(m)); };
  EXPECT_TRUE(same_values(pdfnor1ab_(v(X), v(kMU), v(kV), v(A), v(kB)), v(wab), 1e-12));
  EXPECT_TRUE(same_values(pdfnor1na_(v(X), v(kMU), v(kV), v(kB)), v(wna), 1e-12));
  EXPECT_TRUE(same_values(pdfnor1an_(v(X), v(kMU), v(kV), v(A)), v(wan), 1e-12));

  // Only the size of the bound matters here, as the call must throw before its contents count.
  EXPECT_THROW_MSG(pdfnor1na_(X, kMU, kV, arma::mat(2, 2)), "subtraction");
  EXPECT_THROW_MSG(pdfnor1an_(v(X), v(kMU), v(kV), arma::vec(3)), "subtraction");
}
