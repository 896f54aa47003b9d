#include "rtest.h"
#include "distributions/mvrandom.h"
#include "distributions/random.h"
#include "stream_check.h"

#include <cmath>
#include <string>
#include <vector>

using kvstream::StreamCase;
using kvstream::check_failure;
using kvstream::check_stream;
using kvtest::reval;
using kvtest::rmat;
using kvtest::rvec;

namespace {

const arma::vec kMu = {1.0, -2.0, 0.5};
const arma::mat kSig = {{4.0, 1.2, 0.5}, {1.2, 2.0, 0.3}, {0.5, 0.3, 1.0}};
const arma::mat kP = {{2.0, -0.4, 0.1}, {-0.4, 1.5, 0.6}, {0.1, 0.6, 3.0}};
const arma::mat kS2 = {{2.0, 0.7}, {0.7, 1.0}};

// The same matrices in R, and the Bartlett factor T from R's draws in the
// module's order: row i takes i normals, then one chi-square(nu - i).
void define_in_r() {
  reval("mu <- c(1, -2, 0.5); Sig <- matrix(c(4, 1.2, 0.5, 1.2, 2, 0.3, 0.5, 0.3, 1), 3);"
        "P <- matrix(c(2, -0.4, 0.1, -0.4, 1.5, 0.6, 0.1, 0.6, 3), 3);"
        "S2 <- matrix(c(2, 0.7, 0.7, 1), 2)");
  reval("bartlett <- function(nu, k) { T <- matrix(0, k, k);"
        "  for (i in seq_len(k)) { for (j in seq_len(i - 1)) T[i, j] <- rnorm(1);"
        "    T[i, i] <- sqrt(rchisq(1, nu - (i - 1))) }; T }");
}

}  // namespace

TEST(MvRandom, DrawsEqualTheirFormulasFromRsStream) {
  define_in_r();
  const std::vector<StreamCase> cases = {
      {"rndmvn_: mu + U'z", [] { return arma::mat(rndmvn_(kMu, kSig)); },
       "{z <- rnorm(3); mu + t(chol(Sig)) %*% z}"},
      {"rndmvt_: normals, then the chi-square",
       [] { return arma::mat(rndmvt_(5.0, kMu, kSig)); },
       "{z <- rnorm(3); c <- rchisq(1, 5); mu + (t(chol(Sig)) %*% z) / sqrt(c / 5)}"},
      {"rndmvn1_: mu + x, U x = z, U'U = P", [] { return arma::mat(rndmvn1_(kMu, kP)); },
       "{z <- rnorm(3); mu + backsolve(chol(P), z)}"},
      {"rndmvt1_", [] { return arma::mat(rndmvt1_(3.5, kMu, kP)); },
       "{z <- rnorm(3); c <- rchisq(1, 3.5); mu + backsolve(chol(P), z) / sqrt(c / 3.5)}"},
      {"rndw_ k = 2: chi-square(nu), normal, chi-square(nu - 1)",
       [] { return rndw_(7.0, kS2); },
       "{x1 <- rchisq(1, 7); n1 <- rnorm(1); x2 <- rchisq(1, 6);"
       " T <- matrix(c(sqrt(x1), n1, 0, sqrt(x2)), 2); U <- chol(S2); t(U) %*% T %*% t(T) %*% U}"},
      {"rndw_ k = 3", [] { return rndw_(6.5, kSig); },
       "{x1 <- rchisq(1, 6.5); n1 <- rnorm(1); x2 <- rchisq(1, 5.5); n2 <- rnorm(2);"
       " x3 <- rchisq(1, 4.5); T <- matrix(c(sqrt(x1), n1, n2[1], 0, sqrt(x2), n2[2], 0, 0, sqrt(x3)), 3);"
       " U <- chol(Sig); t(U) %*% T %*% t(T) %*% U}"},
      {"rndiw_: inverse of a Wishart(nu, inverse of S)", [] { return rndiw_(9.0, kSig); },
       "{T <- bartlett(9, 3); U <- chol(solve(Sig)); solve(t(U) %*% T %*% t(T) %*% U)}"},
      {"rndiric_", [] { return arma::mat(rndiric_(arma::vec{0.5, 3.0, 1.5, 2.0})); },
       "{g <- rgamma(4, c(0.5, 3, 1.5, 2)); g / sum(g)}"},
      {"rndiric_ with a zero parameter draws two gammas",
       [] { return arma::mat(rndiric_(arma::vec{1.0, 0.0, 2.0})); },
       "{g <- c(rgamma(1, 1), 0, rgamma(1, 2)); g / sum(g)}"},
      {"rndiric_ with a negative parameter", [] { return arma::mat(rndiric_(arma::vec{1.0, -1.0, 2.0})); },
       "{rgamma(1, 1); rgamma(1, 2); rep(NaN, 3)}"},
      {"rndiric_ all zero", [] { return arma::mat(rndiric_(arma::vec{0.0, 0.0})); }, "c(NaN, NaN)"},
      // k = 0: empty results, nothing drawn
      {"rndmvn_ k = 0", [] { return arma::mat(rndmvn_(arma::vec(), arma::mat())); }, "numeric(0)"},
      {"rndmvn1_ k = 0", [] { return arma::mat(rndmvn1_(arma::vec(), arma::mat())); }, "numeric(0)"},
      {"rndw_ k = 0", [] { return rndw_(3.0, arma::mat()); }, "matrix(0, 0, 0)"},
      {"rndiw_ k = 0", [] { return rndiw_(3.0, arma::mat()); }, "matrix(0, 0, 0)"},
      {"rndiric_ k = 0", [] { return arma::mat(rndiric_(arma::vec())); }, "numeric(0)"},
  };
  int seed = 700;
  for (const auto& c : cases) check_stream(c, seed++, 1e-10);

  // the zero parameter gives an exact zero
  reval("set.seed(1)");
  EXPECT_EQ(rndiric_(arma::vec{1.0, 0.0, 2.0})(1), 0.0);
}

