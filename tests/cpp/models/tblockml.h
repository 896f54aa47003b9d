// A small data set for the Student-t models with smoothness blocks on built
// spline bases (one linear block, the intercept, and one spline block of a
// covariate), and an independent R computation of their log marginal
// likelihood.
#ifndef KV_TEST_TBLOCKML_H
#define KV_TEST_TBLOCKML_H

#include <string>

#include "modeltest.h"
#include "regression/qorreg.h"
#include "rtest.h"
#include "splines/additive.h"

namespace kvtblockml {

// y = 1 + sin(2 x) + scale t_5 errors at n points x in (-1.5, 1.5); the
// intercept is block 0, x a spline block with nk knots; b0 in the builder's
// compact form (intercept, then the means of the first two knot values).
struct SplineData {
  arma::vec y;
  arma::mat X0, Xs;
  arma::ivec nk{5}, useq{0};
  arma::vec b0{0.5, 0.3, -0.2};
  double s2mean = 0.2, s2sd = 0.3;
  arma::vec lamstmean{1.0, 2.0}, lamstsd{1.0, 2.0}, escale{1.0, 0.5};
  qorreg basis;  // the builder's design and prior for these settings
};

// Builds the data in R (y, x) and the basis with the module's builder; R
// receives the design X, the stacked prior mean b0, A0inv, the block sizes
// kf and the smoothness prior glam.
inline SplineData splinedata(int n, int seed, double scale, int nk = 5) {
  kvmt::define_r_helpers();
  kvtest::reval("set.seed(" + std::to_string(seed) + "); n <- " + std::to_string(n) +
                "; x <- sort(runif(n, -1.5, 1.5)); y <- 1 + sin(2 * x) + " + std::to_string(scale) +
                " * rt(n, 5)");
  SplineData d;
  d.y = kvtest::rvec("y");
  d.X0 = arma::ones(d.y.n_elem, 1);
  d.Xs = kvtest::rmat("cbind(x)");
  d.nk = {nk};
  d.basis = makebasisdatOU_(d.X0, d.Xs, d.nk, d.useq, d.b0);
  kvmt::setr("X", d.basis.Bx);
  kvmt::setr("b0", d.basis.beta0);
  kvmt::setr("A0inv", d.basis.A0inv);
  kvmt::setr("kf", arma::conv_to<arma::vec>::from(d.basis.kf));
  kvmt::setr("lamstmean", d.lamstmean);
  kvmt::setr("lamstsd", d.lamstsd);
  kvmt::setr("escale", d.escale);
  kvtest::reval(
      "b0 <- drop(b0); kf <- drop(kf); lamstmean <- drop(lamstmean); lamstsd <- drop(lamstsd);"
      "escale <- drop(escale); glam <- list(nu = 2 * lamstmean^2 / lamstsd^2,"
      "  delta = 2 * lamstmean / lamstsd^2); ig <- igprior(" +
      std::to_string(d.s2mean) + ", " + std::to_string(d.s2sd) + ")");
  return d;
}

// kvm_tblockml(nu, lpsi, N): log p(y) of y_i ~ t_nu(x_i' beta, exp(psi)) with
// the block priors beta_j | lamst_j ~ N(b0_j, (lamst_j / escale_j A_j)^-1),
// lamst_j ~ Gamma(glam$nu_j / 2, rate glam$delta_j / 2), and log prior density
// lpsi(psi) of psi = log s2. The smoothness precisions are integrated out in
// closed form (each block's coefficients then have a multivariate-t prior);
// (beta, psi) by importance sampling with N draws from a multivariate t (5
// degrees of freedom) fitted at the posterior mode. Returns the estimate v and
// its standard error se.
inline void define_reference() {
  kvtest::reval(R"(
kvm_tblockml <- function(nu, lpsi, N = 1e5) {
  k <- ncol(X); n <- length(y); stopifnot(sum(kf) == k)
  lpbeta <- function(B) {
    out <- 0; off <- 0
    for (j in seq_along(kf)) {
      i <- off + seq_len(kf[j]); A <- A0inv[i, i, drop = FALSE]; D <- B[i, , drop = FALSE] - b0[i]
      Q <- colSums(D * (A %*% D)); a <- glam$nu[j] / 2; b <- glam$delta[j] / 2; q <- kf[j]
      out <- out - q / 2 * log(2 * pi) + as.numeric(determinant(A)$modulus) / 2 -
        q / 2 * log(escale[j]) + a * log(b) - lgamma(a) + lgamma(a + q / 2) -
        (a + q / 2) * log(b + Q / (2 * escale[j]))
      off <- off + kf[j]
    }
    out
  }
  lpost <- function(th) {
    B <- th[1:k, , drop = FALSE]; p <- th[k + 1, ]
    R <- (y - X %*% B) / rep(exp(p / 2), each = n)
    colSums(dt(R, nu, log = TRUE)) - n * p / 2 + lpbeta(B) + lpsi(p)
  }
  b <- qr.solve(X, y)
  opt <- optim(c(b, log(mean((y - X %*% b)^2))), function(t) -lpost(matrix(t)),
               method = "BFGS", control = list(maxit = 1000, reltol = 1e-12), hessian = TRUE)
  L <- t(chol(solve(opt$hessian))); d <- k + 1; df <- 5
  set.seed(99)
  Z <- matrix(rnorm(d * N), d); w <- sqrt(rchisq(N, df) / df)
  th <- opt$par + (L %*% Z) / rep(w, each = d)
  U <- Z / rep(w, each = d)
  lq <- lgamma((df + d) / 2) - lgamma(df / 2) - d / 2 * log(df * pi) - sum(log(diag(L))) -
    (df + d) / 2 * log(1 + colSums(U^2) / df)
  lw <- lpost(th) - lq; mx <- max(lw); v <- exp(lw - mx)
  list(v = mx + log(mean(v)), se = sd(v) / (mean(v) * sqrt(N)))
}
)");
}

}  // namespace kvtblockml

#endif
