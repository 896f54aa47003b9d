#include "kolvantex_config.h"

#include <stdexcept>
#include <string>

#include "rdd/data/builders.h"
#include "rdd/data/frame.h"
#include "rdd/data/sorter.h"
#include "splines/additive.h"
#include "splines/blockprior.h"
#include "splines/threshold.h"
#include "toolkit/matrix.h"

namespace kvrdd {

qortyperddnewdat typedata0(const arma::vec& y, const arma::ivec& x, const arma::vec& z, double tau,
                           const arma::mat& W, int flag, const arma::ivec& mz,
                           const arma::ivec& mztau, const arma::imat& K, const arma::vec& p,
                           const arma::vec& mu, const arma::vec& mun, const arma::vec& mua,
                           const kvsplines::zdesign* given) {
  const qortyperddnewdat S = sorttyperdall0_(y, x, z, tau, W);
  const int n00 = S.Nf(0, 0), n11 = S.Nf(1, 1);
  qortyperddnewdat R = kvrdd::startrecord(S, 3, 2);

  // Complier pieces with the one-sided blocks' O-U priors as they come.
  kvsplines::zdesign own;
  const kvsplines::zdesign& d = placements(given, own, S, tau, mz, mztau, K, p, flag, false);
  complierpieces(R, S, d, mu, false);

  // Covariate block of the complier: all columns of W on the complier rows;
  // the plain cross-product stands in the covariance slot, its inverse in the
  // precision slot.
  const arma::mat Wc = arma::join_cols(S.Wlf(0, 0), S.Wlf(1, 1));
  const arma::vec bw = mu.rows(4, mu.n_elem - 1);
  R.Bw = Wc;
  R.Bwf = kvrdd::compliercells(R.Bw, n00, n11);
  const arma::mat Cw = Wc.t() * Wc;
  const arma::mat Pw = arma::inv(Cw);
  R.Bzw = arma::join_rows(R.Bz, R.Bw);
  R.Bzwf = kvrdd::compliercells(R.Bzw, n00, n11);
  R.beta0rc = arma::join_cols(R.beta0rc, bw);
  R.A0c = blockdiag_(R.A0c, Cw);
  R.A0invc = blockdiag_(R.A0invc, Pw);
  // One prior mean per column of the complier design: a longer or shorter
  // vector would misalign the covariate coefficients with their means.
  const arma::uword q = Wc.n_cols;
  if (mu.n_elem != 4 + q)
    throw std::invalid_argument("maketyperdddat0_: the complier prior mean has " +
                                std::to_string(mu.n_elem) + " entries; it needs 4 + " +
                                std::to_string(q) + ", one per covariate column after the four " +
                                "spline means");
  R.kwf = arma::ivec{static_cast<int>(q)};
  kvrdd::setblock(R, 2, Wc, bw, Cw, Pw, arma::chol(Pw));

  // Never-takers and always-takers: intercept and covariates as one linear
  // block and, with flag, the spline in z across the threshold, O-U prior.
  const arma::ivec unused{0};
  kvrdd::typedesigns(R, [&](const kvrdd::typecells& t) {
    const arma::vec& mean = t.never ? mun : mua;
    const arma::mat X0 =
        arma::join_rows(arma::ones<arma::mat>(S.Nf(t.a) + S.Nf(t.b), 1), t.stacked(S.Wlf));
    if (flag == 0) return kvrdd::linearonly(X0, mean);
    const arma::vec zt = t.stacked(S.zsf);
    return kvsplines::designacross(X0, S.zsf(t.a), S.zsf(t.b), tau, zt,
                                   d.knotsof(t.spline()), unused, unused, mean, false);
  });
  return R;
}

qortyperddnewdat typedata(const arma::vec& y, const arma::ivec& x, const arma::vec& z, double tau,
                          const arma::mat& W, int flag, const arma::ivec& mz,
                          const arma::ivec& mztau, const arma::imat& K, const arma::imat& KW,
                          const arma::vec& p, const arma::vec& mu, const arma::vec& mun,
                          const arma::vec& mua, const kvsplines::zdesign* given) {
  const qortyperddnewdat S = sorttyperdall_(y, x, z, tau, W);
  const arma::uword c = W.n_cols;
  qortyperddnewdat R = kvrdd::startrecord(S, c + 2, c + 2);

  // Complier pieces with the one-sided blocks' O-U priors as they come.
  kvsplines::zdesign own;
  const kvsplines::zdesign& d = placements(given, own, S, tau, mz, mztau, K, p, flag, false);
  complierpieces(R, S, d, mu, false);

  // Complier covariates: one additive O-U block per column of W, grid knots.
  const arma::mat Wc = arma::join_cols(S.Wsf(0, 0), S.Wsf(1, 1));
  const arma::ivec KWc = KW.col(0);
  const arma::vec muw = mu.rows(4, mu.n_elem - 1);
  kvrdd::compliercovariates(R, kvsplines::named("the complier covariate design", [&] {
    return makebasisdatOU_(Wc, KWc, arma::ivec(c, arma::fill::zeros), muw);
  }));

  // Never-takers and always-takers: intercept, the spline in z across the
  // threshold (with flag) and the covariate blocks, O-U prior.
  kvrdd::typedesigns(R, [&](const kvrdd::typecells& t) {
    const arma::vec& mean = t.never ? mun : mua;
    const arma::mat Wt = t.stacked(S.Wsf);
    const arma::mat X0 = arma::ones<arma::mat>(Wt.n_rows, 1);
    if (flag == 0) {
      const arma::ivec KWt = KW.col(t.never ? 1 : 2);
      return makebasisdatOU_(X0, Wt, KWt, arma::ivec(c, arma::fill::zeros), mean);
    }
    const arma::vec zt = t.stacked(S.zsf);
    const arma::ivec KWt = KW.col(t.never ? 1 : 2);
    return kvsplines::designacross(X0, S.zsf(t.a), S.zsf(t.b), tau, arma::join_rows(zt, Wt),
                                   d.knotsof(t.spline()), KWt,
                                   arma::ivec(c + 1, arma::fill::zeros), mean, false);
  });
  return R;
}

qortyperddnewdat typedata(const arma::vec& y, const arma::ivec& x, const arma::vec& z, double tau,
                          const arma::mat& W1, const arma::mat& W2, int flag,
                          const arma::ivec& mz, const arma::ivec& mztau, const arma::imat& K,
                          const arma::imat& KW, const arma::vec& p, const arma::vec& mu,
                          const arma::vec& mun, const arma::vec& mua,
                          const kvsplines::zdesign* given) {
  const qortyperddnewdat S = sorttyperdall_(y, x, z, tau, W1, W2);
  const arma::uword q = W2.n_cols;
  qortyperddnewdat R = kvrdd::startrecord(S, q + 3, q + 2);

  // Complier pieces: the one-sided blocks' means and factors with the
  // unit-information g-prior of their own bases.
  kvsplines::zdesign own;
  const kvsplines::zdesign& d = placements(given, own, S, tau, mz, mztau, K, p, flag, true);
  complierpieces(R, S, d, mu, true);

  // Complier covariates: W1 as one linear block, then one g-prior block per
  // column of W2, grid knots.
  const arma::mat Wlc = arma::join_cols(S.Wlf(0, 0), S.Wlf(1, 1));
  const arma::mat Wsc = arma::join_cols(S.Wsf(0, 0), S.Wsf(1, 1));
  const arma::ivec KWc = KW.col(0);
  const arma::ivec norule(q, arma::fill::zeros);
  const arma::ivec noruleacross(q + 1, arma::fill::zeros);
  const arma::vec muw = mu.rows(4, mu.n_elem - 1);
  kvrdd::compliercovariates(R, makebasisdatgprior_(Wlc, Wsc, KWc, norule, muw));

  // Never-takers and always-takers: intercept and W1 as one block, the
  // spline in z across the threshold (with flag), then the blocks of W2,
  // g-prior.
  kvrdd::typedesigns(R, [&](const kvrdd::typecells& t) {
    const arma::vec& mean = t.never ? mun : mua;
    const arma::mat X0 =
        arma::join_rows(arma::ones<arma::mat>(S.Nf(t.a) + S.Nf(t.b), 1), t.stacked(S.Wlf));
    const arma::mat Wst = t.stacked(S.Wsf);
    if (flag == 0) {
      const arma::ivec KWt = KW.col(t.never ? 1 : 2);
      return makebasisdatgprior_(X0, Wst, KWt, norule, mean);
    }
    const arma::vec zt = t.stacked(S.zsf);
    const arma::ivec KWt = KW.col(t.never ? 1 : 2);
    return kvsplines::designacross(X0, S.zsf(t.a), S.zsf(t.b), tau, arma::join_rows(zt, Wst),
                                   d.knotsof(t.spline()), KWt, noruleacross, mean, true);
  });
  return R;
}

}  // namespace kvrdd

