// Gibbs samplers of the three-type fuzzy regression-discontinuity model with
// normal (gausstyperdd_) or Student-t (studenttyperdd_) errors, each with its log
// marginal likelihood by two reduced runs.
#ifndef KOLVANTEX_RDD_SAMPLERS_TYPESAMPLER_H
#define KOLVANTEX_RDD_SAMPLERS_TYPESAMPLER_H

#include "kolvantex_config.h"
#include "rdd/samplers/qortyperddreg.h"

#include <cstdint>
#include <vector>

namespace rddsteps {

// The arguments of a type sampler, by reference; index t = 0, 1, 2 is c, n, a.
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
inline ErrorModel normalerrors() { return {false, 0.0, 2000.0}; }
inline ErrorModel studenterrors(double nu) { return {true, nu, 20000.0}; }

// What the checks of the marginal likelihood found in one run.
//   firstgap: the log ordinate of (s2*, q*) averaged over the first reduced
//     run, less the same ordinate averaged over the main run's kept type
//     splits at their coefficients (at lambda*); gap: the same for the log
//     ordinate of beta* over the second reduced run (at s2*, q* and lambda*).
//     A reduced run that has left the region of the main run averages its
//     ordinate far lower; more than its margin below, the run is done again
//     from the posterior means (firstredone, redone), and the gap is then
//     that of the run kept. The second run's margin is kRegionMargin; the
//     first run's is kFirstRegionMargin or kFirstRegionNoise times the Monte
//     Carlo error of its gap, whichever is larger.
//   above: the fraction of the main run's draws whose log-likelihood exceeds
//     that at the posterior means. Where the posterior is one region it is
//     about 0; where the main run visited regions far apart, their mean lies
//     between them, where the likelihood is lower than at most draws
//     (between: above more than kBetweenRegions).
//   firstapart, apart: the first or the second reduced run, done again from
//     the posterior means, is still more than its margin below the main run.
//   halfgaps: the log marginal likelihood by the same identity at the
//     posterior means of the first and of the second half of the main run's
//     retained draws (the coefficients moved there, the variances, type
//     probabilities and smoothness values held at theirs), less the one at
//     the posterior means; the ordinate of the coefficients at each point is
//     averaged over the draws of the second reduced run that was kept.
//   finite: every number the log marginal likelihood, its nse and the gaps
//     are built from is finite (no NaN, no infinity).
//   trusted: finite, and neither between nor apart nor firstapart.
struct MarginalCheck {
  bool firstredone = false;
  double firstgap = 0.0;
  bool firstapart = false;
  bool redone = false;
  double gap = 0.0;
  bool apart = false;
  double halfgaps[2] = {0.0, 0.0};
  double above = 0.0;
  bool between = false;
  bool finite = true;
  bool trusted = true;
};

// The numerical standard error of the log marginal likelihood, and the
// verdict of its checks (check.finite and check.trusted, from the other
// fields of check, which the runs have filled).
//
// delta is the delta-method error of the three averaged ordinates over their
// own draws. Each average is the log of a mean of exp(ordinate): the mean is
// unbiased, its log is not (E log(mean) <= log E(mean)), so the estimate
// errs upwards on average, and where a few draws carry the mean it falls
// short by more than the draws' own spread shows. Two checks measure by how
// much from other draws:
//   - the gap of each reduced run to the same ordinate over the main run's
//     kept type splits: a reduced run held for its whole length among splits
//     where its ordinate is lower averages below the main run, and errs by
//     about as much;
//   - the halfgaps, the identity at two other points of the posterior. It
//     holds at every point, and the estimates at different points differ
//     only by the errors of their averages, each of which errs upwards on
//     average, the more the fewer draws carry its mean: one that comes out
//     lower than logmarg shows that logmarg is too high by at least about
//     the difference; one that comes out higher shows only a point where
//     fewer draws carry the mean.
// A gap above 0 is not an error of the reduced run either: with the
// parameters held at their posterior means the types spread less than over
// the main run, where the variances, type probabilities and smoothness
// values vary, and stay nearer the splits whose ordinate is highest. So the
// squares of the gaps below 0 and of the lower halfgap below 0 are added to
// delta^2.
//
// values holds the other numbers the estimate is built from (the three
// averaged ordinates and logmarg; the main run's averages enter through the
// gaps). When any of these, delta, a gap or a halfgap is not finite, the
// nse is NaN and the run is not trusted: a comparison with NaN is false, so
// a NaN gap would otherwise pass both checks unseen.
double settlemarginal(double delta, const std::vector<double>& values, MarginalCheck& check);
// The margins of the two checks. The ordinate of beta* over the type splits
// of one region of the posterior varies by a few units; over the splits of
// another it is tens to hundreds lower. The ordinate of (s2*, q*), of five
// parameters, varies less: over runs of 4,000 draws its averages over the
// first reduced run and over the main run's splits differ by at most 0.35 on
// ordinary samples, and a first reduced run held where the variances or the
// type probabilities of the main run have little mass averages it 1.5 to 3
// lower. Over runs of 50 draws the averages themselves differ by up to 1.6
// (300 units), hence the margin of three Monte Carlo errors.
constexpr double kRegionMargin = 10.0;
constexpr double kFirstRegionMargin = 1.0;
constexpr double kFirstRegionNoise = 3.0;
constexpr double kBetweenRegions = 0.25;

// The main run's type splits that the gaps are measured against: those of
// retained draws 0, s, 2 s, ... with the stride s = ceil(m / kKeptSplits),
// which makes ceil(m / s) <= kKeptSplits of them. Each keeps, per type t with
// k_t coefficients, the upper triangle of X'X and X'y, k_t (k_t + 3) / 2
// numbers, and the residual sums of squares and totals of the three types.
constexpr std::int64_t kKeptSplits = 500;
inline std::int64_t splitstride(int m) { return (m + kKeptSplits - 1) / kKeptSplits; }
inline std::int64_t keptsplits(int m) {
  if (m <= 0) return 0;
  const std::int64_t s = splitstride(m);
  return (m + s - 1) / s;
}
// The numbers all kept splits of a run of m retained draws hold, for types
// of k[0], k[1], k[2] coefficients.
inline std::uint64_t splitnumbers(int m, const arma::uword (&k)[3]) {
  std::uint64_t per = 6;
  for (const arma::uword kt : k) {
    const std::uint64_t c = kt;
    per += c * (c + 3) / 2;
  }
  return per * static_cast<std::uint64_t>(keptsplits(m));
}

// The sampler and its marginal likelihood; check, when given, receives what
// the checks found.
qortyperddreg sampletypes(const TypeModel& d, const ErrorModel& e, MarginalCheck* check);

}  // namespace rddsteps

qortyperddreg gausstyperdd_(
    arma::field<arma::vec> ysf, arma::mat Bz, arma::field<arma::mat> Bcf, int gnaflag,
    arma::vec beta0rc, arma::field<arma::vec> b0cp, arma::mat A0invc, arma::field<arma::mat> Fcp,
    arma::ivec kcf, arma::field<arma::mat> Bnf, arma::vec beta0rn, arma::field<arma::vec> b0np,
    arma::mat A0invn, arma::field<arma::mat> Fnp, arma::ivec knf, arma::field<int> Nf,
    arma::field<arma::mat> Baf, arma::vec beta0ra, arma::field<arma::vec> b0ap, arma::mat A0inva,
    arma::field<arma::mat> Fap, arma::ivec kaf, arma::vec lamstmeanc, arma::vec lamstsdc,
    arma::vec lamstmeann, arma::vec lamstsdn, arma::vec lamstmeana, arma::vec lamstsda,
    arma::vec lamscalec, arma::vec lamscalen, arma::vec lamscalea, double s2meanc, double s2sdc,
    double s2meann, double s2sdn, double s2meana, double s2sda, arma::vec alpha, int n0, int m);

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
    int m);

#endif
