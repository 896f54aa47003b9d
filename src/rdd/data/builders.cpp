#include "kolvantex_config.h"

#include "rdd/data/builders.h"

#include "rdd/data/frame.h"
#include "rdd/data/sorter.h"
#include "splines/threshold.h"

qortyperddnewdat maketyperdddat_(arma::vec y, arma::ivec x, arma::vec z, double tau, int flag,
                                 arma::ivec mz, arma::ivec mztau, arma::imat K, arma::vec p,
                                 arma::vec mu, arma::vec mun, arma::vec mua) {
  const qortyperddnewdat S = sorttyperdall_(y, x, z, tau);
  qortyperddnewdat R = kvrdd::startrecord(S, 2, 2);

  // Two complier blocks: the one-sided pieces' means and factors with the
  // unit-information g-prior of their own bases.
  const bool held = kvrdd::placeheld(S, tau, mz, mztau, K, p, flag, true);
  kvrdd::complierpieces(R, S, tau, mz, mztau, p, mu, true, held);

  // Never-takers and always-takers: an intercept and, with flag, the spline
  // in z across the threshold, under the g-prior.
  const arma::ivec unused{0};
  kvrdd::typedesigns(R, [&](const kvrdd::typecells& t) {
    const arma::vec& mean = t.never ? mun : mua;
    const arma::mat X0 = arma::ones<arma::mat>(S.Nf(t.a) + S.Nf(t.b), 1);
    if (flag == 0) return kvrdd::linearonly(X0, mean);
    const arma::ivec Kt = K.col(t.never ? 0 : 1);
    const arma::vec zt = t.stacked(S.zsf);
    return kvsplines::designacross(X0, S.zsf(t.a), S.zsf(t.b), tau, zt, Kt, unused, unused, mean,
                                   true, held);
  });
  return R;
}
