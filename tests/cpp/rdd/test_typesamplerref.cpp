// The type samplers against a reference path: the sampler loop assembled in
// the plainest way from the exported step functions (latent type draw,
// coefficient blocks, smoothness draw, mixture log-likelihood), which rebuild
// the type-split data of every iteration. The samplers run on packed designs
// and form their sums in another order; with the same seed every retained
// draw must agree with the reference to 1e-8 relative, for both error laws
// and the four covariate cases of the data builders.
#include "rtest.h"
#include "rdd/data/rdddata.h"
#include "rdd/samplers/typesampler.h"
#include "rdd/samplers/typesteps.h"
#include "rdd/samplers/typework.h"
#include "rdd/samplers/rowkernels.h"
#include "rdd/samplers/startval.h"
#include "rdd/samplers/stepsupport.h"
#include "distributions/densities.h"
#include "regression/gaussreg.h"
#include "regression/studentt.h"
#include "distributions/mvdensities.h"
#include "distributions/mvrandom.h"
#include "distributions/priors.h"
#include "distributions/random.h"
#include "toolkit/matrix.h"
#include "toolkit/nse.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using kvtest::reval;
using kvtest::rvec;

namespace {

using rddsteps::kTypeSlots;

// Everything a sampler call receives: the prepared data, the complier design
// of the case, and the priors (lamst mean, sd and scale 1 per block, variance
// prior mean and sd 0.2, alpha = (1, 1, 1)).
struct Args {
  qortyperddnewdat d;
  arma::field<arma::mat> Bcf;
  arma::vec ones[3];
  arma::vec alpha{1.0, 1.0, 1.0};
  int n0, m;
};

// The sampler on the arguments, with what the checks of its marginal
// likelihood found.
qortyperddreg fast(const Args& a, double nu, rddsteps::MarginalCheck* check = nullptr) {
  const qortyperddnewdat& d = a.d;
  const arma::vec *c = &a.ones[0], *n = &a.ones[1], *t = &a.ones[2];
  kvrandom::RngScope scope;
  const rddsteps::TypeModel model{d.ysf,
                                  d.Bz,
                                  a.Bcf,
                                  d.Bnf,
                                  d.Baf,
                                  1,
                                  d.Nf,
                                  {&d.beta0rc, &d.beta0rn, &d.beta0ra},
                                  {&d.b0cp, &d.b0np, &d.b0ap},
                                  {&d.A0invc, &d.A0invn, &d.A0inva},
                                  {&d.Fcp, &d.Fnp, &d.Fap},
                                  {&d.kcf, &d.knf, &d.kaf},
                                  {c, n, t},
                                  {c, n, t},
                                  {c, n, t},
                                  {0.2, 0.2, 0.2},
                                  {0.2, 0.2, 0.2},
                                  a.alpha,
                                  a.n0,
                                  a.m};
  return rddsteps::sampletypes(
      model, nu == 0.0 ? rddsteps::normalerrors() : rddsteps::studenterrors(nu), check);
}

// The reference sampler: the main run, the two reduced runs and the
// marginal-likelihood identity, each step one call of the exported step
// function with the full type-split record (normal errors when nu is 0).
// check, when given, receives whether each reduced run was done again and
// the gap of the run kept.
qortyperddreg reference(const Args& a, double nu, rddsteps::MarginalCheck* check = nullptr) {
  kvrandom::RngScope scope;
  const qortyperddnewdat& d = a.d;
  const bool student = nu != 0.0;
  const arma::ivec* sizes[3] = {&d.kcf, &d.knf, &d.kaf};
  const arma::vec* beta0[3] = {&d.beta0rc, &d.beta0rn, &d.beta0ra};
  const int m = a.m;

  arma::field<double> nu0f = rddsteps::field22(0.0), delta0f = rddsteps::field22(0.0);
  arma::field<arma::vec> ulamf(2, 2), vlamf(2, 2), beta(2, 2), lam(2, 2);
  arma::field<double> s2 = rddsteps::field22(std::numeric_limits<double>::quiet_NaN());
  arma::field<arma::ivec> typf(2, 2);
  for (int t = 0; t < 3; ++t) {
    const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
    const double al = 0.2 * 0.2 / (0.2 * 0.2) + 2.0;
    nu0f(r, c) = 2.0 * al;
    delta0f(r, c) = 2.0 * 0.2 * (al - 1.0);
    arma::vec u;
    vlamf(r, c) = paramgv_(a.ones[t], a.ones[t], u);
    ulamf(r, c) = u;
    lam(r, c) = a.ones[t] / a.ones[t];
  }
  typf(0, 0).zeros(d.Nf(0, 0));
  typf(1, 1).zeros(d.Nf(1, 1));
  rddsteps::StartReport start;
  const qortyperddreg st = rddsteps::startvalues(d.ysf, a.Bcf, d.Bnf, d.Baf, d.knf, d.kaf, &start);
  for (int t = 0; t < 3; ++t) {
    const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
    beta(r, c) = st.betastf(r, c);
    s2(r, c) = st.s2stf(r, c);
  }
  arma::vec q = rndiric_(a.alpha + rddsteps::startcounts(start, d.Nf));

  auto types = [&](const arma::field<double>& v, const arma::vec& p) {
    return student ? sttyperddgen1_(d.ysf, a.Bcf, d.Bnf, d.Baf, beta, v, typf, d.Nf, p, nu, 1)
                   : styperddgen1_(d.ysf, a.Bcf, d.Bnf, d.Baf, beta, v, typf, d.Nf, p, 1);
  };
  auto counts = [&](const qortyperddreg& t) {
    return arma::vec{double(t.ncf(0, 0) + t.ncf(1, 1)), double(t.nof(0, 0) + d.Nf(1, 0)),
                     double(d.Nf(0, 1) + t.nof(1, 1))};
  };
#define KV_SPLIT(t) t.ycf, t.ynf, t.yaf, t.Xcf, t.Xnf, t.Xaf, t.nof, d.kcf, d.knf, d.kaf
#define KV_PRIOR d.beta0rc, d.beta0rn, d.beta0ra, d.A0invc, d.A0invn, d.A0inva

  const arma::ivec& kc = d.kcf;
  const arma::ivec& kn = d.knf;
  const arma::ivec& ka = d.kaf;
  const arma::uword kz = kc(0) + kc(1);
  const arma::mat Bn1 = arma::mat(arma::join_cols(d.Bnf(0, 0), d.Bnf(1, 0))).cols(kn(0), kn(0) + kn(1) - 1);
  const arma::mat Ba1 = arma::mat(arma::join_cols(d.Baf(0, 1), d.Baf(1, 1))).cols(ka(0), ka(0) + ka(1) - 1);
  arma::mat bm[3], s2m[3], lm[3], lsm[3], sh[3], rt[3];
  for (int t = 0; t < 3; ++t) {
    bm[t].zeros(beta0[t]->n_elem, m);
    s2m[t].zeros(1, m);
    lm[t].zeros(sizes[t]->n_elem, m);
    lsm[t].zeros(sizes[t]->n_elem, m);
    sh[t].zeros(sizes[t]->n_elem, m);
    rt[t].zeros(sizes[t]->n_elem, m);
  }
  arma::mat qm(3, m, arma::fill::zeros), atem(1, m, arma::fill::zeros);
  qortyperddreg out;
  out.gsum.zeros(d.Bz.n_rows);
  out.g2sum.zeros(d.Bz.n_rows);
  out.gnsum.zeros(Bn1.n_rows);
  out.gn2sum.zeros(Bn1.n_rows);
  out.gasum.zeros(Ba1.n_rows);
  out.ga2sum.zeros(Ba1.n_rows);

  // The type splits of every stride-th retained draw (at most 500), as the
  // cross-products of each type's stacked data, weighted under Student-t
  // errors by the root weights of the block, with the residual sum of
  // squares at the coefficients drawn, the type's units and the type totals.
  const int stride = (m + 499) / 500;
  std::vector<arma::mat> keptXtX[3];
  std::vector<arma::vec> keptXty[3];
  std::vector<double> keptee[3], keptn[3];
  std::vector<arma::vec> keptcounts;
  const arma::mat* A0inv[3] = {&d.A0invc, &d.A0invn, &d.A0inva};
  // The stacked data of type t under the split tr, weighted under Student-t
  // errors by the root weights drawn from the current coefficients and the
  // variance s2t (normal errors: none).
  auto weighted = [&](const qortyperddreg& tr, int t, double s2t, arma::vec& y, arma::mat& X) {
    const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
    rddsteps::stack(rddsteps::typecells(t, tr.ycf, tr.ynf, tr.yaf, tr.Xcf, tr.Xnf, tr.Xaf, tr.nof),
                    y, X);
    if (student) {
      const arma::vec w = lamreggen_(y, int(X.n_rows), X, beta(r, c), s2t, nu);
      y %= w;
      X.each_col() %= w;
    }
  };
  // The main-run block of a kept draw written out: per type, the Student-t
  // root weights from the current coefficients and variance (normal errors:
  // none), the coefficient draw on the weighted data and the variance draw
  // from IG((nu0 + n)/2, (delta0 + e'e)/2), the random draws in the order of
  // the block functions.
  auto keptblock = [&](const qortyperddreg& tr) {
    qortyperddreg b;
    b.betaf = arma::field<arma::vec>(2, 2);
    b.s2f = rddsteps::field22(0.0);
    for (int t = 0; t < 3; ++t) {
      const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
      arma::vec y;
      arma::mat X;
      weighted(tr, t, s2(r, c), y, X);
      const int n = int(X.n_rows), k = int(X.n_cols);
      keptXtX[t].push_back(X.t() * X);
      keptXty[t].push_back(X.t() * y);
      const arma::mat B0inv = makeB0inv_(*A0inv[t], lam(r, c), *sizes[t], k, int(sizes[t]->n_elem));
      arma::vec b1;
      arma::mat B1, B1inv;
      double logpdf = 0.0;
      b.betaf(r, c) = betareggen_(y, n, X, k, s2(r, c), B0inv * *beta0[t], B0inv, beta(r, c), 0, b1,
                                  B1, B1inv, logpdf);
      const arma::vec e = y - X * b.betaf(r, c);
      b.s2f(r, c) = kvregression::s2draw(nu0f(r, c) + n, delta0f(r, c) + arma::dot(e, e));
      keptee[t].push_back(arma::dot(e, e));
      keptn[t].push_back(n);
    }
    keptcounts.push_back(counts(tr));
    return b;
  };

  for (int iter = 0; iter < a.n0 + m; ++iter) {
    const qortyperddreg tr = types(s2, q);
    q = rndiric_(a.alpha + counts(tr));
    const bool kept = iter >= a.n0 && (iter - a.n0) % stride == 0;
    const qortyperddreg b =
        kept ? keptblock(tr)
        : student ? lamrootbetas2ttyperddgenmain_(KV_SPLIT(tr), beta, s2, lam, KV_PRIOR, nu0f, delta0f, nu)
                  : betas2typerddgenmain_(KV_SPLIT(tr), beta, s2, lam, KV_PRIOR, nu0f, delta0f);
    for (const auto& sl : kTypeSlots) {
      beta(sl.r, sl.c) = b.betaf(sl.r, sl.c);
      s2(sl.r, sl.c) = b.s2f(sl.r, sl.c);
    }
    const rddsteps::EmptyBlocks empty = rddsteps::emptyblocks(tr, d.Nf, kc, kn, ka);
    const qortyperddreg l = rddsteps::lamtypedraw(beta, lam, kc, kn, ka, d.b0cp, d.b0np, d.b0ap, d.Fcp,
                                                  d.Fnp, d.Fap, ulamf, vlamf, a.ones[0], a.ones[1],
                                                  a.ones[2], empty.any ? &empty : nullptr);
    lam = l.lamf;
    if (iter < a.n0) continue;
    const int j = iter - a.n0;
    for (int t = 0; t < 3; ++t) {
      const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
      bm[t].col(j) = beta(r, c);
      s2m[t](0, j) = s2(r, c);
      lm[t].col(j) = lam(r, c);
      lsm[t].col(j) = l.lamstf(r, c);
      sh[t].col(j) = l.shlamf(r, c);
      rt[t].col(j) = l.rtlamf(r, c);
    }
    qm.col(j) = q;
    atem(0, j) = beta(0, 0)(kc(0)) - beta(0, 0)(kc(0) - 1);
    const arma::vec g = d.Bz * beta(0, 0).head(kz);
    const arma::vec gn = Bn1 * beta(1, 0).subvec(kn(0), kn(0) + kn(1) - 1);
    const arma::vec ga = Ba1 * beta(0, 1).subvec(ka(0), ka(0) + ka(1) - 1);
    out.gsum += g;
    out.g2sum += arma::square(g);
    out.gnsum += gn;
    out.gn2sum += arma::square(gn);
    out.gasum += ga;
    out.ga2sum += arma::square(ga);
  }

  arma::field<arma::vec> bstar(2, 2), lstar(2, 2), lsstar(2, 2);
  arma::field<double> s2star = rddsteps::field22(0.0);
  for (int t = 0; t < 3; ++t) {
    const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
    bstar(r, c) = arma::mean(bm[t], 1);
    s2star(r, c) = arma::mean(s2m[t].row(0));
    lstar(r, c) = arma::mean(lm[t], 1);
    lsstar(r, c) = arma::mean(lsm[t], 1);
  }
  const arma::vec qstar = arma::mean(qm, 1);
  arma::rowvec lrow(m, arma::fill::zeros), row1(m), row2(m), e1, e2, e3;
  for (int t = 0; t < 3; ++t) {
    const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
    for (arma::uword k = 0; k < sh[t].n_rows; ++k)
      lrow += pdfg1r_(lsstar(r, c)(k), sh[t].row(k) / 2.0, rt[t].row(k) / 2.0);
  }
  out.pdflamst = pdfavg_(lrow, e1);
  // Each reduced run is set against the average of its ordinate over the kept
  // splits, and a run that falls below it by more than its margin (for the
  // first 1 or three times the delta-method error of the gap, for the second
  // 10) is run again from the posterior means, 100 draws discarded; the gaps
  // below 0 enter the nse.
  struct Gap {
    double gap;
    bool redone;
  };
  auto checked = [&](const arma::rowvec& main, double margin, double noise, arma::rowvec& row,
                     arma::rowvec& e, const std::function<void(int)>& run,
                     const std::function<void()>& restart) {
    arma::rowvec w;
    const double average = pdfavg_(main, w);
    run(0);
    Gap g{pdfavg_(row, e) - average, false};
    if (noise > 0.0)
      margin = std::max(margin, noise * std::sqrt(std::pow(margnse_(e, 20), 2) +
                                                  std::pow(margnse_(w, 20), 2)));
    if (g.gap < -margin) {
      restart();
      run(100);
      g = {pdfavg_(row, e) - average, true};
    }
    return g;
  };
  auto firstrun = [&](int burn) {
    for (int i = -burn; i < m; ++i) {
      const qortyperddreg tr = types(s2, q);
      const arma::vec cnt = a.alpha + counts(tr);
      q = rndiric_(cnt);
      const double pdfq = pdfdir_(qstar, cnt);
      const qortyperddreg b =
          student ? lamrootbetas2ttyperddgenreduceds2_(KV_SPLIT(tr), beta, s2, lstar, KV_PRIOR, nu0f, delta0f,
                                                       nu, s2star)
                  : betas2typerddgenreduceds2_(KV_SPLIT(tr), beta, s2, lstar, KV_PRIOR, nu0f, delta0f, s2star);
      for (const auto& sl : kTypeSlots) {
        beta(sl.r, sl.c) = b.betaf(sl.r, sl.c);
        s2(sl.r, sl.c) = b.s2f(sl.r, sl.c);
      }
      if (i >= 0) row1(i) = pdfq + (b.pdfs2f(0, 0) + b.pdfs2f(1, 0) + b.pdfs2f(0, 1));
    }
  };
  arma::rowvec main1(keptcounts.size());
  for (arma::uword j = 0; j < main1.n_elem; ++j) {
    main1(j) = pdfdir_(qstar, a.alpha + keptcounts[j]);
    for (int t = 0; t < 3; ++t) {
      const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
      main1(j) += pdfig1_(s2star(r, c), (nu0f(r, c) + keptn[t][j]) / 2.0,
                          (delta0f(r, c) + keptee[t][j]) / 2.0);
    }
  }
  const Gap gap1 = checked(main1, 1.0, 3.0, row1, e2, firstrun, [&] {
    beta = bstar;
    s2 = s2star;
    q = qstar;
  });
  const double pdfs2q = pdfavg_(row1, e2);
  // The posterior means of the two halves of the retained draws, and the
  // second reduced run's block written out (per type: the Student-t weights
  // at the current coefficients and s2*, the coefficient draw with the log
  // ordinate of beta*, the random draws in the order of the block function)
  // so that each draw's normal N(b1, B1inv^-1) is at hand for the log
  // ordinates of the two halves' means (rows of halfrow).
  arma::field<arma::vec> halves[2] = {arma::field<arma::vec>(2, 2), arma::field<arma::vec>(2, 2)};
  for (int t = 0; t < 3; ++t) {
    const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
    halves[0](r, c) = arma::mean(bm[t].cols(0, m / 2 - 1), 1);
    halves[1](r, c) = arma::mean(bm[t].cols(m / 2, m - 1), 1);
  }
  arma::mat halfrow(2, m);
  out.priorcovf = arma::field<arma::mat>(2, 2);
  auto secondrun = [&](int burn) {
    for (int i = -burn; i < m; ++i) {
      const qortyperddreg tr = types(s2star, qstar);
      double pdfb = 0.0, pdfh[2] = {0.0, 0.0};
      for (int t = 0; t < 3; ++t) {
        const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
        arma::vec y;
        arma::mat X;
        weighted(tr, t, s2star(r, c), y, X);
        const int n = int(X.n_rows), k = int(X.n_cols);
        const arma::mat B0inv = makeB0inv_(*A0inv[t], lstar(r, c), *sizes[t], k, int(sizes[t]->n_elem));
        arma::vec b1;
        arma::mat B1, B1inv;
        double logpdf = 0.0;
        beta(r, c) = betareggen_(y, n, X, k, s2star(r, c), B0inv * *beta0[t], B0inv, bstar(r, c), 1, b1,
                                 B1, B1inv, logpdf);
        pdfb += logpdf;
        for (int j = 0; j < 2; ++j) pdfh[j] += pdfmvn1_(halves[j](r, c), b1, B1inv);
        if (i >= 0) out.priorcovf(r, c) = B0inv;
      }
      if (i < 0) continue;
      row2(i) = pdfb;
      for (int j = 0; j < 2; ++j) halfrow(j, i) = pdfh[j];
    }
  };
#undef KV_SPLIT
#undef KV_PRIOR
  // The ordinate of beta* over the kept splits at s2* and lambda*.
  arma::rowvec main2(keptXtX[0].size());
  for (arma::uword j = 0; j < main2.n_elem; ++j) {
    double sum = 0.0;
    for (int t = 0; t < 3; ++t) {
      const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
      const arma::mat B0inv = makeB0inv_(*A0inv[t], lstar(r, c), *sizes[t], int(beta0[t]->n_elem),
                                         int(sizes[t]->n_elem));
      const arma::mat P1 = B0inv + keptXtX[t][j] / s2star(r, c);
      const arma::vec b1 = arma::solve(P1, B0inv * *beta0[t] + keptXty[t][j] / s2star(r, c));
      sum += pdfmvn1_(bstar(r, c), b1, P1);
    }
    main2(j) = sum;
  }
  const Gap gap2 = checked(main2, 10.0, 0.0, row2, e3, secondrun, [&] { beta = bstar; });
  if (check) {
    check->firstgap = gap1.gap;
    check->firstredone = gap1.redone;
    check->gap = gap2.gap;
    check->redone = gap2.redone;
  }
  out.pdfbs2q = pdfs2q + pdfavg_(row2, e3);
  out.loglik = student ? likttyperdd_(d.ysf, a.Bcf, d.Bnf, d.Baf, bstar, s2star, qstar, nu)
                       : liktyperdd_(d.ysf, a.Bcf, d.Bnf, d.Baf, bstar, s2star, qstar);
  out.priorbeta = out.priors2 = out.priorlamst = 0.0;
  for (int t = 0; t < 3; ++t) {
    const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
    out.priorbeta += pdfmvn1_(bstar(r, c), *beta0[t], out.priorcovf(r, c));
    out.priors2 += pdfig1_(s2star(r, c), nu0f(r, c) / 2.0, delta0f(r, c) / 2.0);
    for (arma::uword k = 0; k < lsstar(r, c).n_elem; ++k)
      out.priorlamst += pdfg1_(lsstar(r, c)(k), ulamf(r, c)(k) / 2.0, vlamf(r, c)(k) / 2.0);
  }
  out.priorq = pdfdir_(qstar, a.alpha);
  out.logmarg = out.loglik + out.priorbeta + out.priors2 + out.priorlamst + out.priorq -
                (out.pdflamst + out.pdfbs2q);
  // The identity at each half's mean, less logmarg; the lower of the two,
  // where below 0, enters the nse as the gaps below 0 do.
  double halfgaps[2];
  for (int j = 0; j < 2; ++j) {
    double prior = 0.0;
    for (int t = 0; t < 3; ++t) {
      const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
      prior += pdfmvn1_(halves[j](r, c), *beta0[t], out.priorcovf(r, c));
    }
    const double lik = student ? likttyperdd_(d.ysf, a.Bcf, d.Bnf, d.Baf, halves[j], s2star, qstar, nu)
                               : liktyperdd_(d.ysf, a.Bcf, d.Bnf, d.Baf, halves[j], s2star, qstar);
    arma::rowvec w;
    halfgaps[j] = (lik - out.loglik) + (prior - out.priorbeta) - (pdfavg_(halfrow.row(j), w) - pdfavg_(row2, w));
  }
  if (check) {
    check->halfgaps[0] = halfgaps[0];
    check->halfgaps[1] = halfgaps[1];
  }
  out.nse = std::sqrt(std::pow(margnse_(arma::join_cols(arma::join_cols(e1, e2), e3), 20), 2) +
                      std::pow(std::min(gap1.gap, 0.0), 2) + std::pow(std::min(gap2.gap, 0.0), 2) +
                      std::pow(std::min({halfgaps[0], halfgaps[1], 0.0}), 2));
  out.betam = arma::field<arma::mat>(2, 2);
  out.s2m = out.betam;
  out.lamm = out.betam;
  out.lamstm = out.betam;
  for (int t = 0; t < 3; ++t) {
    const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
    out.betam(r, c) = bm[t];
    out.s2m(r, c) = s2m[t];
    out.lamm(r, c) = lm[t];
    out.lamstm(r, c) = lsm[t];
  }
  out.qm = qm;
  out.atem = atem;
  out.lamstf = lstar;
  return out;
}

// The largest difference between two results relative to the size of the
// compared values, over the draws, the function sums and the pieces of the
// marginal likelihood.
double reldiff(const arma::mat& a, const arma::mat& b) {
  if (a.n_rows != b.n_rows || a.n_cols != b.n_cols) return std::numeric_limits<double>::infinity();
  if (a.is_empty()) return 0.0;
  return arma::abs(a - b).max() / std::max(arma::abs(b).max(), 1e-300);
}

double reldiff(double a, double b) { return std::abs(a - b) / std::max(std::abs(b), 1e-300); }

struct Compared {
  double worst = 0.0;
  std::string where;
  void add(const std::string& what, double d) {
    if (!(d <= worst)) {
      worst = d;
      where = what;
    }
  }
};

Compared compare(const qortyperddreg& a, const qortyperddreg& b) {
  Compared c;
  for (int t = 0; t < 3; ++t) {
    const arma::uword r = kTypeSlots[t].r, k = kTypeSlots[t].c;
    const std::string type = rddsteps::kTypeNames[t];
    // Draws row by row: each parameter relative to its own size.
    for (arma::uword i = 0; i < b.betam(r, k).n_rows; ++i)
      c.add("beta of the " + type, reldiff(a.betam(r, k).row(i), b.betam(r, k).row(i)));
    c.add("s2 of the " + type, reldiff(a.s2m(r, k), b.s2m(r, k)));
    c.add("lambda of the " + type, reldiff(a.lamm(r, k), b.lamm(r, k)));
    c.add("lamst of the " + type, reldiff(a.lamstm(r, k), b.lamstm(r, k)));
    c.add("priorcovf of the " + type, reldiff(a.priorcovf(r, k), b.priorcovf(r, k)));
    c.add("lamstf of the " + type, reldiff(a.lamstf(r, k), b.lamstf(r, k)));
  }
  c.add("q", reldiff(a.qm, b.qm));
  c.add("ate", reldiff(a.atem, b.atem));
  c.add("gsum", reldiff(a.gsum, b.gsum));
  c.add("g2sum", reldiff(a.g2sum, b.g2sum));
  c.add("gnsum", reldiff(a.gnsum, b.gnsum));
  c.add("gn2sum", reldiff(a.gn2sum, b.gn2sum));
  c.add("gasum", reldiff(a.gasum, b.gasum));
  c.add("ga2sum", reldiff(a.ga2sum, b.ga2sum));
  c.add("loglik", reldiff(a.loglik, b.loglik));
  c.add("priorbeta", reldiff(a.priorbeta, b.priorbeta));
  c.add("pdflamst", reldiff(a.pdflamst, b.pdflamst));
  c.add("pdfbs2q", reldiff(a.pdfbs2q, b.pdfbs2q));
  c.add("logmarg", reldiff(a.logmarg, b.logmarg));
  c.add("nse", reldiff(a.nse, b.nse));
  return c;
}

// The four builders on one simulated sample of 2,000 units with two linear
// covariates W1 and two spline covariates W2 (the first spline covariate with
// spline terms, the second with linear ones for the compliers).
Args build(const std::string& cases, const std::string& y) {
  const arma::vec yy = rvec(y), z = rvec("z");
  const arma::ivec x = arma::conv_to<arma::ivec>::from(rvec("x"));
  const arma::mat W1 = kvtest::rmat("W1"), W2 = kvtest::rmat("W2");
  const arma::ivec mz{4, 4}, mztau{3, 3};
  const arma::imat K(2, 2, arma::fill::value(4)), KW{{5, 4, 6}, {3, 5, 5}};
  const arma::vec p{0.8, 0.2};
  // Prior means: 4 free knot values of the complier pieces and an intercept
  // and 2 free knot values for the others, plus one mean per linear
  // covariate and one or two per spline covariate term.
  const double ybar = arma::mean(yy);
  auto means = [&](int free, int extra) {
    arma::vec b(free + extra, arma::fill::zeros);
    b.head(free).fill(ybar);
    return b;
  };
  Args a;
  if (cases == "both") {
    a.d = maketyperdddat_(yy, x, z, 0.0, W1, W2, 1, mz, mztau, K, KW, p, means(4, 2 + 3), means(1, 4 + 3),
                          means(1, 4 + 4));
  } else if (cases == "spline") {
    a.d = maketyperdddat_(yy, x, z, 0.0, W2, 1, mz, mztau, K, KW, p, means(4, 3), means(1, 2 + 3),
                          means(1, 2 + 4));
  } else if (cases == "linear") {
    a.d = maketyperdddat0_(yy, x, z, 0.0, W1, 1, mz, mztau, K, p, means(4, 2), means(1, 4), means(1, 4));
  } else {
    a.d = maketyperdddat_(yy, x, z, 0.0, 1, mz, mztau, K, p, means(4, 0), means(1, 2), means(1, 2));
  }
  a.Bcf = cases == "neither" ? a.d.Bzf : a.d.Bzwf;
  a.ones[0] = arma::ones(a.d.kcf.n_elem);
  a.ones[1] = arma::ones(a.d.knf.n_elem);
  a.ones[2] = arma::ones(a.d.kaf.n_elem);
  return a;
}

// Runs f with the process's standard output discarded.
template <class F>
auto quiet(F f) -> decltype(f()) {
  std::ostringstream sink;
  std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
  try {
    auto r = f();
    std::cout.rdbuf(old);
    return r;
  } catch (...) {
    std::cout.rdbuf(old);
    throw;
  }
}

// Runs the sampler and the reference with the same seed and expects every
// compared value to agree to 1e-8 relative, the gaps between the reduced runs
// and the main run's kept splits and whether each was done again included;
// returns what the sampler's checks found.
rddsteps::MarginalCheck expectagreement(const Args& a, double nu, int seed = 77) {
  const std::string setseed = "set.seed(" + std::to_string(seed) + ")";
  rddsteps::MarginalCheck fc, rc;
  reval(setseed);
  const qortyperddreg f = quiet([&] { return fast(a, nu, &fc); });
  const double after = kvtest::rnum("runif(1)");
  reval(setseed);
  const qortyperddreg r = quiet([&] { return reference(a, nu, &rc); });
  // Both took the same numbers from R's stream.
  EXPECT_EQ(kvtest::rnum("runif(1)"), after);
  Compared c = compare(f, r);
  c.add("gap", reldiff(fc.gap, rc.gap));
  c.add("firstgap", reldiff(fc.firstgap, rc.firstgap));
  // A halfgap is a difference of log-likelihoods of thousands of units, of
  // which the reference forms the ordinates in another way: compared on the
  // scale of the log marginal likelihood.
  for (int j = 0; j < 2; ++j)
    c.add("halfgaps", std::abs(fc.halfgaps[j] - rc.halfgaps[j]) / std::max(std::abs(r.logmarg), 1.0));
  EXPECT_LT(c.worst, 1e-8) << "largest relative difference in " << c.where;
  EXPECT_EQ(fc.redone, rc.redone);
  EXPECT_EQ(fc.firstredone, rc.firstredone);
  EXPECT_TRUE(std::isfinite(f.logmarg));
  return fc;
}

// The sample of n units; at 2,000 each mixed cell fits in one chunk of the
// type draw.
std::string sample(int n = 2000) {
  return "set.seed(2301); n <- " + std::to_string(n) + "; z <- runif(n, -1, 1);"
    "type <- sample(1:3, n, TRUE, c(0.5, 0.25, 0.25));"
    "x <- as.integer(type == 3 | (type == 1 & z >= 0));"
    "W1 <- matrix(rnorm(2 * n), n); W2 <- matrix(runif(2 * n, -1, 1), n);"
    "mu <- ifelse(type == 1, 0.5 + 0.8 * z - 0.5 * z^2 + (z >= 0),"
    "             ifelse(type == 2, 0.2 + 0.5 * sin(2 * z), 1.5 + 0.3 * z)) +"
    "      drop(W1 %*% c(0.5, -0.3)) + rowSums(0.4 * sin(2 * W2));"
    "yg <- mu + 0.3 * rnorm(n); yt <- mu + 0.3 * rt(n, 5)";
}

// Short runs (n0 = m = 50) of the sample in R without covariates and with
// both kinds, under normal and under t(5) errors.
void eachshortrun(const std::function<void(const Args&, double)>& f) {
  for (const char* covariates : {"neither", "both"})
    for (const double nu : {0.0, 5.0}) {
      SCOPED_TRACE(testing::Message() << covariates << ", nu " << nu);
      Args a = build(covariates, nu == 0.0 ? "yg" : "yt");
      a.n0 = 50;
      a.m = 50;
      f(a, nu);
    }
}

}  // namespace

