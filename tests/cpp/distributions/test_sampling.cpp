/*
 * Compares the integer sampling and permutation routines with the same algorithms written in R. In
 * the first test a case pairs a C++ call with an R expression that uses the same uniforms, and
 * both are run from a common seed. The second test looks at properties that hold whatever the
 * seed: no repeats, whole rows moved, every position reachable. The last one pins the error
 * message of a refused or failing call together with the uniforms it has used by then.
 */
#include "rtest.h"
#include "distributions/sampling.h"
#include "stream_check.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

using kvstream::StreamCase;
using kvstream::as_mat;
using kvstream::check_failure;
using kvstream::check_stream;

namespace {

// Integer vectors need an element type conversion to become arma::mat, the common return type of
// the cases; results that are already double are wrapped directly.
arma::mat M(const arma::uvec& v) { return arma::conv_to<arma::mat>::from(v); }
arma::mat M(const arma::ivec& v) { return arma::conv_to<arma::mat>::from(v); }

// The same algorithms written in R, drawing the same uniforms.
const char* kRDefs =
    "wr <- function(x, m) { pool <- x; out <- numeric(0);"
    "  for (i in seq_len(m)) { j <- ceiling(runif(1) * length(pool));"
    "    out <- c(out, pool[j]); pool <- pool[-j] }; out };"
    "per <- function(x) { n <- length(x); if (n >= 2) for (i in n:2) {"
    "    j <- ceiling(runif(1) * i); t <- x[j]; x[j] <- x[i]; x[i] <- t }; x };"
    "perm <- function(X) { Y <- cbind(seq_len(nrow(X)), X); n <- nrow(Y);"
    "  for (i in rev(seq_len(n))) { j <- ceiling(runif(1) * i);"
    "    t <- Y[j, ]; Y[j, ] <- Y[i, ]; Y[i, ] <- t }; Y }";

}  // namespace

TEST(Sampling, DrawsFollowRSeed) {
  // The helpers wr, per and perm must exist in R's global environment before a case expression
  // that calls them is evaluated.
  kvtest::reval(kRDefs);
  const arma::vec x5 = {10.5, -2, 7, 3.25, 0};
  const arma::uvec u6 = {4, 8, 15, 16, 23, 42};
  const arma::ivec i4 = {-3, 0, 9, -1};
  const arma::mat X = {{1.5, -1}, {2.5, -2}, {3.5, -3}, {4.5, -4}};
  // An expression such as {runif(1); 1} spells out a draw that does not affect the value. The two
  // shuffles differ at the end: per stops at i = 2, so a vector of length 1 uses no uniform, while
  // perm goes down to i = 1 and spends one even on a single row. perm also puts the original row
  // numbers in front, which is why a 0 x 2 matrix comes back as 0 x 3.
  const std::vector<StreamCase> cases = {
      {"rndint_(7)", [] { return as_mat(rndint_(7)); }, "ceiling(runif(1) * 7)"},
      {"rndint_(1) still draws", [] { return as_mat(rndint_(1)); }, "{runif(1); 1}"},
      {"rndint_(0) draws and gives 0", [] { return as_mat(rndint_(0)); }, "{runif(1); 0}"},
      {"rndint_(6, 9)", [] { return arma::mat(rndint_(6, 9)); }, "ceiling(runif(9) * 6)"},
      {"rndint_(0, 3)", [] { return arma::mat(rndint_(0, 3)); }, "{runif(3); c(0, 0, 0)}"},
      {"rndint_(5, 0)", [] { return arma::mat(rndint_(5, 0)); }, "numeric(0)"},
      {"rndint1_ with replacement", [&] { return arma::mat(rndint1_(x5, 12)); },
       "c(10.5, -2, 7, 3.25, 0)[ceiling(runif(12) * 5)]"},
      {"rndint1_ m = 0", [&] { return arma::mat(rndint1_(x5, 0)); }, "numeric(0)"},
      {"rndintwr_ uvec", [&] { return M(rndintwr_(u6, 4)); }, "wr(c(4, 8, 15, 16, 23, 42), 4)"},
      {"rndintwr_ uvec whole", [&] { return M(rndintwr_(u6, 6)); }, "wr(c(4, 8, 15, 16, 23, 42), 6)"},
      {"rndintwr_ ivec", [&] { return M(rndintwr_(i4, 3)); }, "wr(c(-3, 0, 9, -1), 3)"},
      {"rndintwr_ m = 0", [&] { return M(rndintwr_(i4, 0)); }, "numeric(0)"},
      {"rndper_ uvec", [&] { return M(rndper_(u6)); }, "per(c(4, 8, 15, 16, 23, 42))"},
      {"rndper_ uvec of 2", [] { return M(rndper_(arma::uvec{5, 6})); }, "per(c(5, 6))"},
      {"rndper_ uvec of 1", [] { return M(rndper_(arma::uvec{5})); }, "5"},
      {"rndper_ empty uvec", [] { return M(rndper_(arma::uvec())); }, "numeric(0)"},
      {"rndper_ mat", [&] { return rndper_(X); }, "perm(matrix(c(1.5, 2.5, 3.5, 4.5, -1, -2, -3, -4), 4, 2))"},
      {"rndper_ mat of 1 row", [] { return rndper_(arma::mat{{7, 8}}); }, "perm(matrix(c(7, 8), 1, 2))"},
      {"rndper_ mat without rows", [] { return rndper_(arma::mat(0, 2)); }, "matrix(0, 0, 3)"},
  };
  // The first case runs with seeds 300, 400 and 500, the next with 301, 401 and 501. With fewer
  // than 100 cases no seed is used twice.
  int seed = 300;
  for (const auto& c : cases) {
    // several seeds each: different positions get drawn
    for (int s = 0; s < 3; ++s) check_stream(c, seed + 100 * s);
    ++seed;
  }
}

