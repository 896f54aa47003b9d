// Gibbs sampler of the three-type regression-discontinuity model.
//
// Types t = compliers (c), never-takers (n), always-takers (a). Cell (1,0) holds
// never-takers, cell (0,1) always-takers; in the mixed cells (0,0) (c or n) and
// (1,1) (c or a) the type of a unit is latent.
//   y_i = x_ti' beta_t + e_i,   e_i ~ N(0, s2_t)   or   Student-t(nu, scale^2 s2_t)
//   q = (q_c, q_n, q_a) ~ Dirichlet(alpha)
//   beta_t ~ N(beta0_t, B0inv_t(lambda_t)^-1): block j of the precision base A0inv_t
//            scaled by lambda_tj = lamst_tj / c_tj,  lamst_tj ~ Gamma(u_tj/2, rate v_tj/2)
//   s2_t ~ IG(nu0_t/2, delta0_t/2)
// One sweep: latent types | rest; q | types; (beta_t, s2_t) | types, lambda;
// lamst | beta (for a coefficient block that no unit informs in this sweep,
// (beta_j, lamst_j) from their joint prior). The log marginal likelihood follows from the identity
//   log m(y) = log f(y | theta*) + log prior(theta*) - log post(theta*)
// at the posterior means, with post(theta*) = post(lamst*) post(s2*, q* | lamst*)
// post(beta* | s2*, q*, lamst*): the first factor averaged over the main run, the
// others over two reduced runs.
#include "kolvantex_config.h"
#include "rdd/samplers/typesampler.h"
#include "rdd/samplers/typesteps.h"
#include "rdd/samplers/stepsupport.h"
#include "rdd/samplers/startval.h"
#include "distributions/densities.h"
#include "distributions/mvdensities.h"
#include "distributions/mvrandom.h"
#include "distributions/priors.h"
#include "toolkit/matrix.h"
#include "toolkit/nse.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>

namespace {

using rddsteps::kTypeSlots;

using kvtoolkit::kNseLags;
const char* const kStars = "****************";

// The sampler's arguments, by reference; index t = 0, 1, 2 is c, n, a.
struct TypeModel {
  const arma::field<arma::vec>& ysf;
  const arma::mat& Bz;
  const arma::field<arma::mat>& Bcf;
  const arma::field<arma::mat>& Bnf;
  const arma::field<arma::mat>& Baf;
  int gnaflag;
  const arma::field<int>& Nf;
  const arma::vec* beta0[3];
  const arma::field<arma::vec>* b0p[3];
  const arma::mat* A0inv[3];
  const arma::field<arma::mat>* Fp[3];
  const arma::ivec* sizes[3];
  const arma::vec* lamstmean[3];
  const arma::vec* lamstsd[3];
  const arma::vec* lamscale[3];
  double s2mean[3];
  double s2sd[3];
  const arma::vec& alpha;
  int n0;
  int m;
};

// The error model decides which steps run and how often the main run reports.
struct ErrorModel {
  bool student;
  double nu;
  double progress_every;
};

// Priors of the variances and smoothness values, per type slot.
struct Priors {
  arma::field<double> nu0f = rddsteps::field22(0.0);
  arma::field<double> delta0f = rddsteps::field22(0.0);
  arma::field<arma::vec> ulamf = arma::field<arma::vec>(2, 2);
  arma::field<arma::vec> vlamf = arma::field<arma::vec>(2, 2);
};

// Current state of the chain.
struct ChainState {
  arma::field<arma::vec> beta = arma::field<arma::vec>(2, 2);
  arma::field<double> s2 = rddsteps::field22(std::numeric_limits<double>::quiet_NaN());
  arma::field<arma::vec> lambda = arma::field<arma::vec>(2, 2);
  arma::vec q;
  arma::field<arma::ivec> typf = arma::field<arma::ivec>(2, 2);
};

// The steps of one error model. The argument lists of the block calls share
// their middle part: the type split, block sizes and prior pieces.
#define SPLIT(t) t.ycf, t.ynf, t.yaf, t.Xcf, t.Xnf, t.Xaf, t.nof
#define SIZES *d_.sizes[0], *d_.sizes[1], *d_.sizes[2]
#define PRIOR \
  *d_.beta0[0], *d_.beta0[1], *d_.beta0[2], *d_.A0inv[0], *d_.A0inv[1], *d_.A0inv[2]
class Steps {
 public:
  Steps(const TypeModel& d, const ErrorModel& e, const Priors& p) : d_(d), e_(e), p_(p) {}