TEST(MvRandom, CovarianceAndPrecisionFormsAgreeInOneDimension) {
  // Same normal, z: mu + 2 z against mu + z / sqrt(0.25).
  reval("set.seed(41)");
  const arma::vec a = rndmvn_(arma::vec{3.0}, arma::mat(1, 1, arma::fill::value(4.0)));
  reval("set.seed(41)");
  const arma::vec b = rndmvn1_(arma::vec{3.0}, arma::mat(1, 1, arma::fill::value(0.25)));
  EXPECT_NEAR(a(0), b(0), 1e-14);
  reval("set.seed(42)");
  const arma::vec c = rndmvt_(4.0, arma::vec{3.0}, arma::mat(1, 1, arma::fill::value(4.0)));
  reval("set.seed(42)");
  const arma::vec d = rndmvt1_(4.0, arma::vec{3.0}, arma::mat(1, 1, arma::fill::value(0.25)));
  EXPECT_NEAR(c(0), d(0), 1e-14);
}

TEST(MvRandom, MomentsMatchTheDistributions) {
  // Monte Carlo means over G draws against closed forms; the tolerance is five
  // Monte Carlo standard errors (the seed is fixed).
  const int G = 4000;
  reval("set.seed(2025)");

  // Precision form: the covariance of the draws is the inverse of P (the
  // moments are taken in R).
  define_in_r();
  arma::mat X(3, G);
  for (int g = 0; g < G; ++g) X.col(g) = rndmvn1_(kMu, kP);
  Rcpp::Environment::global_env().assign("X", Rcpp::NumericMatrix(3, G, X.begin()));
  const double zmax = kvtest::rnum(
      "{G <- ncol(X); V <- solve(P); zm <- (rowMeans(X) - mu) / sqrt(diag(V) / G);"
      " zc <- (cov(t(X)) - V) / sqrt((V^2 + outer(diag(V), diag(V))) / G); max(abs(c(zm, zc)))}");
  EXPECT_LT(zmax, 5.0);

  // Wishart(nu, S): mean nu S, Var(W_ij) = nu (S_ij^2 + S_ii S_jj).
  const double nu = 6.5;
  arma::mat sum(3, 3, arma::fill::zeros);
  for (int g = 0; g < G; ++g) sum += rndw_(nu, kSig);
  const arma::mat mw = sum / G;
  for (arma::uword i = 0; i < 3; ++i)
    for (arma::uword j = 0; j < 3; ++j) {
      const double se = std::sqrt(nu * (kSig(i, j) * kSig(i, j) + kSig(i, i) * kSig(j, j)) / G);
      EXPECT_NEAR(mw(i, j), nu * kSig(i, j), 5.0 * se) << "Wishart mean " << i << "," << j;
    }

  // Inverse Wishart(nu, S) in k = 2: mean S / (nu - k - 1). Its variance for
  // element (i, i) is 2 S_ii^2 / ((nu - k - 1)^2 (nu - k - 3)).
  const double nuiw = 12.0;
  sum.zeros(2, 2);
  for (int g = 0; g < G; ++g) sum += rndiw_(nuiw, kS2);
  const arma::mat miw = sum / G;
  for (arma::uword i = 0; i < 2; ++i) {
    const double d = nuiw - 3.0;
    const double se = std::sqrt(2.0 * kS2(i, i) * kS2(i, i) / (d * d * (nuiw - 5.0)) / G);
    EXPECT_NEAR(miw(i, i), kS2(i, i) / d, 5.0 * se) << "inverse Wishart mean " << i;
  }
  EXPECT_NEAR(miw(0, 1), miw(1, 0), 1e-12);

  // Dirichlet: mean alpha / sum(alpha), every draw sums to 1.
  const arma::vec alpha = {0.5, 3.0, 1.5};
  arma::vec ds(3, arma::fill::zeros);
  for (int g = 0; g < G; ++g) {
    const arma::vec p = rndiric_(alpha);
    ASSERT_NEAR(arma::accu(p), 1.0, 1e-12);
    ds += p;
  }
  const double a0 = arma::accu(alpha);
  for (arma::uword i = 0; i < 3; ++i) {
    const double mi = alpha(i) / a0;
    EXPECT_NEAR(ds(i) / G, mi, 5.0 * std::sqrt(mi * (1.0 - mi) / (a0 + 1.0) / G));
  }
}