TEST(TypeSamplerReference, EveryRetainedDrawAgreesWithTheStepByStepSampler) {
  reval(sample());
  // Student-t degrees of freedom: (nu + 1)/2 whole, half and neither.
  struct Case {
    const char* covariates;
    double nu;
  };
  const Case cases[] = {{"neither", 0.0}, {"neither", 5.0}, {"linear", 0.0}, {"linear", 4.0},
                        {"spline", 0.0},  {"spline", 4.5},  {"both", 0.0},   {"both", 5.0}};
  for (const Case& cs : cases) {
    SCOPED_TRACE(testing::Message() << cs.covariates << ", nu " << cs.nu << " (0: normal errors)");
    Args a = build(cs.covariates, cs.nu == 0.0 ? "yg" : "yt");
    a.n0 = 300;  // n0 + 3 m = 1,500 iterations
    a.m = 400;
    expectagreement(a, cs.nu);
  }
}

// Far from 0 the outcome's y'y dwarfs the residual sum of squares, which the
// samplers then sum over the rows instead of taking it from the
// cross-products.
TEST(TypeSamplerReference, ResidualsSmallAgainstTheOutcome) {
  reval(sample());
  reval("yg <- yg + 1e4; yt <- yt + 1e4");
  for (const double nu : {0.0, 5.0}) {
    SCOPED_TRACE(testing::Message() << "nu " << nu);
    Args a = build("neither", nu == 0.0 ? "yg" : "yt");
    a.n0 = 50;
    a.m = 50;
    expectagreement(a, nu);
  }
}