  qortyperddreg types(ChainState& s, const arma::field<double>& s2, const arma::vec& q) const {
    return e_.student
               ? sttyperddgen1_(d_.ysf, d_.Bcf, d_.Bnf, d_.Baf, s.beta, s2, s.typf, d_.Nf, q, e_.nu, 1)
               : styperddgen1_(d_.ysf, d_.Bcf, d_.Bnf, d_.Baf, s.beta, s2, s.typf, d_.Nf, q, 1);
  }
  qortyperddreg main(const qortyperddreg& t, const ChainState& s) const {
    return e_.student
               ? lamrootbetas2ttyperddgenmain_(SPLIT(t), SIZES, s.beta, s.s2, s.lambda, PRIOR,
                                               p_.nu0f, p_.delta0f, e_.nu)
               : betas2typerddgenmain_(SPLIT(t), SIZES, s.beta, s.s2, s.lambda, PRIOR, p_.nu0f,
                                       p_.delta0f);
  }
  qortyperddreg reduceds2(const qortyperddreg& t, const ChainState& s,
                          const arma::field<arma::vec>& lamstar,
                          const arma::field<double>& s2star) const {
    return e_.student
               ? lamrootbetas2ttyperddgenreduceds2_(SPLIT(t), SIZES, s.beta, s.s2, lamstar, PRIOR,
                                                    p_.nu0f, p_.delta0f, e_.nu, s2star)
               : betas2typerddgenreduceds2_(SPLIT(t), SIZES, s.beta, s.s2, lamstar, PRIOR, p_.nu0f,
                                            p_.delta0f, s2star);
  }
  qortyperddreg reducedbeta(const qortyperddreg& t, const ChainState& s,
                            const arma::field<double>& s2star,
                            const arma::field<arma::vec>& lamstar,
                            const arma::field<arma::vec>& betastar) const {
    return e_.student
               ? lamrootbetas2ttyperddgenreducedbeta_(SPLIT(t), SIZES, s.beta, s2star, lamstar,
                                                      PRIOR, e_.nu, betastar)
               : betas2typerddgenreducedbeta_(SPLIT(t), SIZES, s.beta, s2star, lamstar, PRIOR,
                                              betastar);
  }
  double loglik(const arma::field<arma::vec>& beta, const arma::field<double>& s2,
                const arma::vec& q) const {
    return e_.student ? likttyperdd_(d_.ysf, d_.Bcf, d_.Bnf, d_.Baf, beta, s2, q, e_.nu)
                      : liktyperdd_(d_.ysf, d_.Bcf, d_.Bnf, d_.Baf, beta, s2, q);
  }

 private:
  const TypeModel& d_;
  const ErrorModel& e_;
  const Priors& p_;
};
#undef SPLIT
#undef SIZES
#undef PRIOR

// (n_c, n_n, n_a): the type totals of one latent type draw.
arma::vec typecounts(const qortyperddreg& t, const arma::field<int>& Nf) {
  const arma::ivec n = rbind_(rbind_(t.ncf(0, 0) + t.ncf(1, 1), t.nof(0, 0) + Nf(1, 0)),
                              Nf(0, 1) + t.nof(1, 1));
  return arma::conv_to<arma::vec>::from(n);
}

bool reportnow(long count, double every) {
  const double x = static_cast<double>(count) / every;
  return x == std::floor(x);
}

template <class T>
void printitem(const char* label, const T& value) {
  std::cout << label << std::endl;
  std::cout << value << std::endl;
}

// Retained draws, one column per draw; row blocks per type.
struct DrawStore {
  arma::mat beta[3], s2[3], lam[3], lamst[3], shlam[3], rtlam[3];
  arma::mat q, ate;

