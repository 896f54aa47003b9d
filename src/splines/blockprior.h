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

// Smallest eigenvalue of a symmetric matrix P over its largest, taken in its
// unit-diagonal form D^-1/2 P D^-1/2 (D the diagonal of P); 0 when P has a
// diagonal entry that is not positive or a value that is not finite, or when
// the eigenvalues cannot be computed. Multiplying P by a positive number does
// not change it.
double scaledeigenratio(const arma::mat& P);

// The unit-diagonal form H = D^-1/2 P D^-1/2 of a symmetric matrix P (D the
// diagonal of P) and the scales s = D^-1/2; false, with nothing written, when
// P is empty, has a value that is not finite or a diagonal entry that is not
// positive.
bool unitdiagonal(const arma::mat& P, arma::vec& s, arma::mat& H);

// r' inv(P) r for a symmetric positive semi-definite P, computed from the
// eigenvalues of its unit-diagonal form, so that it does not depend on the
// units of P's rows and columns; infinite where that form has an eigenvalue
// within the rounding of its largest (P singular to working precision) or
// cannot be factorised.
double inversequadratic(const arma::mat& P, const arma::vec& r);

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