// At 6,000 units the mixed cells span three chunks of the type draw, whose
// fixed chunk totals and per-chunk group sums then all enter the
// cross-products.
TEST(TypeSamplerReference, MixedCellsOfSeveralChunks) {
  reval(sample(6000));
  ASSERT_GT(kvtest::rnum("min(sum(z < 0 & x == 0), sum(z >= 0 & x == 1))"), 2 * 1024);
  eachshortrun([](const Args& a, double nu) { expectagreement(a, nu); });
}

// Main runs of more than 500 retained draws, whose type splits are kept at a
// stride of 2 and more (the last retained draw kept at m = 501, not at
// m = 1000), and reduced runs that fall below the main run's kept splits by
// more than their margins and are done again from the posterior means, each
// case stating whether its runs are done again so that neither path can drop
// out unseen (chain seeds found for the 300-unit sample, where such runs are
// common). Short burn-ins on the sample without covariates keep them quick.
TEST(TypeSamplerReference, KeptSplitsAtAStrideAndReducedRunsDoneAgain) {
  reval(sample(300));
  struct Case {
    double nu;
    int m, seed;
    bool firstredone, redone;
  };
  const Case cases[] = {{0.0, 501, 77, false, false}, {5.0, 1000, 77, false, false},
                        {0.0, 50, 3, false, true},    {5.0, 50, 8, false, true},
                        {0.0, 100, 164, true, false}, {5.0, 100, 102, true, false}};
  for (const Case& cs : cases) {
    SCOPED_TRACE(testing::Message() << "m " << cs.m << ", seed " << cs.seed << ", nu " << cs.nu);
    Args a = build("neither", cs.nu == 0.0 ? "yg" : "yt");
    a.n0 = 50;
    a.m = cs.m;
    const rddsteps::MarginalCheck c = expectagreement(a, cs.nu, cs.seed);
    EXPECT_EQ(c.firstredone, cs.firstredone);
    EXPECT_EQ(c.redone, cs.redone);
  }
}