  DrawStore(const TypeModel& d) {
    for (int t = 0; t < 3; ++t) {
      const arma::uword k = d.beta0[t]->n_elem, B = d.sizes[t]->n_elem;
      beta[t].zeros(k, d.m);
      s2[t].zeros(1, d.m);
      lam[t].zeros(B, d.m);
      lamst[t].zeros(B, d.m);
      shlam[t].zeros(B, d.m);
      rtlam[t].zeros(B, d.m);
    }
    q.zeros(3, d.m);
    ate.zeros(1, d.m);
  }
  void store(int j, const ChainState& s, const qortyperddreg& lamrec, double atej) {
    for (int t = 0; t < 3; ++t) {
      const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
      beta[t].col(j) = s.beta(r, c);
      s2[t](0, j) = s.s2(r, c);
      lam[t].col(j) = s.lambda(r, c);
      lamst[t].col(j) = lamrec.lamstf(r, c);
      shlam[t].col(j) = lamrec.shlamf(r, c);
      rtlam[t].col(j) = lamrec.rtlamf(r, c);
    }
    q.col(j) = s.q;
    ate(0, j) = atej;
  }
  arma::field<arma::mat> typefield(const arma::mat (&draws)[3]) const {
    arma::field<arma::mat> f(2, 2);
    for (int t = 0; t < 3; ++t) f(kTypeSlots[t].r, kTypeSlots[t].c) = draws[t];
    return f;
  }
};

// Sums over the retained draws of the regression functions at the units.
struct FunctionSums {
  arma::vec g, g2, gn, gn2, ga, ga2;
  arma::mat Bn1, Ba1;  // never-taker and always-taker designs of the spline in z
  bool others;

