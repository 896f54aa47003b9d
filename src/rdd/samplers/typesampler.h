// Gibbs samplers of the three-type fuzzy regression-discontinuity model with
// normal (gausstyperdd_) or Student-t (studenttyperdd_) errors, each with its log
// marginal likelihood by two reduced runs.
#ifndef KOLVANTEX_RDD_SAMPLERS_TYPESAMPLER_H
#define KOLVANTEX_RDD_SAMPLERS_TYPESAMPLER_H

#include "kolvantex_config.h"
#include "rdd/samplers/qortyperddreg.h"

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
