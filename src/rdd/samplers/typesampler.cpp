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
// others over two reduced runs. Each reduced run is checked against the main
// run's type splits and done again from the posterior means when it has left
// their region, and the identity is also evaluated with the coefficients at
// the posterior means of each half of the main run, which tells the nse what
// the averages' own draws cannot (settlemarginal); the checks' findings
// (MarginalCheck) go to the caller.
#include "kolvantex_config.h"
#include "rdd/samplers/typesampler.h"
#include "rdd/samplers/typesteps.h"
#include "rdd/samplers/stepsupport.h"
#include "rdd/samplers/startval.h"
#include "rdd/samplers/typework.h"
#include "distributions/densities.h"
#include "distributions/mvdensities.h"
#include "distributions/mvrandom.h"
#include "distributions/priors.h"
#include "toolkit/matrix.h"
#include "toolkit/nse.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

using rddsteps::kTypeSlots;

using kvtoolkit::kNseLags;
const char* const kStars = "****************";

using rddsteps::ErrorModel;
using rddsteps::TypeModel;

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

// The observed-data log-likelihood of the error model at a point.
double loglik(const TypeModel& d, const ErrorModel& e, const arma::field<arma::vec>& beta,
              const arma::field<double>& s2, const arma::vec& q) {
  return e.student ? likttyperdd_(d.ysf, d.Bcf, d.Bnf, d.Baf, beta, s2, q, e.nu)
                   : liktyperdd_(d.ysf, d.Bcf, d.Bnf, d.Baf, beta, s2, q);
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

  // Allocated without a fill: every column is written by store() before it
  // is read, and a long run's matrices are not run through in one piece
  // before the chain's first interrupt check.
  DrawStore(const TypeModel& d) {
    for (int t = 0; t < 3; ++t) {
      const arma::uword k = d.beta0[t]->n_elem, B = d.sizes[t]->n_elem;
      beta[t].set_size(k, d.m);
      s2[t].set_size(1, d.m);
      lam[t].set_size(B, d.m);
      lamst[t].set_size(B, d.m);
      shlam[t].set_size(B, d.m);
      rtlam[t].set_size(B, d.m);
    }
    q.set_size(3, d.m);
    ate.set_size(1, d.m);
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

// Sums over the retained draws of the regression functions at the units: the
// complier function at the units of cells (0,0) and (1,1) (the rows of Bz),
// and, when asked, the never-taker and always-taker functions of z (block 1
// of their coefficients) at the units of their two cells. A function is
// linear in its coefficients, g_i = x_i'b, so the sums over the draws of g_i
// and g_i^2 are x_i'(sum of b) and x_i'(sum of b b')x_i: the chain adds up b
// and b b', and the values at the units are formed once, after the run.
class FunctionSums {
 public:
  explicit FunctionSums(const TypeModel& d) : others_(d.gnaflag == 1) {
    const arma::ivec& kc = *d.sizes[0];
    const arma::uword kz = kc(0) + kc(1);
    const arma::uword n00 = d.Nf(0, 0), n = n00 + d.Nf(1, 1);
    requiredesign(d.Bz, n, kz);
    // Bz is block-diagonal: the rows of cell (0,0) carry the left piece, those
    // of cell (1,1) the right one.
    g_.pieces = {rddsteps::PackedRows(d.Bz.head_rows(n00), n00),
                 rddsteps::PackedRows(d.Bz.tail_rows(n - n00), n - n00)};
    g_.start(0, kz);
    if (!others_) return;
    const arma::ivec& kn = *d.sizes[1];
    const arma::ivec& ka = *d.sizes[2];
    const arma::mat Bn1 =
        arma::mat(arma::join_cols(d.Bnf(0, 0), d.Bnf(1, 0))).cols(kn(0), kn(0) + kn(1) - 1);
    const arma::mat Ba1 =
        arma::mat(arma::join_cols(d.Baf(0, 1), d.Baf(1, 1))).cols(ka(0), ka(0) + ka(1) - 1);
    requiredesign(Bn1, d.Nf(0, 0) + d.Nf(1, 0), Bn1.n_cols);
    requiredesign(Ba1, d.Nf(0, 1) + d.Nf(1, 1), Ba1.n_cols);
    gn_.pieces = {rddsteps::PackedRows(Bn1, Bn1.n_rows)};
    gn_.start(kn(0), Bn1.n_cols);
    ga_.pieces = {rddsteps::PackedRows(Ba1, Ba1.n_rows)};
    ga_.start(ka(0), Ba1.n_cols);
  }

  // Adds the coefficients of one retained draw.
  void add(const ChainState& s) {
    g_.add(s.beta(0, 0));
    if (!others_) return;
    gn_.add(s.beta(1, 0));
    ga_.add(s.beta(0, 1));
  }

  // gsum, g2sum, ...; the never-taker and always-taker sums stay empty when
  // those functions were not asked for.
  void result(qortyperddreg& out) const {
    g_.values(out.gsum, out.g2sum);
    if (!others_) return;
    gn_.values(out.gnsum, out.gn2sum);
    ga_.values(out.gasum, out.ga2sum);
  }

 private:
  // One function: its design in pieces of consecutive units, its
  // coefficients first .. first + k - 1, and their sums.
  struct Function {
    std::vector<rddsteps::PackedRows> pieces;
    arma::uword first = 0, k = 0;
    arma::vec b;   // sum of the coefficients
    arma::mat bb;  // sum of their outer products
    void start(arma::uword first_, arma::uword k_) {
      first = first_;
      k = k_;
      b.zeros(k);
      bb.zeros(k, k);
    }
    void add(const arma::vec& beta) {
      if (first + k > beta.n_elem)
        throw std::invalid_argument("a coefficient vector too short for its regression function");
      const double* part = beta.memptr() + first;
      for (arma::uword l = 0; l < k; ++l) {
        b[l] += part[l];
        for (arma::uword j = 0; j < k; ++j) bb.at(j, l) += part[j] * part[l];
      }
    }
    void values(arma::vec& sum, arma::vec& sum2) const {
      arma::uword n = 0;
      for (const rddsteps::PackedRows& X : pieces) n += X.n();
      sum.zeros(n);
      sum2.zeros(n);
      arma::uword i0 = 0;
      for (const rddsteps::PackedRows& X : pieces) {
        const arma::uvec& c = X.cols();
        for (arma::uword i = 0; i < X.n(); ++i) {
          double s1 = 0.0, s2 = 0.0;
          for (arma::uword j = 0; j < c.n_elem; ++j) {
            const double xj = X.at(i, j);
            s1 += xj * b[c[j]];
            double t = 0.0;
            for (arma::uword l = 0; l < c.n_elem; ++l) t += bb.at(c[l], c[j]) * X.at(i, l);
            s2 += xj * t;
          }
          sum[i0 + i] = s1;
          sum2[i0 + i] = s2;
        }
        i0 += X.n();
      }
    }
  };
  Function g_, gn_, ga_;
  bool others_;

  // A design whose rows are not the units of its cells, or whose columns are
  // not the coefficients of its function.
  static void requiredesign(const arma::mat& B, arma::uword n, arma::uword k) {
    if (B.n_rows != n || B.n_cols != k) {
      std::ostringstream msg;
      msg << "a regression-function design of " << B.n_rows << " x " << B.n_cols << " for " << n
          << " units and " << k << " coefficients";
      throw std::invalid_argument(msg.str());
    }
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

// The type splits of the main run, kept for the checks of the reduced runs:
// at every stride-th retained draw (rddsteps::keptsplits of them), the
// cross-products of each type's data (weighted under Student-t errors),
// packed per type as the upper triangle of X'X column by column followed by
// X'y, then the three residual sums of squares of the variance draws and the
// type totals. They give the full conditional ordinates of both reduced runs
// at any point without keeping the types of every unit. The store is
// allocated whole before the first draw: rddsteps::splitnumbers is what the
// estimator's memory check counts for it.
class MainSplits {
 public:
  explicit MainSplits(const TypeModel& d) : stride_(rddsteps::splitstride(d.m)) {
    const arma::uword k[3] = {d.beta0[0]->n_elem, d.beta0[1]->n_elem, d.beta0[2]->n_elem};
    packed_.reserve(rddsteps::splitnumbers(d.m, k));
  }

  // The cross-products to fill at retained draw j, or null where j is not kept.
  rddsteps::TypeMoments* slot(long j) { return j % stride_ == 0 ? &last_ : nullptr; }
  // Keeps the cross-products just filled, with the type totals of the draw.
  void keep(const arma::vec& totals) {
    for (int t = 0; t < 3; ++t) {
      const arma::mat& A = last_.XtX[t];
      for (arma::uword c = 0; c < A.n_cols; ++c)
        for (arma::uword r = 0; r <= c; ++r) packed_.push_back(A.at(r, c));
      packed_.insert(packed_.end(), last_.Xty[t].begin(), last_.Xty[t].end());
    }
    packed_.insert(packed_.end(), last_.ee, last_.ee + 3);
    packed_.insert(packed_.end(), totals.begin(), totals.end());
    ++kept_;
  }

  // The log ordinate of beta*, sum over the types of log N(beta*_t; b1, P1)
  // with P1 = B0inv(lambda*) + X'X / s2*_t and b1 = P1^-1 (B0inv b0 + X'y /
  // s2*_t) as the second reduced run forms them, at each kept split.
  arma::rowvec betaordinates(const TypeModel& d, const arma::field<arma::vec>& betastar,
                             const arma::field<double>& s2star,
                             const arma::field<arma::vec>& lamstar) const {
    arma::mat B0inv[3];
    arma::vec c0[3];
    for (int t = 0; t < 3; ++t) {
      const arma::ivec& sizes = *d.sizes[t];
      const int k = static_cast<int>(d.beta0[t]->n_elem);
      B0inv[t] = makeB0inv_(*d.A0inv[t], lamstar(kTypeSlots[t].r, kTypeSlots[t].c), sizes, k,
                            static_cast<int>(sizes.n_elem));
      c0[t] = B0inv[t] * (*d.beta0[t]);
    }
    return each(d, true, [&](const Split& x) {
      double sum = 0.0;
      for (int t = 0; t < 3; ++t) {
        const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
        arma::vec b1;
        arma::mat B1;
        const arma::mat P1 = betaregupdate1_(x.Xty[t], 0, x.XtX[t], static_cast<int>(x.Xty[t].n_elem),
                                             s2star(r, c), c0[t], B0inv[t], b1, B1);
        sum += pdfmvn1_(betastar(r, c), b1, P1);
      }
      return sum;
    });
  }

  // The log ordinate of (s2*, q*) as the first reduced run forms it, at each
  // kept split: log Dir(q*; alpha + n) plus, per type, log IG(s2*_t; (nu0_t +
  // n_t) / 2, (delta0_t + e'e_t) / 2) with the residual sum of squares e'e_t
  // of the kept draw.
  arma::rowvec s2qordinates(const TypeModel& d, const Priors& p, const arma::field<double>& s2star,
                            const arma::vec& qstar) const {
    return each(d, false, [&](const Split& x) {
      double sum = pdfdir_(qstar, d.alpha + x.totals);
      for (int t = 0; t < 3; ++t) {
        const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
        const double a1 = p.nu0f(r, c) + x.totals(t), d1 = p.delta0f(r, c) + x.ee[t];
        sum += pdfig1_(s2star(r, c), a1 / 2.0, d1 / 2.0);
      }
      return sum;
    });
  }

 private:
  // One kept split, unpacked.
  struct Split {
    arma::mat XtX[3];
    arma::vec Xty[3];
    double ee[3];
    arma::vec totals;
  };
  // f(split) at each kept split, in the order kept; the cross-products are
  // unpacked only with cross.
  template <class F>
  arma::rowvec each(const TypeModel& d, bool cross, const F& f) const {
    arma::rowvec out(kept_);
    const double* p = packed_.data();
    Split x;
    for (arma::uword i = 0; i < kept_; ++i) {
      Rcpp::checkUserInterrupt();
      for (int t = 0; t < 3; ++t) {
        const arma::uword k = d.beta0[t]->n_elem;
        if (!cross) {
          p += k * (k + 3) / 2;
          continue;
        }
        x.XtX[t].set_size(k, k);
        for (arma::uword l = 0; l < k; ++l)
          for (arma::uword r = 0; r <= l; ++r) x.XtX[t].at(r, l) = x.XtX[t].at(l, r) = *p++;
        x.Xty[t] = arma::vec(p, k);
        p += k;
      }
      for (int t = 0; t < 3; ++t) x.ee[t] = *p++;
      x.totals = arma::vec(p, 3);
      p += 3;
      out(i) = f(x);
    }
    return out;
  }

  std::int64_t stride_;
  arma::uword kept_ = 0;
  rddsteps::TypeMoments last_;
  std::vector<double> packed_;
};

// A reduced run checked against the main run: its row of log ordinates,
// their weights (pdfavg_), its average, the gap between that average and the
// average of the same ordinate over the main run's kept splits, and the
// margin the gap was held to.
struct CheckedRun {
  arma::rowvec row, weights;
  double average = 0.0, gap = 0.0, margin = 0.0;
  bool redone = false;
};

// Holding parameters at the posterior means, the alternation of the types
// and the parameters still drawn can stay for a whole reduced run among type
// splits that the main run did not visit (or visited only at its end), where
// the ordinate that the run averages is far lower: its average is then too
// low, and the log marginal likelihood too high, by about as much. The same
// ordinate over the main run's kept splits (mainrow) tells. A run whose
// average falls more than `margin` below the main run's is done again from
// the posterior means: restart() puts the chain there, the first types are
// drawn from them and kRestartBurn draws are discarded, so that the average
// does not start at the point itself. run(burn) gives the row of a run after
// burn discarded draws. With noise > 0 the margin is at least noise times
// the Monte Carlo error of the gap, the delta-method errors of the two
// averages combined: a margin near the spread of the averages themselves
// would take the noise of a short run for a run that left the region.
template <class Run, class Restart>
CheckedRun checkedrun(const char* which, const arma::rowvec& mainrow, double margin,
                      double noise, const Run& run, const Restart& restart) {
  constexpr int kRestartBurn = 100;
  arma::rowvec mainweights;
  const double mainaverage = pdfavg_(mainrow, mainweights);
  const double mainerror = noise > 0.0 ? margnse_(mainweights, kNseLags) : 0.0;
  CheckedRun out;
  auto average = [&] {
    out.average = pdfavg_(out.row, out.weights);
    out.gap = out.average - mainaverage;
    out.margin = noise > 0.0 ? std::max(margin, noise * std::hypot(margnse_(out.weights, kNseLags),
                                                                    mainerror))
                             : margin;
  };
  out.row = run(0);
  average();
  if (out.gap < -out.margin) {
    std::cout << "the " << which << " reduced run left the region of the main run: "
              << "it is run again from the posterior means" << std::endl;
    restart();
    out.row = run(kRestartBurn);
    average();
    out.redone = true;
  }
  return out;
}

// The fraction of the main run's draws, at most kDraws of them evenly spaced,
// whose observed-data log-likelihood exceeds that at the point (beta*, s2*,
// q*), both on the sampler's packed designs.
double fractionabove(const TypeModel& d, rddsteps::TypeWork& work, const DrawStore& draws,
                     const arma::field<arma::vec>& betastar, const arma::field<double>& s2star,
                     const arma::vec& qstar) {
  constexpr int kDraws = 100;
  const double atstar = work.loglik(betastar, s2star, qstar);
  const int count = std::min(d.m, kDraws);
  int above = 0;
  arma::field<arma::vec> beta(2, 2);
  arma::field<double> s2 = rddsteps::field22(0.0);
  for (int i = 0; i < count; ++i) {
    Rcpp::checkUserInterrupt();
    const arma::uword j = static_cast<arma::uword>((2.0 * i + 1.0) * d.m / (2.0 * count));
    for (int t = 0; t < 3; ++t) {
      const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
      beta(r, c) = draws.beta[t].col(j);
      s2(r, c) = draws.s2[t](0, j);
    }
    if (work.loglik(beta, s2, draws.q.col(j)) > atstar) ++above;
  }
  return static_cast<double>(above) / count;
}

}  // namespace

double rddsteps::settlemarginal(double delta, const std::vector<double>& values,
                                MarginalCheck& check) {
  bool finite = std::isfinite(delta) && std::isfinite(check.firstgap) &&
                std::isfinite(check.gap) && std::isfinite(check.halfgaps[0]) &&
                std::isfinite(check.halfgaps[1]);
  for (const double v : values) finite = finite && std::isfinite(v);
  check.finite = finite;
  check.trusted = finite && !check.between && !check.apart && !check.firstapart;
  if (!finite) return std::numeric_limits<double>::quiet_NaN();
  const double low1 = std::min(check.firstgap, 0.0), low2 = std::min(check.gap, 0.0);
  const double low3 = std::min(std::min(check.halfgaps[0], check.halfgaps[1]), 0.0);
  return std::sqrt(delta * delta + low1 * low1 + low2 * low2 + low3 * low3);
}

qortyperddreg rddsteps::sampletypes(const TypeModel& d, const ErrorModel& e,
                                    MarginalCheck* check) {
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
  DrawStore draws(d);
  s.typf(0, 0).zeros(d.Nf(0, 0));
  s.typf(1, 1).zeros(d.Nf(1, 1));
  for (int t = 0; t < 3; ++t)
    s.lambda(kTypeSlots[t].r, kTypeSlots[t].c) = (*d.lamstmean[t]) / (*d.lamscale[t]);
  rddsteps::StartReport start;
  {
    // Types classified before the fit, so that the chain starts near the main
    // mode; no random draw is made.
    const qortyperddreg st =
        rddsteps::startvalues(d.ysf, d.Bcf, d.Bnf, d.Baf, *d.sizes[1], *d.sizes[2], &start);
    for (int t = 0; t < 3; ++t) {
      const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
      s.beta(r, c) = st.betastf(r, c);
      s.s2(r, c) = st.s2stf(r, c);
    }
  }
  // The start of q: one Dirichlet draw, given the start's split of the mixed
  // cells, Dirichlet(alpha + its type totals) (from the prior alpha when the
  // cells were not split). Drawn from the prior alone, q_c is below 0.1 in
  // one start of five (alpha = 1): the first type draw then hands most units
  // of the mixed cells to the other types, and a chain that loses its
  // compliers this way may never regain them.
  s.q = rndiric_(d.alpha + rddsteps::startcounts(start, d.Nf));
  FunctionSums sums(d);
  const arma::ivec& kc = *d.sizes[0];
  const arma::ivec& kn = *d.sizes[1];
  const arma::ivec& ka = *d.sizes[2];
  rddsteps::TypeWork work(d.ysf, d.Bcf, d.Bnf, d.Baf, d.Nf, e.student, e.nu);
  const rddsteps::BlockModel model{{d.sizes[0], d.sizes[1], d.sizes[2]},
                                   {d.beta0[0], d.beta0[1], d.beta0[2]},
                                   {d.A0inv[0], d.A0inv[1], d.A0inv[2]},
                                   &p.nu0f,
                                   &p.delta0f};
  using rddsteps::Run;

  // Main run: burn-in and retained draws.
  qortyperddreg lamrec;
  MainSplits splits(d);
  const long total = static_cast<long>(d.n0) + d.m;
  for (long iter = 0; iter < total; ++iter) {
    Rcpp::checkUserInterrupt();
    const rddsteps::TypeCounts counts = work.types(s.beta, s.s2, s.q, s.typf);
    const arma::vec totals = rddsteps::typetotals(counts, d.Nf);
    s.q = rndiric_(d.alpha + totals);
    rddsteps::TypeMoments* moments = iter >= d.n0 ? splits.slot(iter - d.n0) : nullptr;
    const rddsteps::BlockOutputs block =
        work.block(Run::Main, model, s.beta, s.s2, s.lambda, nullptr, nullptr, moments);
    if (moments) splits.keep(totals);
    for (int t = 0; t < 3; ++t) {
      const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
      s.beta(r, c) = block.betaf(r, c);
      s.s2(r, c) = block.s2f(r, c);
    }
    // Smoothness given the coefficients just drawn; a block that no unit of
    // this type split informs is drawn with its coefficients from their
    // joint prior.
    const rddsteps::EmptyBlocks empty = rddsteps::emptyblocks(
        counts.nc00, counts.no00, counts.nc11, counts.no11, d.Nf, kc, kn, ka);
    lamrec = rddsteps::lamtypedraw(s.beta, s.lambda, kc, kn, ka, *d.b0p[0], *d.b0p[1],
                                   *d.b0p[2], *d.Fp[0], *d.Fp[1], *d.Fp[2], p.ulamf, p.vlamf,
                                   *d.lamscale[0], *d.lamscale[1], *d.lamscale[2],
                                   empty.any ? &empty : nullptr);
    s.lambda = lamrec.lamf;
    const arma::vec& bc = s.beta(0, 0);
    // The jump of the complier function at the threshold: first knot value of
    // the right piece minus the last knot value of the left piece.
    const double ate = bc(kc(0)) - bc(kc(0) - 1);
    if (reportnow(iter + 1, e.progress_every)) progressblock(iter + 1, ate, s, kc);
    if (iter >= d.n0) {
      draws.store(static_cast<int>(iter - d.n0), s, lamrec, ate);
      // The regression functions are formed only for the retained draws.
      sums.add(s);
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
  arma::rowvec elamst;
  const double pdflamst = pdfavg_(lrow, elamst);

  // First reduced run: smoothness fixed at lambda*; ordinate of (s2*, q*).
  // It starts where the main run ended; burn draws are discarded first.
  auto firstrun = [&](int burn) {
    arma::rowvec row(d.m);
    for (int i = -burn; i < d.m; ++i) {
      Rcpp::checkUserInterrupt();
      const rddsteps::TypeCounts counts1 = work.types(s.beta, s.s2, s.q, s.typf);
      const arma::vec counts = d.alpha + rddsteps::typetotals(counts1, d.Nf);
      s.q = rndiric_(counts);
      const double pdfq = pdfdir_(qstar, counts);
      const rddsteps::BlockOutputs block =
          work.block(Run::ReducedS2, model, s.beta, s.s2, lamstar, &s2star, nullptr);
      for (int t = 0; t < 3; ++t) {
        const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
        s.beta(r, c) = block.betaf(r, c);
        s.s2(r, c) = block.s2f(r, c);
      }
      if (i < 0) continue;
      const double pdfs2 = block.pdfs2f(0, 0) + block.pdfs2f(1, 0) + block.pdfs2f(0, 1);
      row(i) = pdfq + pdfs2;
      if (reportnow(i + 1, 20000.0)) {
        std::cout << "this is g in the first reduced run " << i + 1 << std::endl;
        std::cout << "this is pdfs2 " << pdfs2 << std::endl;
        std::cout << "this is pdfq " << pdfq << std::endl;
        std::cout << kStars << std::endl;
      }
    }
    return row;
  };
  const CheckedRun first = checkedrun(
      "first", splits.s2qordinates(d, p, s2star, qstar), rddsteps::kFirstRegionMargin,
      rddsteps::kFirstRegionNoise, firstrun, [&] {
        s.beta = betastar;
        s.s2 = s2star;
        s.q = qstar;
      });

  // Two other points of the coefficients, the posterior means of the first
  // and of the second half of the main run's retained draws: the identity
  // holds at each of them too (settlemarginal says what their estimates
  // tell), and their ordinates are averaged over the same draws of the
  // second reduced run as that of beta*.
  std::vector<arma::field<arma::vec>> halves(2, arma::field<arma::vec>(2, 2));
  {
    const arma::uword h = static_cast<arma::uword>(d.m / 2), last = static_cast<arma::uword>(d.m) - 1;
    for (int t = 0; t < 3; ++t) {
      const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
      halves[0](r, c) = arma::mean(draws.beta[t].cols(0, h - 1), 1);
      halves[1](r, c) = arma::mean(draws.beta[t].cols(h, last), 1);
    }
  }

  // Second reduced run: lambda*, s2* and q* fixed; ordinate of beta*. It
  // starts where the first reduced run ended; burn draws are discarded first.
  arma::field<arma::mat> priorcovf;
  arma::mat halfrows(2, d.m);  // the halves' means' ordinates, a row each
  auto secondrun = [&](int burn) {
    arma::rowvec row(d.m);
    for (int i = -burn; i < d.m; ++i) {
      Rcpp::checkUserInterrupt();
      work.types(s.beta, s2star, qstar, s.typf);
      rddsteps::BlockOutputs block = work.block(Run::ReducedBeta, model, s.beta, s2star, lamstar,
                                                nullptr, &betastar, nullptr, &halves);
      for (int t = 0; t < 3; ++t) {
        const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
        s.beta(r, c) = block.betaf(r, c);
      }
      if (i < 0) continue;
      row(i) = block.pdfbf(0, 0) + block.pdfbf(1, 0) + block.pdfbf(0, 1);
      for (int j = 0; j < 2; ++j) halfrows(j, i) = block.pdfotherf[j];
      priorcovf = std::move(block.priorcovf);
      if (reportnow(i + 1, 20000.0)) {
        std::cout << "this is g in the second reduced run " << i + 1 << std::endl;
        std::cout << "this is pdfb " << row(i) << std::endl;
        std::cout << kStars << std::endl;
      }
    }
    return row;
  };
  const CheckedRun second =
      checkedrun("second", splits.betaordinates(d, betastar, s2star, lamstar),
                 rddsteps::kRegionMargin, 0.0, secondrun, [&] { s.beta = betastar; });

  // The identity at the point.
  qortyperddreg out;
  out.pdflamst = pdflamst;
  out.pdfbs2q = first.average + second.average;
  out.loglik = loglik(d, e, betastar, s2star, qstar);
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
  // The identity at the two halves' means: the log-likelihood and the prior
  // ordinate of the coefficients move with the point, the ordinates of the
  // smoothness values, variances and type probabilities do not.
  rddsteps::MarginalCheck checked;
  for (int j = 0; j < 2; ++j) {
    double prior = 0.0;
    for (int t = 0; t < 3; ++t) {
      const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
      prior += rddsteps::instep("the prior ordinate of the coefficients", t, [&] {
        return pdfmvn1_(halves[j](r, c), *d.beta0[t], priorcovf(r, c));
      });
    }
    arma::rowvec weights;
    const double average = pdfavg_(halfrows.row(j), weights);
    checked.halfgaps[j] = (loglik(d, e, halves[j], s2star, qstar) - out.loglik) +
                          (prior - out.priorbeta) - (average - second.average);
  }
  // The delta method of margnse_ sees the error of each average over its own
  // draws; settlemarginal adds what the gaps and halfgaps show beyond them.
  const double delta = margnse_(
      arma::join_cols(arma::join_cols(elamst, first.weights), second.weights), kNseLags);
  checked.firstredone = first.redone;
  checked.firstgap = first.gap;
  checked.redone = second.redone;
  checked.gap = second.gap;
  checked.above = fractionabove(d, work, draws, betastar, s2star, qstar);
  checked.between = checked.above > rddsteps::kBetweenRegions;
  checked.firstapart = first.redone && first.gap < -first.margin;
  checked.apart = second.redone && second.gap < -second.margin;
  out.nse = rddsteps::settlemarginal(
      delta, {out.pdflamst, first.average, second.average, out.logmarg}, checked);
  if (check) *check = checked;

  out.betam = draws.typefield(draws.beta);
  out.s2m = draws.typefield(draws.s2);
  out.lamm = draws.typefield(draws.lam);
  out.lamstm = draws.typefield(draws.lamst);
  out.atem = std::move(draws.ate);
  out.qm = std::move(draws.q);
  sums.result(out);
  out.nu0f = p.nu0f;
  out.delta0f = p.delta0f;
  out.ulamf = p.ulamf;
  out.vlamf = p.vlamf;
  out.lamstf = lamstar;
  out.priorcovf = priorcovf;
  return out;
}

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
  return rddsteps::sampletypes(d, rddsteps::normalerrors(), nullptr);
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
  return rddsteps::sampletypes(d, rddsteps::studenterrors(nu), nullptr);
}