qortyperddnewdat maketyperdddat0_(arma::vec y, arma::ivec x, arma::vec z, double tau, arma::mat W,
                                  int flag, arma::ivec mz, arma::ivec mztau, arma::imat K,
                                  arma::vec p, arma::vec mu, arma::vec mun, arma::vec mua) {
  return kvrdd::typedata0(y, x, z, tau, W, flag, mz, mztau, K, p, mu, mun, mua, nullptr);
}

qortyperddnewdat maketyperdddat_(arma::vec y, arma::ivec x, arma::vec z, double tau, arma::mat W,
                                 int flag, arma::ivec mz, arma::ivec mztau, arma::imat K,
                                 arma::imat KW, arma::vec p, arma::vec mu, arma::vec mun,
                                 arma::vec mua) {
  return kvrdd::typedata(y, x, z, tau, W, flag, mz, mztau, K, KW, p, mu, mun, mua, nullptr);
}

qortyperddnewdat maketyperdddat_(arma::vec y, arma::ivec x, arma::vec z, double tau, arma::mat W1,
                                 arma::mat W2, int flag, arma::ivec mz, arma::ivec mztau,
                                 arma::imat K, arma::imat KW, arma::vec p, arma::vec mu,
                                 arma::vec mun, arma::vec mua) {
  return kvrdd::typedata(y, x, z, tau, W1, W2, flag, mz, mztau, K, KW, p, mu, mun, mua, nullptr);
}
