// Per-type coefficient and variance blocks of the type model. For type t,
//   y_t = X_t beta_t + e,  e ~ N(0, s2_t I)     (Student-t: e_i | w_i ~ N(0, s2_t / w_i^2))
//   beta_t ~ N(b0_t, B0inv_t^-1),  s2_t ~ IG(nu0_t/2, delta0_t/2),
// where B0inv_t is the base precision with diagonal block j scaled by lambda_j.
// The prior is not conjugate: s2_t scales only the data part of the posterior
// precision. With Student-t errors every call first draws the root weights w_i
// from the current coefficients and variance and then runs the normal update on
// the weighted data (w_i y_i, w_i x_i').
#include "kolvantex_config.h"
#include "rdd/samplers/typesteps.h"
#include "rdd/samplers/stepsupport.h"
#include "regression/gaussreg.h"
#include "regression/studentt.h"
#include "distributions/densities.h"

#include <limits>

namespace {

using rddsteps::Run;

// What one call of a block is given, shared by its three types.
struct BlockInput {
  // The members are references and pointers into the arguments of the entry point that builds the
  // struct, so it must not outlive that call.
  const arma::field<arma::vec>& ycf;
  const arma::field<arma::vec>& ynf;
  const arma::field<arma::vec>& yaf;
  const arma::field<arma::mat>& Xcf;
  const arma::field<arma::mat>& Xnf;
  const arma::field<arma::mat>& Xaf;
  // Decides whether the never-takers' and always-takers' mixed-cell groups are stacked; a count of
  // 0 leaves their pure cell alone.
  const arma::field<int>& nof;
  const arma::ivec* sizes[3];
  // The current coefficients: the Student-t weights are drawn from them, and the new draw does not
  // otherwise condition on them.
  const arma::field<arma::vec>& betaf;
  const arma::field<double>& s2f;
  const arma::field<arma::vec>& lamf;
  const arma::vec* b0[3];
  const arma::mat* A0inv[3];
  // Null in the second reduced run, which draws no variance; runblock must test the run before it
  // dereferences either pointer.
  const arma::field<double>* nu0f;     // main and first reduced run
  const arma::field<double>* delta0f;
  const arma::field<double>* s2starf;  // first reduced run
  const arma::field<arma::vec>* betastarf;  // second reduced run
  bool student;
  // Read only when student is set; the normal entry points pass 0.
  double nu;
};

using rddsteps::TypeCells;

TypeCells typecells(const BlockInput& in, int t) {
  return rddsteps::typecells(t, in.ycf, in.ynf, in.yaf, in.Xcf, in.Xnf, in.Xaf, in.nof);
}

// y - X beta of the stacked data, formed cell by cell so that the stacked
// design can be handed over to the coefficient draw without a copy.
// A cell without rows adds nothing, whatever its column count.
arma::vec residual(const TypeCells& tc, const arma::vec& beta) {
  arma::vec e;
  for (int i = 0; i < tc.parts; ++i) {
    // An empty group may have a column count that does not match beta, and the product would then
    // fail with a size error.
    if (tc.X[i]->n_rows == 0) continue;
    const arma::vec part = *tc.y[i] - *tc.X[i] * beta;
    // Parts are appended in the order stack() uses, so entry i of e belongs to weight w_i. When no
    // cell has rows, e stays empty and its sum of squares is 0.
    e = e.is_empty() ? part : arma::vec(arma::join_cols(e, part));
  }
  return e;
}

// For each type: optional weights, prior precision, coefficient draw, then finishblock for the
// variance or the ordinate. The types share no state within a call, but they use the same random
// number stream, so changing the loop order changes the draws.
qortyperddreg runblock(const BlockInput& in, Run run) {
  using rddsteps::kTypeSlots;
  rddsteps::BlockOutputs o;

  for (int t = 0; t < 3; ++t) rddsteps::instep(rddsteps::blockstep(run), t, [&] {
    const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
    // Kept for the whole iteration because residual() reads the original cells after the stacked
    // copies are moved away.
    const TypeCells tc = typecells(in, t);
    arma::vec y;
    arma::mat X;
    rddsteps::stack(tc, y, X);
    const int n = static_cast<int>(X.n_rows);
    const int k = static_cast<int>(X.n_cols);
    const arma::ivec& sizes = *in.sizes[t];
    // The variance from before this call conditions both the weights and the coefficient draw; its
    // replacement is drawn afterwards, at the new beta.
    const double s2 = in.s2f(r, c);

    arma::vec w;
    if (in.student) {
      // Has to see the unweighted y and X, so it comes before the two scalings below.
      w = lamreggen_(y, n, X, in.betaf(r, c), s2, in.nu);
      y %= w;
      // Scaling a row by w_i turns variance s2 / w_i^2 into s2: with w_i = 2, y_i = 3 and x_i =
      // (1, 4) become 6 and (2, 8).
      X.each_col() %= w;
    }

    const arma::mat B0inv = makeB0inv_(*in.A0inv[t], in.lamf(r, c), sizes, k,
                                       static_cast<int>(sizes.n_elem));
    const arma::vec cvec = B0inv * (*in.b0[t]);

    const int flag = (run == Run::ReducedBeta) ? 1 : 0;
    // betastarf is null outside the second reduced run, so the current coefficients fill the
    // argument there, with flag 0.
    const arma::vec bstar = (run == Run::ReducedBeta) ? (*in.betastarf)(r, c) : in.betaf(r, c);
    arma::vec b1;
    arma::mat B1, B1inv;
    double logpdf = 0.0;
    // y and X are given up here and must not be read again; n and k were taken from X beforehand.
    const arma::vec beta =
        betareggen_(std::move(y), n, std::move(X), k, s2, cvec, B0inv, bstar, flag, b1, B1, B1inv,
                    logpdf);
    // The zeros passed as nu0 and delta0 in the second reduced run are never used: finishblock
    // returns before its variance draw.
    const bool variance = run != Run::ReducedBeta;
    rddsteps::finishblock(run, t, beta, logpdf, B0inv, n, variance ? (*in.nu0f)(r, c) : 0.0,
                          variance ? (*in.delta0f)(r, c) : 0.0, in.s2starf, [&] {
                            // Evaluated at the beta just drawn, and only when finishblock draws a
                            // variance. With weights, a raw residual of 1.5 and w_i = 2 give 3,
                            // which adds 9 to delta0.
                            arma::vec e = residual(tc, beta);
                            if (in.student) e %= w;  // the residual of the weighted data
                            return arma::dot(e, e);
                          }, o);
  });

  qortyperddreg out;
  out.betaf = std::move(o.betaf);
  // Only what the run produced is copied, so the NaN placeholders of the other fields do not reach
  // the caller's record.
  if (run == Run::ReducedBeta) {
    out.pdfbf = o.pdfbf;
    out.priorcovf = std::move(o.priorcovf);
  } else {
    out.s2f = o.s2f;
    if (run == Run::ReducedS2) out.pdfs2f = o.pdfs2f;
  }
  return out;
}

}  // namespace

