// Internal pieces shared by the spline design builders: the Gaussian prior of
// one coefficient block (Ornstein-Uhlenbeck, g-prior or linear), the spline
// block of one covariate column, and the running block-diagonal assembly of a
// design. Not part of the exported library.
#ifndef KOLVANTEX_SPLINES_BLOCKPRIOR_H
#define KOLVANTEX_SPLINES_BLOCKPRIOR_H

#include "kolvantex_config.h"
#include "regression/qorreg.h"

#include <stdexcept>
#include <string>

namespace kvsplines {

// A block prior that the data at hand cannot carry; the data builders put the
// name of the block in front of the message.
struct prior_error : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// Runs build() and returns its value; a prior_error it raises comes out with
// `name` (the block or column it concerns) in front of its message.
template <class Build>
auto named(const std::string& name, Build&& build) -> decltype(build()) {
  try {
    return build();
  } catch (const prior_error& e) {
    throw prior_error(name + ": " + e.what());
  }
}

// One coefficient block: its design columns, prior mean, covariance,
// precision and the upper Cholesky factor of the precision (F'F = P).
struct priorblock {
  arma::mat B;
  arma::vec b;
  arma::mat C;
  arma::mat P;
  arma::mat F;
};

// Whether the columns of a design B are independent with a margin that the
// factorisations of its cross-product can use: its smallest singular value is
// at least 1e-6 of its largest. The spline bases of ordinary designs, in
// knot-value form and therefore free of the data's units, stay above 1e-3; a
// basis with more knots than the data have distinct values between them is
// singular to rounding, about 1e-16.
bool wellconditioned(const arma::mat& B);

// Whether z has a value more than once.
bool hasties(const arma::vec& z);

// The running variable z of one side of the threshold tau with values that
// cluster taken as the tied values they nearly are: when the distinct values
// of z fall into two or more groups, each held by at least three units (a
// value that three units share is such a group), and the widest group spans
// at most kclusterwidth of the narrowest gap between neighbouring groups,
// every value becomes the smallest value of its group, those of the last
// group its largest, so that knots placed on these values reach every unit.
// A group of several values next to tau that would be as narrow with tau
// among them takes tau instead (values at and just above the threshold are
// the values at it). Any other z, and tied values, are returned as they are.
// The shape of the values alone does not tell clusters from continuous bulks
// far apart (a bulk of width 1 beside values 40 away has the ratio of whole
// numbers with a jitter of 0.025); whether the knot placements take these
// values is decided at the knots (placeheld).
arma::vec tiedvalues(const arma::vec& z, double tau);

// The number of distinct values of v, the values the knot placements take of
// z (z itself or heldvalues(z, tau, ...)), in words for a message: `plain`
// after it ("4 distinct"); where v has fewer distinct values than z, "4
// clusters of nearly equal values" where z's values cluster (tiedvalues),
// otherwise "4 shared values" (stray values taken as the nearest shared one).
std::string valuecount(const arma::vec& z, const arma::vec& v, double tau,
                       const std::string& plain);

// The largest ratio of a group's width to the gap between groups at which
// tiedvalues takes the groups as tied values. Whole numbers plus U(0, jit)
// come at about jit: knots that the walk places inside such clusters give the
// jump posterior sds of 3 to 3000 (ties: 0.25) for jit from 1e-4 to 1e-2, and
// still 1.2 at jit = 0.3, so no bound takes in every sample that needs it.
// The groups of three units and this bound keep continuous samples out: the
// cells of samples of 40 to 1,000 units from uniform, normal, log-normal,
// chi-square and Student-t laws, rounded or not, came no lower than 0.07, and
// a cell of six values split into two triples comes under 0.05 3 to 5 times
// in 100,000. Heaped samples (most units at whole numbers) can come under it
// in cells of a few dozen units, where a value next to a heap joins it.
constexpr double kclusterwidth = 0.05;

// Smallest eigenvalue of a symmetric matrix P over its largest, taken in its
// unit-diagonal form D^-1/2 P D^-1/2 (D the diagonal of P); 0 when P has a
// diagonal entry that is not positive or a value that is not finite, or when
// the eigenvalues cannot be computed. Multiplying P by a positive number does
// not change it.
double scaledeigenratio(const arma::mat& P);

// Whether a block's prior precision P factorises with a margin that survives
// whatever positive number the samplers multiply it by (a smoothness value;
// the prior ordinate of the marginal likelihood factorises lambda P alone):
// scaledeigenratio(P) is at least kPrecisionMargin. The Cholesky
// factorisation in floating point depends on P through its unit-diagonal
// form, which lambda P shares, and lambda P differs from the exact product by
// a rounding of each entry; once the ratio comes within a few rounding errors
// of 0 the factorisation of lambda P fails for some lambda and not for others.
// Measured on spline blocks of 6 and 7 knot values: a fifth to a third of the
// lambda in [0.01, 100] failed at ratios of 4e-17 and below, none of 1000 at
// 1e-15 and above. The bound lies three orders of magnitude above that, and
// the eigenvalues that decide it are accurate to about 1e-16 of the largest,
// so that no rounding decides it. It is the bound that the identification
// test (wellconditioned) sets for the g-prior blocks, whose precision B'B / n
// has an eigenvalue ratio of at least (1e-6)^2. The O-U blocks of ordinary
// designs (a variable of order 1, up to two dozen knot values) have ratios of
// 1.7e-8 and more.
constexpr double kPrecisionMargin = 1e-12;
bool factoredwithmargin(const arma::mat& P);

// The shortfall of a ratio below kPrecisionMargin in words: "its smallest
// eigenvalue, on a unit diagonal, is 9.41e-13 of its largest, less than
// 1e-12", or "... is 0 to rounding" below 1e-15, where the eigenvalue is
// within the rounding of its computation.
std::string marginshortfall(double ratio);

// Ornstein-Uhlenbeck prior of the knot values g of a spline block with
// design B (r x k) and difference transform T (k x k). u = T g holds two free
// knot values and k - 2 standardised O-U innovations. With freelast = false
// T is the forward transform (lower triangular, the first two values free);
// with freelast = true it is the backward one (upper triangular, the last two
// free). The free values have mean (mu(p), mu(p+1)) and covariance V2, their
// block of inv(B'B / n); the innovations are standard normal. Hence
// mean = inv(T) e, covariance = inv(T) D2 inv(T)', precision = T' D1 T with
// D1 = inv(D2). The precision is assembled from T, never by inverting C; the
// mean comes from oumean. A prior whose precision does not factorise with the
// margin of factoredwithmargin, or whose precision or covariance does not
// factorise, ends in a prior_error: one that names the largest knot gap when
// a gap exceeds 2 (the autoregression coefficient 1 - gap is then below -1),
// otherwise one that names the number of knot values, which alone brings a
// precision of smaller gaps so near singular.
priorblock ouprior(const arma::mat& B, const arma::mat& T, double n,
                   const arma::vec& mu, arma::uword p, bool freelast);

// Mean of the knot values under the Ornstein-Uhlenbeck prior: inv(T) e with
// e = (mu(p), mu(p+1), 0, ..., 0) (freelast: the two values last), computed
// by the recursion of the increments so that it stays exact for any gaps.
arma::vec oumean(const arma::mat& T, const arma::vec& mu, arma::uword p, bool freelast);

// g-prior of a spline block: precision B'B / n, covariance its inverse; the
// mean is still inv(J) (mu(p), mu(p+1), 0, ..., 0) with J the forward transform.
priorblock gprior(const arma::mat& B, const arma::mat& J, double n,
                  const arma::vec& mu, arma::uword p);

// A block that enters linearly with the given prior mean: precision
// X'X / divisor, covariance its inverse.
priorblock linearblock(const arma::mat& X, double divisor, const arma::vec& mean);

// Knots of one covariate column with a requested knot count above 4: the
// sample quantiles at nk equally spaced probabilities from 0 to 1 when
// useq == 1, otherwise grid knots with minimum count 1 from min(x) to max(x).
// Grid knots fewer than `least` (a far value leaves the grid's intervals
// between it and the other values empty) give way to the quantile knots; when
// these are tied as well, the column cannot carry a spline and a prior_error
// says so.
arma::vec covariateknots(const arma::vec& x, int nk, int useq, arma::uword least);

// Knots and reduced basis (first knot dropped) of one covariate column with a
// requested knot count above 4: quantile knots when useq == 1, otherwise grid
// knots with minimum count 1 from min(x) to max(x), at least `least` of them
// (covariateknots). Fills the knots, the basis and its forward transform J.
void covariatespline(const arma::vec& x, int nk, int useq, arma::uword least, arma::vec& knots,
                     arma::mat& B, arma::mat& J);

// Running assembly of a block design: the design columns side by side, the
// covariance and precision block-diagonal, the means stacked, and one field
// cell per block.
struct blockdesign {
  arma::mat design, C, P;
  arma::vec mean;
  arma::field<arma::mat> Bp, A0p, A0invp, Fp;
  arma::field<arma::vec> b0p;
  arma::ivec kf;