TEST(Sampling, SamplesAndPermutationsReachEveryPosition) {
  // Over many seeds the first and the last element are drawn, and results
  // are samples without repetition / permutations.
  const arma::uvec u = {11, 12, 13, 14};
  // The values are distinct, so comparing values is enough to detect a position drawn twice.
  const arma::ivec iv = {-5, 6, 7};
  std::set<arma::uword> first_u;
  std::set<int> first_i;
  for (int seed = 1; seed <= 60; ++seed) {
    kvtest::reval("set.seed(" + std::to_string(seed) + ")");
    const arma::uvec a = rndintwr_(u, 4);
    // Drawing all four elements must give a permutation, and u is in ascending order, so the
    // sorted draw can be compared with it directly.
    EXPECT_TRUE(arma::all(arma::sort(a) == u));
    first_u.insert(a(0));
    const arma::ivec b = rndintwr_(iv, 2);
    EXPECT_NE(b(0), b(1));
    first_i.insert(b(0));
    // The braces make a 1 x 3 row, and t() turns it into three rows of one column. Each value
    // equals its row number, so the row numbers in column 0 must still match column 1 after the
    // shuffle.
    const arma::mat P = rndper_(arma::mat({1.0, 2.0, 3.0}).t());
    EXPECT_TRUE(arma::all(arma::sort(P.col(0)) == arma::vec{1, 2, 3}));
    EXPECT_TRUE(arma::all(P.col(0) == P.col(1)));  // rows move whole
  }
  // Each of the four values came first at least once. The seeds are fixed, so the outcome is the
  // same on each run.
  EXPECT_EQ(first_u.size(), 4u);
  EXPECT_EQ(first_i.size(), 3u);
}

TEST(Sampling, Failures) {
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* message;
    // R code for the uniforms used up before the throw; NULL stands for none.
    const char* consumed;
  };
  // With three elements and m = 5, three draws empty the pool and the fourth spends its uniform
  // before the index fails, hence runif(4) and not runif(5). rndint1_ instead draws all m
  // positions before it indexes x, so an empty x still costs runif(3).
  const std::vector<Case> cases = {
      // the pool runs dry at step n: rndint_(0) gives 0, position -1
      {"rndintwr_ uvec m > n", [] { rndintwr_(arma::uvec{1, 2, 3}, 5); },
       "Col::row(): indices out of bounds or incorrectly used", "runif(4)"},
      {"rndintwr_ ivec m > n", [] { rndintwr_(arma::ivec{4}, 2); },
       "Col::row(): indices out of bounds or incorrectly used", "runif(2)"},
      {"rndint1_ empty x", [] { rndint1_(arma::vec(), 3); }, "Mat::operator(): index out of bounds",
       "runif(3)"},
      // negative counts are refused before anything is drawn
      {"rndint_(-2)", [] { rndint_(-2); }, "rndint_: size must not be negative", "NULL"},
      {"rndint_(-2, 3)", [] { rndint_(-2, 3); }, "rndint_: size must not be negative", "NULL"},
      {"rndint_(3, -1)", [] { rndint_(3, -1); }, "rndint_: size must not be negative", "NULL"},
      {"rndint1_ m < 0", [] { rndint1_(arma::vec{1, 2}, -1); }, "rndint1_: size must not be negative",
       "NULL"},
      {"rndintwr_ uvec m < 0", [] { rndintwr_(arma::uvec{1, 2}, -1); },
       "rndintwr_: size must not be negative", "NULL"},
      {"rndintwr_ ivec m < 0", [] { rndintwr_(arma::ivec{1, 2}, -3); },
       "rndintwr_: size must not be negative", "NULL"},
  };
  int seed = 700;
  for (const auto& c : cases) check_failure(c.name, c.call, c.message, c.consumed, seed++);
}