// Declares a local named in from the caller's parameters, which must therefore carry exactly these
// names. The initialisers are positional: their order has to follow the members of BlockInput.
#define KV_BLOCK_INPUT(NU0, DELTA0, S2STAR, BETASTAR, STUDENT, NU)                      \
  BlockInput in{ycf,  ynf,  yaf,  Xcf,  Xnf,      Xaf,       nof,                      \
                {&kcf, &knf, &kaf}, betaf, s2f, lamf, {&beta0rc, &beta0rn, &beta0ra},   \
                {&A0invc, &A0invn, &A0inva}, NU0, DELTA0, S2STAR, BETASTAR, STUDENT, NU}

// Normal errors, main run: s2f supplies the variance for the coefficient draw, and the returned
// s2f is drawn given the new coefficients.
qortyperddreg betas2typerddgenmain_(
    const arma::field<arma::vec>& ycf, const arma::field<arma::vec>& ynf,
    const arma::field<arma::vec>& yaf, const arma::field<arma::mat>& Xcf,
    const arma::field<arma::mat>& Xnf, const arma::field<arma::mat>& Xaf, arma::field<int> nof,
    arma::ivec kcf, arma::ivec knf, arma::ivec kaf, arma::field<arma::vec> betaf,
    arma::field<double> s2f, arma::field<arma::vec> lamf, const arma::vec& beta0rc,
    const arma::vec& beta0rn, const arma::vec& beta0ra, const arma::mat& A0invc,
    const arma::mat& A0invn, const arma::mat& A0inva, const arma::field<double>& nu0f,
    const arma::field<double>& delta0f) {
  KV_BLOCK_INPUT(&nu0f, &delta0f, nullptr, nullptr, false, 0.0);
  return runblock(in, Run::Main);
}

// Draws like the main run and also returns pdfs2f, the log ordinate at s2starf under the inverse
// gamma that the new coefficients define.
qortyperddreg betas2typerddgenreduceds2_(
    const arma::field<arma::vec>& ycf, const arma::field<arma::vec>& ynf,
    const arma::field<arma::vec>& yaf, const arma::field<arma::mat>& Xcf,
    const arma::field<arma::mat>& Xnf, const arma::field<arma::mat>& Xaf, arma::field<int> nof,
    arma::ivec kcf, arma::ivec knf, arma::ivec kaf, arma::field<arma::vec> betaf,
    arma::field<double> s2f, arma::field<arma::vec> lamf, const arma::vec& beta0rc,
    const arma::vec& beta0rn, const arma::vec& beta0ra, const arma::mat& A0invc,
    const arma::mat& A0invn, const arma::mat& A0inva, const arma::field<double>& nu0f,
    const arma::field<double>& delta0f, arma::field<double> s2starf) {
  KV_BLOCK_INPUT(&nu0f, &delta0f, &s2starf, nullptr, false, 0.0);
  return runblock(in, Run::ReducedS2);
}

