// The per-type coefficient and variance block with the conjugate prior
//   beta_t | s2_t ~ N(b0_t, s2_t B0inv_t^-1),  s2_t ~ IG(nu0_t/2, delta0_t/2),
// drawn jointly: s2_t from its marginal posterior, then beta_t given it.
#include "kolvantex_config.h"
#include "rdd/samplers/typesteps2.h"
#include "rdd/samplers/typesteps.h"
#include "rdd/samplers/stepsupport.h"
#include "regression/gaussreg.h"


// Takes the three types in turn: stacks a type's rows, builds its prior precision and leaves the
// joint draw to betas2reggen1_. No current coefficients or variance are passed in, because s2_t is
// drawn with beta_t integrated out. betastarf and s2starf are indexed at each type slot whatever
// flag is, so both need their 2 x 2 cells even when no ordinates are wanted.
qortyperddreg betas2typerddgen_(
    const arma::field<arma::vec>& ycf, const arma::field<arma::vec>& ynf,
    const arma::field<arma::vec>& yaf, const arma::field<arma::mat>& Xcf,
    const arma::field<arma::mat>& Xnf, const arma::field<arma::mat>& Xaf, arma::field<int> nof,
    arma::ivec kcf, arma::ivec knf, arma::ivec kaf, arma::field<arma::vec> lamf,
    const arma::vec& beta0rc, const arma::vec& beta0rn, const arma::vec& beta0ra,
    const arma::mat& A0invc, const arma::mat& A0invn, const arma::mat& A0inva,
    const arma::field<double>& nu0f, const arma::field<double>& delta0f, int flag,
    arma::field<arma::vec> betastarf, arma::field<double> s2starf) {
  using rddsteps::kTypeSlots;
  const arma::ivec* sizes[3] = {&kcf, &knf, &kaf};
  const arma::vec* b0[3] = {&beta0rc, &beta0rn, &beta0ra};
  const arma::mat* A0inv[3] = {&A0invc, &A0invn, &A0inva};

  rddsteps::BlockOutputs o;

  for (int t = 0; t < 3; ++t) {
    const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
    arma::vec y;
    arma::mat X;
    rddsteps::stack(rddsteps::typecells(t, ycf, ynf, yaf, Xcf, Xnf, Xaf, nof), y, X);
    const int n = static_cast<int>(X.n_rows);
    const int k = static_cast<int>(X.n_cols);

    const arma::mat B0inv = makeB0inv_(*A0inv[t], lamf(r, c), *sizes[t], k,
                                       static_cast<int>(sizes[t]->n_elem));
    // Prior precision times prior mean, the prior's share of the right-hand side of the normal
    // equations; s2_t is left out because it scales the prior and the data alike.
    const arma::vec cvec = B0inv * (*b0[t]);

    // The regression gets the data only as n, y'y, X'y and X'X, so the stacked rows are not needed
    // after this.
    const double yty = arma::dot(y, y);
    const arma::vec Xty = X.t() * y;
    const arma::mat XtX = X.t() * X;
    const qorreg d = betas2reggen1_(yty, Xty, n, XtX, k, *b0[t], cvec, B0inv, nu0f(r, c),
                                    delta0f(r, c), betastarf(r, c), s2starf(r, c), flag);
    o.betaf(r, c) = d.beta;
    o.s2f(r, c) = d.s2;
    o.priorcovf(r, c) = B0inv;
    // With any other flag the ordinates keep the NaN that BlockOutputs starts with.
    if (flag == 1) {
      o.pdfs2f(r, c) = d.ords2;
      o.pdfbf(r, c) = d.ordbeta;
    }
  }

  qortyperddreg out;
  out.betaf = std::move(o.betaf);
  out.s2f = o.s2f;
  out.pdfs2f = o.pdfs2f;
  out.pdfbf = o.pdfbf;
  out.priorcovf = std::move(o.priorcovf);
  return out;
}