// The row products and cross-products give the same bits whatever vector
// registers they run in: every draw of a run with the widest the processor
// has equals that of runs held to four and to two doubles per register.
// The likelihood the checks of the marginal likelihood evaluate at the main
// run's draws, on the packed designs, is the library's mixture
// log-likelihood: for the four covariate cases and both error laws, at the
// start values and at coefficients moved far enough that some units' densities
// underflow, and over mixed cells of several chunks.
TEST(TypeSamplerReference, PackedLikelihoodIsTheMixtureLogLikelihood) {
  reval(sample(3000));
  for (const char* covariates : {"neither", "linear", "spline", "both"})
    for (const double nu : {0.0, 5.0}) {
      SCOPED_TRACE(testing::Message() << covariates << ", nu " << nu);
      const Args a = build(covariates, nu == 0.0 ? "yg" : "yt");
      const qortyperddnewdat& d = a.d;
      rddsteps::TypeWork work(d.ysf, a.Bcf, d.Bnf, d.Baf, d.Nf, nu != 0.0, nu);
      const qortyperddreg st = rddsteps::startvalues(d.ysf, a.Bcf, d.Bnf, d.Baf, d.knf, d.kaf, nullptr);
      arma::field<arma::vec> beta = st.betastf;
      const arma::field<double> s2 = st.s2stf;
      const arma::vec q{0.5, 0.3, 0.2};
      for (const double shift : {0.0, 40.0}) {
        beta(1, 0)(0) = st.betastf(1, 0)(0) + shift;  // the never-takers' intercept
        const double lib = nu == 0.0 ? liktyperdd_(d.ysf, a.Bcf, d.Bnf, d.Baf, beta, s2, q)
                                     : likttyperdd_(d.ysf, a.Bcf, d.Bnf, d.Baf, beta, s2, q, nu);
        ASSERT_TRUE(std::isfinite(lib));
        EXPECT_NEAR(work.loglik(beta, s2, q), lib, 1e-10 * std::abs(lib)) << "shift " << shift;
      }
    }
}

