// Library forms of the type-model steps that the samplers do not call: the
// per-type block with the conjugate joint draw of coefficients and variance,
// the latent type draws that return index lists, and the pointwise
// posterior summaries of the regression functions.
#ifndef KOLVANTEX_RDD_SAMPLERS_TYPESTEPS2_H
#define KOLVANTEX_RDD_SAMPLERS_TYPESTEPS2_H

#include "kolvantex_config.h"
#include "rdd/samplers/gridsummaries.h"
#include "rdd/samplers/qortyperddreg.h"

// Per type: (beta_t, s2_t) drawn jointly under beta_t | s2_t ~ N(b0_t, s2_t
// B0inv_t^-1), s2_t ~ IG(nu0_t/2, delta0_t/2), B0inv_t the base precision with
// its diagonal blocks scaled by lamf. Fills betaf, s2f, priorcovf and, with
// flag == 1, the log ordinates pdfs2f (at s2*) and pdfbf (at beta* given s2*).
qortyperddreg betas2typerddgen_(
    const arma::field<arma::vec>& ycf, const arma::field<arma::vec>& ynf,
    const arma::field<arma::vec>& yaf, const arma::field<arma::mat>& Xcf,
    const arma::field<arma::mat>& Xnf, const arma::field<arma::mat>& Xaf, arma::field<int> nof,
    arma::ivec kcf, arma::ivec knf, arma::ivec kaf, arma::field<arma::vec> lamf,
    const arma::vec& beta0rc, const arma::vec& beta0rn, const arma::vec& beta0ra,
    const arma::mat& A0invc, const arma::mat& A0invn, const arma::mat& A0inva,
    const arma::field<double>& nu0f, const arma::field<double>& delta0f, int flag,
    arma::field<arma::vec> betastarf, arma::field<double> s2starf);

// Latent types of the mixed cells as styperddgen1_ / sttyperddgen1_ (same
// draws), with every argument taken by value: the caller's typf is left as it
// is. The groups are gathered through the index lists indcf and indof, which
// are returned as well.
qortyperddreg styperddgen_(arma::field<arma::vec> ysf, arma::field<arma::mat> Bcf,
                           arma::field<arma::mat> Bnf, arma::field<arma::mat> Baf,
                           arma::field<arma::vec> betaf, arma::field<double> s2f,
                           arma::field<arma::ivec> typf, arma::field<int> Nf, arma::vec q,
                           int flag11);
qortyperddreg sttyperddgen_(arma::field<arma::vec> ysf, arma::field<arma::mat> Bcf,
                            arma::field<arma::mat> Bnf, arma::field<arma::mat> Baf,
                            arma::field<arma::vec> betaf, arma::field<double> s2f,
                            arma::field<arma::ivec> typf, arma::field<int> Nf, arma::vec q,
                            double nu, int flag11);

#endif
