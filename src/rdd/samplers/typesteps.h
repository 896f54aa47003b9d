// The steps of the type-model Gibbs samplers: start values, latent type draws,
// per-type coefficient and variance blocks (normal and Student-t errors),
// smoothness draws and the observed-data mixture log-likelihoods.
#ifndef KOLVANTEX_RDD_SAMPLERS_TYPESTEPS_H
#define KOLVANTEX_RDD_SAMPLERS_TYPESTEPS_H

#include "kolvantex_config.h"
#include "rdd/samplers/qortyperddreg.h"

// Start values: least squares per type over the whole cells the type can occupy.
qortyperddreg startvaltype_(arma::field<arma::vec> ysf, arma::field<arma::mat> Bcf,
                            arma::field<arma::mat> Bnf, arma::field<arma::mat> Baf);

// Latent types of the units of the mixed cells, with normal (styperddgen1_) or
// Student-t (sttyperddgen1_) errors; regroups outcomes and design rows by type.
qortyperddreg styperddgen1_(const arma::field<arma::vec>& ysf, const arma::field<arma::mat>& Bcf,
                            const arma::field<arma::mat>& Bnf, const arma::field<arma::mat>& Baf,
                            arma::field<arma::vec> betaf, arma::field<double> s2f,
                            arma::field<arma::ivec>& typf, arma::field<int> Nf, arma::vec q,
                            int flag11);
// Takes the arguments of styperddgen1_ in the same order, with nu put in before flag11. typf is
// the one argument passed by non-const reference, so the new types can overwrite the caller's in
// place; the regrouped outcomes and rows come back in the result. betaf, s2f, Nf and q are copies,
// and the caller's current values survive the call.
qortyperddreg sttyperddgen1_(const arma::field<arma::vec>& ysf, const arma::field<arma::mat>& Bcf,
                             const arma::field<arma::mat>& Bnf, const arma::field<arma::mat>& Baf,
                             arma::field<arma::vec> betaf, arma::field<double> s2f,
                             arma::field<arma::ivec>& typf, arma::field<int> Nf, arma::vec q,
                             double nu, int flag11);

// Per-type coefficient and variance blocks, normal errors.
qortyperddreg betas2typerddgenmain_(
    const arma::field<arma::vec>& ycf, const arma::field<arma::vec>& ynf,
    const arma::field<arma::vec>& yaf, const arma::field<arma::mat>& Xcf,
    const arma::field<arma::mat>& Xnf, const arma::field<arma::mat>& Xaf, arma::field<int> nof,
    arma::ivec kcf, arma::ivec knf, arma::ivec kaf, arma::field<arma::vec> betaf,
    arma::field<double> s2f, arma::field<arma::vec> lamf, const arma::vec& beta0rc,
    const arma::vec& beta0rn, const arma::vec& beta0ra, const arma::mat& A0invc,
    const arma::mat& A0invn, const arma::mat& A0inva, const arma::field<double>& nu0f,
    const arma::field<double>& delta0f);
// Step of the first reduced run, where lambda is held at lambda* while coefficients and variances
// still move; that is why the variance prior nu0f, delta0f is still passed. s2starf is the fixed
// point of the ordinate and must not be confused with s2f, the current variances. The ordinates
// are averaged as the log of a mean of exponentials: two draws with log ordinates 0 and -10 give
// about -0.69, not -5, so a few high draws can carry the result.
qortyperddreg betas2typerddgenreduceds2_(
    const arma::field<arma::vec>& ycf, const arma::field<arma::vec>& ynf,
    const arma::field<arma::vec>& yaf, const arma::field<arma::mat>& Xcf,
    const arma::field<arma::mat>& Xnf, const arma::field<arma::mat>& Xaf, arma::field<int> nof,
    arma::ivec kcf, arma::ivec knf, arma::ivec kaf, arma::field<arma::vec> betaf,
    arma::field<double> s2f, arma::field<arma::vec> lamf, const arma::vec& beta0rc,
    const arma::vec& beta0rn, const arma::vec& beta0ra, const arma::mat& A0invc,
    const arma::mat& A0invn, const arma::mat& A0inva, const arma::field<double>& nu0f,
    const arma::field<double>& delta0f, arma::field<double> s2starf);
// Step of the second reduced run, with s2*, q* and lambda* held fixed. No variance is drawn, so
// nu0f and delta0f drop out and s2f has to carry s2* on every call. betastarf is the point at
// which the ordinate is taken, while betaf is the current state.
qortyperddreg betas2typerddgenreducedbeta_(
    const arma::field<arma::vec>& ycf, const arma::field<arma::vec>& ynf,
    const arma::field<arma::vec>& yaf, const arma::field<arma::mat>& Xcf,
    const arma::field<arma::mat>& Xnf, const arma::field<arma::mat>& Xaf, arma::field<int> nof,
    arma::ivec kcf, arma::ivec knf, arma::ivec kaf, arma::field<arma::vec> betaf,
    arma::field<double> s2f, arma::field<arma::vec> lamf, const arma::vec& beta0rc,
    const arma::vec& beta0rn, const arma::vec& beta0ra, const arma::mat& A0invc,
    const arma::mat& A0invn, const arma::mat& A0inva, arma::field<arma::vec> betastarf);

// The same blocks with Student-t errors: latent scale weights are drawn first.
qortyperddreg lamrootbetas2ttyperddgenmain_(
    const arma::field<arma::vec>& ycf, const arma::field<arma::vec>& ynf,
    const arma::field<arma::vec>& yaf, const arma::field<arma::mat>& Xcf,
    const arma::field<arma::mat>& Xnf, const arma::field<arma::mat>& Xaf, arma::field<int> nof,
    arma::ivec kcf, arma::ivec knf, arma::ivec kaf, arma::field<arma::vec> betaf,
    arma::field<double> s2f, arma::field<arma::vec> lamf, const arma::vec& beta0rc,
    const arma::vec& beta0rn, const arma::vec& beta0ra, const arma::mat& A0invc,
    const arma::mat& A0invn, const arma::mat& A0inva, const arma::field<double>& nu0f,
    const arma::field<double>& delta0f, double nu);