  explicit blockdesign(arma::uword nblocks);
  // Put blk into cell j; the first block added starts the running pieces,
  // every later one is appended to them.
  void add(arma::uword j, const priorblock& blk);
  // Writes the design, the stacked prior and the per-block fields, with the
  // knot vectors Kf, into out.
  void fill(qorreg& out, const arma::field<arma::vec>& Kf) const;

 private:
  bool started = false;
};

// Adds the block of one covariate column w as block j of D: a spline when
// its knot count nk is above 4 (knot rule useq(iuseq), read only then;
// O-U or g-prior form), otherwise one linear column with precision w'w (O-U
// form) or w'w / n (g-prior form). Consumes two entries of mu from p for a
// spline, one for a linear column, and advances p. Returns the knots (empty
// for a linear column).
arma::vec addcovariate(blockdesign& D, arma::uword j, const arma::vec& w, int nk,
                       const arma::ivec& useq, arma::uword iuseq, double n, const arma::vec& mu,
                       arma::uword& p, bool gprior);

// addcovariate for column `column` (counted from 1) of the estimator's
// spline covariates: a prior the column cannot carry is reported with it.
arma::vec addcovariatecolumn(blockdesign& D, arma::uword j, const arma::vec& w, int nk,
                             const arma::ivec& useq, arma::uword iuseq, double n,
                             const arma::vec& mu, arma::uword& p, bool gprior,
                             arma::uword column);

}  // namespace kvsplines

#endif