TEST(MvRandom, FailuresAndWhatTheyConsume) {
  const arma::mat notpd = {{1.0, 2.0}, {2.0, 1.0}};
  const arma::mat rect(2, 3, arma::fill::ones);
  const arma::mat singular = {{1.0, 1.0}, {1.0, 1.0}};
  const arma::vec mu2 = {0.0, 0.0};
  struct Case {
    std::string name;
    std::function<void()> call;
    std::string message;
    std::string consumed;  // R code drawing what the call consumed before failing
  };
  const std::vector<Case> cases = {
      // factorisation first: nothing drawn
      {"rndmvn_ non-square", [&] { rndmvn_(mu2, rect); }, "chol(): given matrix must be square sized", "NULL"},
      {"rndmvn_ not positive definite", [&] { rndmvn_(mu2, notpd); }, "chol(): decomposition failed", "NULL"},
      {"rndmvt_ not positive definite", [&] { rndmvt_(3.0, mu2, notpd); }, "chol(): decomposition failed", "NULL"},
      {"rndmvn1_ not positive definite", [&] { rndmvn1_(mu2, notpd); }, "chol(): decomposition failed", "NULL"},
      {"rndmvt1_ non-square", [&] { rndmvt1_(3.0, mu2, rect); }, "chol(): given matrix must be square sized", "NULL"},
      // sizes that do not fit: after the normals
      {"rndmvn_ mu longer than Sigma", [&] { rndmvn_(kMu, kS2); },
       "matrix multiplication: incompatible matrix dimensions: 2x2 and 3x1", "rnorm(3)"},
      {"rndmvt_ mu shorter than Sigma", [&] { rndmvt_(3.0, mu2, kSig); },
       "matrix multiplication: incompatible matrix dimensions: 3x3 and 2x1", "rnorm(2)"},
      {"rndmvn1_ mu longer than P", [&] { rndmvn1_(kMu, kS2); },
       "solve(): number of rows in given matrices must be the same", "rnorm(3)"},
      // the Wishart factorises after its draws
      {"rndw_ non-square", [&] { rndw_(5.0, rect); }, "chol(): given matrix must be square sized",
       "{rchisq(1, 5); rnorm(1); rchisq(1, 4)}"},
      {"rndw_ not positive definite", [&] { rndw_(5.0, notpd); }, "chol(): decomposition failed",
       "{rchisq(1, 5); rnorm(1); rchisq(1, 4)}"},
      // inverse Wishart: S inverted before any draw, the Wishart draw after
      // (an indefinite S has an indefinite inverse, which the Wishart draw
      // fails to factorise once its draws are made)
      {"rndiw_ singular S", [&] { rndiw_(5.0, singular); }, "inv(): matrix is singular", "NULL"},
      {"rndiw_ non-square S", [&] { rndiw_(5.0, rect); }, "inv(): given matrix must be square sized", "NULL"},
      {"rndiw_ S not positive definite", [&] { rndiw_(5.0, notpd); }, "chol(): decomposition failed",
       "{rchisq(1, 5); rnorm(1); rchisq(1, 4)}"},
  };
  int seed = 800;
  for (const auto& c : cases) check_failure(c.name, c.call, c.message, c.consumed, seed++);
}

TEST(MvRandom, WishartWithTooFewDegreesOfFreedom) {
  // nu = 1, k = 3: chi-square(0) is 0 without a draw and chi-square(-1) is NaN
  // without a draw; the NaN diagonal entry reaches the last row and column.
  reval("set.seed(900)");
  const arma::mat W = rndw_(1.0, kSig);
  const arma::vec after = rvec("runif(2)");
  kvstream::expect_values(after, rvec("set.seed(900); rchisq(1, 1); rnorm(1); rnorm(2); runif(2)"),
                          "stream", 0.0);
  EXPECT_TRUE(std::isnan(W(2, 2)));

  // nu = 1, k = 2: U'T T'U with the second column of T zero (chi-square(0)
  // is 0 without a draw), of rank one. Its inverse in rndiw_ is that of a
  // matrix singular in exact arithmetic only, refused or not as the rounding
  // of the products and of the LAPACK at hand falls.
  reval("set.seed(901)");
  const arma::mat W2 = rndw_(1.0, kS2);
  const arma::vec after2 = rvec("runif(2)");
  kvstream::expect_values(after2, rvec("set.seed(901); rchisq(1, 1); rnorm(1); runif(2)"),
                          "stream, k = 2", 0.0);
  const arma::vec sv = arma::svd(W2);
  EXPECT_GT(sv(0), 0.0);
  EXPECT_LE(sv(1), 1e-12 * sv(0));
}
