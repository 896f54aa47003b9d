// The estimator of the fuzzy regression-discontinuity type model: data
// preparation, sampling, summaries and the result list of class "kolvantex".
#ifndef KOLVANTEX_ESTIMATOR_ESTIMATOR_H
#define KOLVANTEX_ESTIMATOR_ESTIMATOR_H

#include "kolvantex_config.h"

#include <string>

Rcpp::List kolvantextqvlam0(arma::vec y, arma::ivec x, arma::vec z, SEXP Wl, SEXP Ws, double tau,
                            arma::vec p, arma::ivec mz, arma::ivec mzdel, SEXP mzna, SEXP mzw,
                            arma::vec b0c, arma::vec b0n, arma::vec b0a, arma::vec lamstmeanc,
                            arma::vec lamstsdc, arma::vec lamstmeann, arma::vec lamstsdn,
                            arma::vec lamstmeana, arma::vec lamstsda, arma::vec lamscalec,
                            arma::vec lamscalen, arma::vec lamscalea, double s2meanc,
                            double s2sdc, double s2meann, double s2sdn, double s2meana,
                            double s2sda, arma::vec alpha, std::string distribution, SEXP nu,
                            int n0, int m);

#endif