TEST(TypeSamplerReference, SameDrawsWithEveryVectorWidth) {
  reval(sample(3000));
  eachshortrun([](const Args& a, double nu) {
    qortyperddreg runs[3];
    const int widths[3] = {8, 4, 2};
    for (int w = 0; w < 3; ++w) {
      const int was = rddsteps::rowkernels::vectorwidth(widths[w]);
      reval("set.seed(78)");
      runs[w] = quiet([&] { return fast(a, nu); });
      rddsteps::rowkernels::vectorwidth(was);
    }
    for (int w = 0; w < 2; ++w) {
      const Compared c = compare(runs[w], runs[2]);
      EXPECT_EQ(c.worst, 0.0) << widths[w] << " doubles: differs in " << c.where;
    }
  });
}

// The normal-error type draw skips the exponential away from the boundary;
// its answer must be the rule's, u <= 1 / (1 + exp(a)), for every unit: on
// the boundary and within a few units in the last place of it, at the
// smallest and largest uniforms R gives, at infinite log-odds and at NaN.
TEST(TypeSamplerReference, TypeDrawFollowsTheRuleAtTheBoundary) {
  reval("set.seed(79)");
  // R's uniforms, the extremes of its Mersenne-Twister, and values nearer 1
  // that other generators may give.
  const arma::vec ur = rvec(
      "c(runif(4000), 2^-32, 1 - 2^-32, 0.5 * 1 / (2^32 - 1), 0.5, 1 - 2^-(40:52))");
  const double offsets[] = {0.0, 1e-16, -1e-16, 4e-16, -4e-16, 1e-12, -1e-12, 9e-4, -9e-4,
                            1.1e-3, -1.1e-3, 0.5, -0.5, 30.0, -30.0};
  std::vector<double> u, a;
  for (const double uu : ur)
    for (const double off : offsets) {
      const double at = std::log((1.0 - uu) / uu);
      u.push_back(uu);
      a.push_back(at + off * std::max(1.0, std::fabs(at)));
      // the next doubles on either side of the computed boundary
      u.push_back(uu);
      a.push_back(std::nextafter(at, off >= 0 ? HUGE_VAL : -HUGE_VAL));
    }
  for (const double special : {HUGE_VAL, -HUGE_VAL, std::nan(""), 800.0, -800.0}) {
    u.push_back(0.5);
    a.push_back(special);
  }
  const arma::uword m = u.size();
  std::vector<double> gap(m);
  std::vector<std::int64_t> c(m);
  for (const int width : {8, 4, 2}) {
    const int was = rddsteps::rowkernels::vectorwidth(width);
    rddsteps::rowkernels::complierdraws(u.data(), a.data(), m, gap.data(), c.data());
    rddsteps::rowkernels::vectorwidth(was);
    arma::uword wrong = 0, near = 0;
    for (arma::uword r = 0; r < m; ++r) {
      const std::int64_t rule = u[r] <= 1.0 / (1.0 + std::exp(a[r])) ? 1 : 0;
      wrong += c[r] != rule;
      near += std::fabs(a[r] - std::log((1.0 - u[r]) / u[r])) < 1e-15 * (1.0 + std::fabs(a[r]));
    }
    EXPECT_EQ(wrong, 0u) << width << " doubles per register";
    EXPECT_GT(near, 4000u);  // the table does reach the boundary
  }
}
