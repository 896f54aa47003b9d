// An independent R implementation of the Student-t sampler with smoothness
// blocks on the block data of blockdata.h, drawing from R's generator in the
// module's order, with every piece of its marginal likelihood.
#ifndef KV_TEST_TBLOCKREF_H
#define KV_TEST_TBLOCKREF_H

#include "rtest.h"
#include "blockdata.h"
#include "tmodels_ref.h"

namespace kvtblock {

// kvm_tblock(seed, n0, m, nu, conj): conj selects the start from one conjugate
// draw (prior of beta scaled by s2, no weights) instead of least squares. The
// lamst draws use v = 1. The list holds the draws, the pieces, the weights rows
// W (lamst, s2, beta) and one uniform drawn after the call.
inline void define_reference() {
  kvtmodels::define_reference();
  kvtest::reval(R"(
kvm_tblock <- function(seed, n0, m, nu, conj) {
  set.seed(seed); k <- ncol(X); lam <- lamstmean / escale
  prec <- function(l) { P <- bscale(A0inv, l); list(b0 = b0, B0inv = P, c = drop(P %*% b0), nu0 = nu0, delta0 = delta0) }
  if (conj) {
    P <- bscale(A0inv, lam); B1inv <- crossprod(X) + P; B1 <- solve(B1inv)
    b1 <- B1 %*% (P %*% b0 + crossprod(X, y))
    d1 <- drop(sum(y^2) + delta0 + t(b0) %*% P %*% b0 - t(b1) %*% B1inv %*% b1)
    s2 <- (d1 / 2) / rgamma(1, (n + nu0) / 2)
    st <- list(beta = drop(b1 + sqrt(s2) * t(chol(B1)) %*% rnorm(k)), s2 = s2)
  } else st <- kvm_start(y, X)
  N <- n0 + m; B <- matrix(0, k, N); S <- numeric(N); L <- LS <- matrix(0, 2, N)
  for (g in 1:N) {
    st <- kvm_sweep(st, y, X, nu, prec(lam))
    ls <- numeric(2); for (j in 1:2) ls[j] <- lamstdraw(st$beta, j, 1, escale)
    lam <- ls / escale[1:2]
    B[, g] <- st$beta; S[g] <- st$s2; L[, g] <- lam; LS[, g] <- ls
  }
  keep <- n0 + seq_len(m); B <- B[, keep]; S <- S[keep]
  lm <- rowMeans(L[, keep]); lss <- rowMeans(LS[, keep])
  r <- kvm_tmarg(st, y, X, nu, prec(lm), rowMeans(B), mean(S), m)
  h <- 0
  for (j in 1:2) { i <- blkidx(j); z <- Fl[[j]] %*% (B[i, , drop = FALSE] - b0[i])
    h <- h + lgd(lss[j], (glam$nu[j] + kfr[j]) / 2, (glam$delta[j] + colSums(z^2) / escale[j]) / 2) }
  al <- lavg(h)
  r$pdflamst <- al$v; r$W <- rbind(al$w, r$W)
  r$priorlamst <- lgd(lss, glam$nu[1:2] / 2, glam$delta[1:2] / 2)
  r$logmarg <- r$loglik + r$priorbeta + sum(r$priorlamst) + r$priortau2 - r$pdflamst - r$pdftau2 - r$pdfbeta
  c(r, list(betam = B, tau2m = S, s2m = S * nu / (nu - 2), lamm = L[, keep], lammean = lm,
            B0inv = prec(lm)$B0inv, after = runif(1)))
}
)");
}

}  // namespace kvtblock

#endif