// Here s2f is the fixed variance and no new one is returned. The log ordinate in pdfbf is taken at
// betastarf, while betaf still returns a fresh draw.
qortyperddreg betas2typerddgenreducedbeta_(
    const arma::field<arma::vec>& ycf, const arma::field<arma::vec>& ynf,
    const arma::field<arma::vec>& yaf, const arma::field<arma::mat>& Xcf,
    const arma::field<arma::mat>& Xnf, const arma::field<arma::mat>& Xaf, arma::field<int> nof,
    arma::ivec kcf, arma::ivec knf, arma::ivec kaf, arma::field<arma::vec> betaf,
    arma::field<double> s2f, arma::field<arma::vec> lamf, const arma::vec& beta0rc,
    const arma::vec& beta0rn, const arma::vec& beta0ra, const arma::mat& A0invc,
    const arma::mat& A0invn, const arma::mat& A0inva, arma::field<arma::vec> betastarf) {
  KV_BLOCK_INPUT(nullptr, nullptr, nullptr, &betastarf, false, 0.0);
  return runblock(in, Run::ReducedBeta);
}

// Student-t main run with nu degrees of freedom; the weights are drawn anew in each call and are
// not returned.
qortyperddreg lamrootbetas2ttyperddgenmain_(
    const arma::field<arma::vec>& ycf, const arma::field<arma::vec>& ynf,
    const arma::field<arma::vec>& yaf, const arma::field<arma::mat>& Xcf,
    const arma::field<arma::mat>& Xnf, const arma::field<arma::mat>& Xaf, arma::field<int> nof,
    arma::ivec kcf, arma::ivec knf, arma::ivec kaf, arma::field<arma::vec> betaf,
    arma::field<double> s2f, arma::field<arma::vec> lamf, const arma::vec& beta0rc,
    const arma::vec& beta0rn, const arma::vec& beta0ra, const arma::mat& A0invc,
    const arma::mat& A0invn, const arma::mat& A0inva, const arma::field<double>& nu0f,
    const arma::field<double>& delta0f, double nu) {
  KV_BLOCK_INPUT(&nu0f, &delta0f, nullptr, nullptr, true, nu);
  return runblock(in, Run::Main);
}

// The ordinate of s2starf is conditional on the weights and coefficients drawn in this same call,
// since both enter the residual sum of squares.
qortyperddreg lamrootbetas2ttyperddgenreduceds2_(
    const arma::field<arma::vec>& ycf, const arma::field<arma::vec>& ynf,
    const arma::field<arma::vec>& yaf, const arma::field<arma::mat>& Xcf,
    const arma::field<arma::mat>& Xnf, const arma::field<arma::mat>& Xaf, arma::field<int> nof,
    arma::ivec kcf, arma::ivec knf, arma::ivec kaf, arma::field<arma::vec> betaf,
    arma::field<double> s2f, arma::field<arma::vec> lamf, const arma::vec& beta0rc,
    const arma::vec& beta0rn, const arma::vec& beta0ra, const arma::mat& A0invc,
    const arma::mat& A0invn, const arma::mat& A0inva, const arma::field<double>& nu0f,
    const arma::field<double>& delta0f, double nu, arma::field<double> s2starf) {
  KV_BLOCK_INPUT(&nu0f, &delta0f, &s2starf, nullptr, true, nu);
  return runblock(in, Run::ReducedS2);
}

// The weights are still drawn from betaf and s2f, not from betastarf, so the ordinate at betastarf
// is conditional on this call's weights.
qortyperddreg lamrootbetas2ttyperddgenreducedbeta_(
    const arma::field<arma::vec>& ycf, const arma::field<arma::vec>& ynf,
    const arma::field<arma::vec>& yaf, const arma::field<arma::mat>& Xcf,
    const arma::field<arma::mat>& Xnf, const arma::field<arma::mat>& Xaf, arma::field<int> nof,
    arma::ivec kcf, arma::ivec knf, arma::ivec kaf, arma::field<arma::vec> betaf,
    arma::field<double> s2f, arma::field<arma::vec> lamf, const arma::vec& beta0rc,
    const arma::vec& beta0rn, const arma::vec& beta0ra, const arma::mat& A0invc,
    const arma::mat& A0invn, const arma::mat& A0inva, double nu,
    arma::field<arma::vec> betastarf) {
  KV_BLOCK_INPUT(nullptr, nullptr, nullptr, &betastarf, true, nu);
  return runblock(in, Run::ReducedBeta);
}