  explicit FunctionSums(const TypeModel& d) : others(d.gnaflag == 1) {
    g.zeros(d.Nf(0, 0) + d.Nf(1, 1));
    g2.zeros(g.n_elem);
    if (!others) return;
    const arma::ivec& kn = *d.sizes[1];
    const arma::ivec& ka = *d.sizes[2];
    Bn1 = arma::mat(arma::join_cols(d.Bnf(0, 0), d.Bnf(1, 0))).cols(kn(0), kn(0) + kn(1) - 1);
    Ba1 = arma::mat(arma::join_cols(d.Baf(0, 1), d.Baf(1, 1))).cols(ka(0), ka(0) + ka(1) - 1);
    gn.zeros(d.Nf(0, 0) + d.Nf(1, 0));
    gn2.zeros(gn.n_elem);
    ga.zeros(d.Nf(0, 1) + d.Nf(1, 1));
    ga2.zeros(ga.n_elem);
  }
};

void progressblock(long count, double ate, const ChainState& s, const arma::ivec& kc) {
  const arma::vec& bc = s.beta(0, 0);
  std::cout << "this is g" << count << std::endl;
  printitem("this is rdd ate", ate);
  printitem("this is beta0z", bc.head(kc(0)).t());
  printitem("this is beta1z", bc.subvec(kc(0), kc(0) + kc(1) - 1).t());
  printitem("this is betan", s.beta(1, 0).t());
  printitem("this is betaa", s.beta(0, 1).t());
  printitem("this is s2c", s.s2(0, 0));
  printitem("this is s2n", s.s2(1, 0));
  printitem("this is s2a", s.s2(0, 1));
  printitem("this is lamc", s.lambda(0, 0).t());
  printitem("this is lamn", s.lambda(1, 0).t());
  printitem("this is lama", s.lambda(0, 1).t());
  printitem("this is q", s.q.t());
  std::cout << kStars << std::endl;
}

qortyperddreg runtypesampler(const TypeModel& d, const ErrorModel& e) {
  kvtoolkit::requirechain(d.n0, d.m);

  // Set-up: priors of the variances and of the smoothness values.
  Priors p;
  ChainState s;
  for (int t = 0; t < 3; ++t) {
    const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
    const double a = d.s2mean[t] * d.s2mean[t] / (d.s2sd[t] * d.s2sd[t]) + 2.0;
    p.nu0f(r, c) = 2.0 * a;
    p.delta0f(r, c) = 2.0 * d.s2mean[t] * (a - 1.0);
    arma::vec nu;
    p.vlamf(r, c) = paramgv_(*d.lamstmean[t], *d.lamstsd[t], nu);
    p.ulamf(r, c) = nu;
  }
  const Steps steps(d, e, p);
  DrawStore draws(d);
  s.typf(0, 0).zeros(d.Nf(0, 0));
  s.typf(1, 1).zeros(d.Nf(1, 1));
  for (int t = 0; t < 3; ++t)
    s.lambda(kTypeSlots[t].r, kTypeSlots[t].c) = (*d.lamstmean[t]) / (*d.lamscale[t]);
  {
    // Types classified before the fit, so that the chain starts near the main
    // mode; no random draw is made.
    const qortyperddreg st =
        rddsteps::startvalues(d.ysf, d.Bcf, d.Bnf, d.Baf, *d.sizes[1], *d.sizes[2]);
    for (int t = 0; t < 3; ++t) {
      const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
      s.beta(r, c) = st.betastf(r, c);
      s.s2(r, c) = st.s2stf(r, c);
    }
  }
  s.q = rndiric_(d.alpha);
  FunctionSums sums(d);
  const arma::ivec& kc = *d.sizes[0];
  const arma::ivec& kn = *d.sizes[1];
  const arma::ivec& ka = *d.sizes[2];
  const arma::uword kz = kc(0) + kc(1);

  // Main run: burn-in and retained draws.
  qortyperddreg typerec, blockrec, lamrec;
  const long total = static_cast<long>(d.n0) + d.m;
  for (long iter = 0; iter < total; ++iter) {
    Rcpp::checkUserInterrupt();
    typerec = steps.types(s, s.s2, s.q);
    s.q = rndiric_(d.alpha + typecounts(typerec, d.Nf));
    blockrec = steps.main(typerec, s);
    for (int t = 0; t < 3; ++t) {
      const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
      s.beta(r, c) = blockrec.betaf(r, c);
      s.s2(r, c) = blockrec.s2f(r, c);
    }
    // Smoothness given the coefficients just drawn; a block that no unit of
    // this type split informs is drawn with its coefficients from their
    // joint prior.
    const rddsteps::EmptyBlocks empty = rddsteps::emptyblocks(typerec, d.Nf, kc, kn, ka);
    lamrec = rddsteps::lamtypedraw(s.beta, s.lambda, kc, kn, ka, *d.b0p[0], *d.b0p[1],
                                   *d.b0p[2], *d.Fp[0], *d.Fp[1], *d.Fp[2], p.ulamf, p.vlamf,
                                   *d.lamscale[0], *d.lamscale[1], *d.lamscale[2],
                                   empty.any ? &empty : nullptr);
    s.lambda = lamrec.lamf;
    const arma::vec& bc = s.beta(0, 0);
    // The jump of the complier function at the threshold: first knot value of
    // the right piece minus the last knot value of the left piece.
    const double ate = bc(kc(0)) - bc(kc(0) - 1);
    const arma::vec g = d.Bz * bc.head(kz);
    arma::vec gn, ga;
    if (sums.others) {
      gn = sums.Bn1 * s.beta(1, 0).subvec(kn(0), kn(0) + kn(1) - 1);
      ga = sums.Ba1 * s.beta(0, 1).subvec(ka(0), ka(0) + ka(1) - 1);
    }
    if (reportnow(iter + 1, e.progress_every)) progressblock(iter + 1, ate, s, kc);
    if (iter >= d.n0) {
      draws.store(static_cast<int>(iter - d.n0), s, lamrec, ate);
      sums.g += g;
      sums.g2 += arma::square(g);
      if (sums.others) {
        sums.gn += gn;
        sums.gn2 += arma::square(gn);
        sums.ga += ga;
        sums.ga2 += arma::square(ga);
      }
    }
  }

  // The point of the marginal likelihood: posterior means of the main run.
  arma::field<arma::vec> betastar(2, 2), lamstar(2, 2), lamststar(2, 2);
  arma::field<double> s2star = rddsteps::field22(std::numeric_limits<double>::quiet_NaN());
  for (int t = 0; t < 3; ++t) {
    const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
    betastar(r, c) = arma::mean(draws.beta[t], 1);
    s2star(r, c) = arma::as_scalar(arma::mean(draws.s2[t], 1));
    lamstar(r, c) = arma::mean(draws.lam[t], 1);
    lamststar(r, c) = arma::mean(draws.lamst[t], 1);
  }
  const arma::vec qstar = arma::mean(draws.q, 1);
  std::cout << "POSTERIOR MEAN" << std::endl;
  printitem("s2c", s2star(0, 0));
  printitem("lambdastc", lamststar(0, 0).t());
  printitem("lambdac", lamstar(0, 0).t());
  std::cout << kStars << std::endl;

  // Ordinate of lamst* averaged over the main run's full conditionals.
  arma::rowvec lrow(d.m, arma::fill::zeros);
  for (int t = 0; t < 3; ++t) {
    const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
    for (arma::uword b = 0; b < draws.shlam[t].n_rows; ++b)
      lrow += pdfg1r_(lamststar(r, c)(b), draws.shlam[t].row(b) / 2.0, draws.rtlam[t].row(b) / 2.0);
  }
  arma::rowvec elamst, es2q, eb;
  const double pdflamst = pdfavg_(lrow, elamst);

  // First reduced run: smoothness fixed at lambda*; ordinate of (s2*, q*).
  arma::rowvec row1(d.m, arma::fill::zeros);
  for (int i = 0; i < d.m; ++i) {
    Rcpp::checkUserInterrupt();
    typerec = steps.types(s, s.s2, s.q);
    const arma::vec counts = d.alpha + typecounts(typerec, d.Nf);
    s.q = rndiric_(counts);
    const double pdfq = pdfdir_(qstar, counts);
    blockrec = steps.reduceds2(typerec, s, lamstar, s2star);
    for (int t = 0; t < 3; ++t) {
      const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
      s.beta(r, c) = blockrec.betaf(r, c);
      s.s2(r, c) = blockrec.s2f(r, c);
    }
    const double pdfs2 = blockrec.pdfs2f(0, 0) + blockrec.pdfs2f(1, 0) + blockrec.pdfs2f(0, 1);
    row1(i) = pdfq + pdfs2;
    if (reportnow(i + 1, 20000.0)) {
      std::cout << "this is g in the first reduced run " << i + 1 << std::endl;
      std::cout << "this is pdfs2 " << pdfs2 << std::endl;
      std::cout << "this is pdfq " << pdfq << std::endl;
      std::cout << kStars << std::endl;
    }
  }
  const double pdfs2q = pdfavg_(row1, es2q);

  // Second reduced run: lambda*, s2* and q* fixed; ordinate of beta*.
  arma::rowvec row2(d.m, arma::fill::zeros);
  arma::field<arma::mat> priorcovf;
  for (int i = 0; i < d.m; ++i) {
    Rcpp::checkUserInterrupt();
    typerec = steps.types(s, s2star, qstar);
    blockrec = steps.reducedbeta(typerec, s, s2star, lamstar, betastar);
    for (int t = 0; t < 3; ++t) {
      const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
      s.beta(r, c) = blockrec.betaf(r, c);
    }
    row2(i) = blockrec.pdfbf(0, 0) + blockrec.pdfbf(1, 0) + blockrec.pdfbf(0, 1);
    priorcovf = blockrec.priorcovf;
    if (reportnow(i + 1, 20000.0)) {
      std::cout << "this is g in the second reduced run " << i + 1 << std::endl;
      std::cout << "this is pdfb " << row2(i) << std::endl;
      std::cout << kStars << std::endl;
    }
  }
  const double pdfb = pdfavg_(row2, eb);

  // The identity at the point.
  qortyperddreg out;
  out.pdflamst = pdflamst;
  out.pdfbs2q = pdfs2q + pdfb;
  out.loglik = steps.loglik(betastar, s2star, qstar);
  out.priorbeta = 0.0;
  out.priors2 = 0.0;
  out.priorlamst = 0.0;
  for (int t = 0; t < 3; ++t) {
    const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
    out.priorbeta += rddsteps::instep("the prior ordinate of the coefficients", t, [&] {
      return pdfmvn1_(betastar(r, c), *d.beta0[t], priorcovf(r, c));
    });
    out.priors2 += pdfig1_(s2star(r, c), p.nu0f(r, c) / 2.0, p.delta0f(r, c) / 2.0);
  }
  for (int t = 0; t < 3; ++t) {
    const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
    for (arma::uword b = 0; b < lamststar(r, c).n_elem; ++b)
      out.priorlamst += pdfg1_(lamststar(r, c)(b), p.ulamf(r, c)(b) / 2.0, p.vlamf(r, c)(b) / 2.0);
  }
  out.priorq = pdfdir_(qstar, d.alpha);
  out.logmarg = out.loglik + out.priorbeta + out.priors2 + out.priorlamst + out.priorq -
                (out.pdflamst + out.pdfbs2q);
  out.nse = margnse_(arma::join_cols(arma::join_cols(elamst, es2q), eb), kNseLags);

  out.betam = draws.typefield(draws.beta);
  out.s2m = draws.typefield(draws.s2);
  out.lamm = draws.typefield(draws.lam);
  out.lamstm = draws.typefield(draws.lamst);
  out.atem = std::move(draws.ate);
  out.qm = std::move(draws.q);
  out.gsum = std::move(sums.g);
  out.g2sum = std::move(sums.g2);
  out.gnsum = std::move(sums.gn);
  out.gn2sum = std::move(sums.gn2);
  out.gasum = std::move(sums.ga);
  out.ga2sum = std::move(sums.ga2);
  out.nu0f = p.nu0f;
  out.delta0f = p.delta0f;
  out.ulamf = p.ulamf;
  out.vlamf = p.vlamf;
  out.lamstf = lamstar;
  out.priorcovf = priorcovf;
  return out;
}

}  // namespace