// nu belongs to the Student-t errors and nu0f to the variance prior. nu comes before s2starf, the
// last argument, so the list is that of the main step with one addition at the end.
qortyperddreg lamrootbetas2ttyperddgenreduceds2_(
    const arma::field<arma::vec>& ycf, const arma::field<arma::vec>& ynf,
    const arma::field<arma::vec>& yaf, const arma::field<arma::mat>& Xcf,
    const arma::field<arma::mat>& Xnf, const arma::field<arma::mat>& Xaf, arma::field<int> nof,
    arma::ivec kcf, arma::ivec knf, arma::ivec kaf, arma::field<arma::vec> betaf,
    arma::field<double> s2f, arma::field<arma::vec> lamf, const arma::vec& beta0rc,
    const arma::vec& beta0rn, const arma::vec& beta0ra, const arma::mat& A0invc,
    const arma::mat& A0invn, const arma::mat& A0inva, const arma::field<double>& nu0f,
    const arma::field<double>& delta0f, double nu, arma::field<double> s2starf);
// nu stays although the variance prior is gone: the scale weights are still drawn when the
// variances are fixed, and given the weights the errors are normal, which gives the coefficients a
// normal ordinate.
qortyperddreg lamrootbetas2ttyperddgenreducedbeta_(
    const arma::field<arma::vec>& ycf, const arma::field<arma::vec>& ynf,
    const arma::field<arma::vec>& yaf, const arma::field<arma::mat>& Xcf,
    const arma::field<arma::mat>& Xnf, const arma::field<arma::mat>& Xaf, arma::field<int> nof,
    arma::ivec kcf, arma::ivec knf, arma::ivec kaf, arma::field<arma::vec> betaf,
    arma::field<double> s2f, arma::field<arma::vec> lamf, const arma::vec& beta0rc,
    const arma::vec& beta0rn, const arma::vec& beta0ra, const arma::mat& A0invc,
    const arma::mat& A0invn, const arma::mat& A0inva, double nu,
    arma::field<arma::vec> betastarf);

// Smoothness draws and the block-scaled prior precision.
qortyperddreg lamtyperddgen_(arma::field<arma::vec> betaf, arma::ivec kcf, arma::ivec knf,
                             arma::ivec kaf, const arma::field<arma::vec>& b0cp,
                             const arma::field<arma::vec>& b0np,
                             const arma::field<arma::vec>& b0ap,
                             const arma::field<arma::mat>& Fcp, const arma::field<arma::mat>& Fnp,
                             const arma::field<arma::mat>& Fap,
                             const arma::field<arma::vec>& ulamf,
                             const arma::field<arma::vec>& vlamf, arma::vec lamscalec,
                             arma::vec lamscalen, arma::vec lamscalea);
// shape, rate and lambda are non-const references through which results reach the caller, besides
// the returned vector. All three have the same type, as do nu0 and delta0, so swapped arguments
// compile without a warning.
arma::vec lamstgen_(arma::vec beta, arma::field<arma::vec> b0, arma::field<arma::mat> K,
                    arma::ivec sizes, arma::vec nu0, arma::vec delta0, int nblocks, arma::vec c,
                    arma::vec& shape, arma::vec& rate, arma::vec& lambda);
// B is a copy, so the caller's unscaled matrix is unchanged and can be passed again with each new
// lambda; feeding a previous result back in would pile one scaling on another.
arma::mat makeB0inv_(arma::mat B, arma::vec lambda, arma::ivec sizes, int k, int nblocks);
// The elements of an Armadillo field may differ in size, so blocks of different dimension fit in
// one field. Matrices and vectors are matched by position, and both fields must list the blocks in
// the same order.
arma::field<arma::vec> fieldBinvfieldb0(arma::field<arma::mat> Bf, arma::field<arma::vec> b0f);

// Observed-data log-likelihoods of the type model.
double liktyperdd_(arma::field<arma::vec> ysf, arma::field<arma::mat> Bcf,
                   arma::field<arma::mat> Bnf, arma::field<arma::mat> Baf,
                   arma::field<arma::vec> betaf, arma::field<double> s2f, arma::vec q);
// No types or scale weights are passed, since both are summed or integrated out. The value
// therefore depends on the parameters alone and not on the current split: a unit that may be of
// two types adds log(q1 f1 + q2 f2), not the log density of the type last drawn.
double likttyperdd_(arma::field<arma::vec> ysf, arma::field<arma::mat> Bcf,
                    arma::field<arma::mat> Bnf, arma::field<arma::mat> Baf,
                    arma::field<arma::vec> betaf, arma::field<double> s2f, arma::vec q,
                    double nu);
// Here the coefficients come as one vector rather than a field with an element per type, and a
// single field Bnaf stands where liktyperdd_ takes Bnf and Baf.
double liktyperddr_(arma::field<arma::vec> ysf, arma::field<arma::mat> Bcf,
                    arma::field<arma::mat> Bnaf, arma::vec beta, arma::field<double> s2f,
                    arma::vec q);
// Same arguments as liktyperddr_ except that the coefficients are split into a field.
double liktype_(arma::field<arma::vec> ysf, arma::field<arma::mat> Bcf,
                arma::field<arma::mat> Bnaf, arma::field<arma::vec> betaf,
                arma::field<double> s2f, arma::vec q);

#endif
