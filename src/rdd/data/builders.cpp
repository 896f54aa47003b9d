#include "kolvantex_config.h"

#include "rdd/data/builders.h"

#include "rdd/data/frame.h"
#include "rdd/data/sorter.h"
#include "splines/threshold.h"

namespace kvrdd {

qortyperddnewdat typedata(const arma::vec& y, const arma::ivec& x, const arma::vec& z, double tau,
                          int flag, const arma::ivec& mz, const arma::ivec& mztau,
                          const arma::imat& K, const arma::vec& p, const arma::vec& mu,
                          const arma::vec& mun, const arma::vec& mua,
                          const kvsplines::zdesign* given) {
  const qortyperddnewdat S = sorttyperdall_(y, x, z, tau);
  qortyperddnewdat R = kvrdd::startrecord(S, 2, 2);

  // Two complier blocks: the one-sided pieces' means and factors with the
  // unit-information g-prior of their own bases.
  kvsplines::zdesign own;
  const kvsplines::zdesign& d = placements(given, own, S, tau, mz, mztau, K, p, flag, true);
  complierpieces(R, S, d, mu, true);

  // Never-takers and always-takers: an intercept and, with flag, the spline
  // in z across the threshold, under the g-prior.
  const arma::ivec unused{0};
  kvrdd::typedesigns(R, [&](const kvrdd::typecells& t) {
    const arma::vec& mean = t.never ? mun : mua;
    const arma::mat X0 = arma::ones<arma::mat>(S.Nf(t.a) + S.Nf(t.b), 1);
    if (flag == 0) return kvrdd::linearonly(X0, mean);
    const arma::vec zt = t.stacked(S.zsf);
    return kvsplines::designacross(X0, S.zsf(t.a), S.zsf(t.b), tau, zt,
                                   d.knotsof(t.spline()), unused, unused, mean, true);
  });
  return R;
}

}  // namespace kvrdd

qortyperddnewdat maketyperdddat_(arma::vec y, arma::ivec x, arma::vec z, double tau, int flag,
                                 arma::ivec mz, arma::ivec mztau, arma::imat K, arma::vec p,
                                 arma::vec mu, arma::vec mun, arma::vec mua) {
  return kvrdd::typedata(y, x, z, tau, flag, mz, mztau, K, p, mu, mun, mua, nullptr);
}