#define KV_TYPE_MODEL                                                                         \
  TypeModel d{ysf,                                                                            \
              Bz,                                                                             \
              Bcf,                                                                            \
              Bnf,                                                                            \
              Baf,                                                                            \
              gnaflag,                                                                        \
              Nf,                                                                             \
              {&beta0rc, &beta0rn, &beta0ra},                                                 \
              {&b0cp, &b0np, &b0ap},                                                          \
              {&A0invc, &A0invn, &A0inva},                                                    \
              {&Fcp, &Fnp, &Fap},                                                             \
              {&kcf, &knf, &kaf},                                                             \
              {&lamstmeanc, &lamstmeann, &lamstmeana},                                        \
              {&lamstsdc, &lamstsdn, &lamstsda},                                              \
              {&lamscalec, &lamscalen, &lamscalea},                                           \
              {s2meanc, s2meann, s2meana},                                                    \
              {s2sdc, s2sdn, s2sda},                                                          \
              alpha,                                                                          \
              n0,                                                                             \
              m}

qortyperddreg gausstyperdd_(
    arma::field<arma::vec> ysf, arma::mat Bz, arma::field<arma::mat> Bcf, int gnaflag,
    arma::vec beta0rc, arma::field<arma::vec> b0cp, arma::mat A0invc, arma::field<arma::mat> Fcp,
    arma::ivec kcf, arma::field<arma::mat> Bnf, arma::vec beta0rn, arma::field<arma::vec> b0np,
    arma::mat A0invn, arma::field<arma::mat> Fnp, arma::ivec knf, arma::field<int> Nf,
    arma::field<arma::mat> Baf, arma::vec beta0ra, arma::field<arma::vec> b0ap, arma::mat A0inva,
    arma::field<arma::mat> Fap, arma::ivec kaf, arma::vec lamstmeanc, arma::vec lamstsdc,
    arma::vec lamstmeann, arma::vec lamstsdn, arma::vec lamstmeana, arma::vec lamstsda,
    arma::vec lamscalec, arma::vec lamscalen, arma::vec lamscalea, double s2meanc, double s2sdc,
    double s2meann, double s2sdn, double s2meana, double s2sda, arma::vec alpha, int n0, int m) {
  KV_TYPE_MODEL;
  return runtypesampler(d, ErrorModel{false, 0.0, 2000.0});
}

qortyperddreg studenttyperdd_(
    arma::field<arma::vec> ysf, arma::mat Bz, arma::field<arma::mat> Bcf, int gnaflag,
    arma::vec beta0rc, arma::field<arma::vec> b0cp, arma::mat A0invc, arma::field<arma::mat> Fcp,
    arma::ivec kcf, arma::field<arma::mat> Bnf, arma::vec beta0rn, arma::field<arma::vec> b0np,
    arma::mat A0invn, arma::field<arma::mat> Fnp, arma::ivec knf, arma::field<int> Nf,
    arma::field<arma::mat> Baf, arma::vec beta0ra, arma::field<arma::vec> b0ap, arma::mat A0inva,
    arma::field<arma::mat> Fap, arma::ivec kaf, arma::vec lamstmeanc, arma::vec lamstsdc,
    arma::vec lamstmeann, arma::vec lamstsdn, arma::vec lamstmeana, arma::vec lamstsda,
    arma::vec lamscalec, arma::vec lamscalen, arma::vec lamscalea, double s2meanc, double s2sdc,
    double s2meann, double s2sdn, double s2meana, double s2sda, arma::vec alpha, double nu, int n0,
    int m) {
  KV_TYPE_MODEL;
  return runtypesampler(d, ErrorModel{true, nu, 20000.0});
}
