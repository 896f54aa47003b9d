// Splits a sample into the four cells of side of the threshold by treatment
// received (see qortyperddnewdat.h) and regroups it cell by cell.
#ifndef KOLVANTEX_RDD_DATA_SORTER_H
#define KOLVANTEX_RDD_DATA_SORTER_H

#include "kolvantex_config.h"
#include "rdd/data/qortyperddnewdat.h"

qortyperddnewdat sorttyperdall_(arma::vec y, arma::ivec x, arma::vec z, double tau);
// W: spline covariates (Wssrt, Wsf).
qortyperddnewdat sorttyperdall_(arma::vec y, arma::ivec x, arma::vec z, double tau, arma::mat W);
// W: linear covariates (Wlsrt, Wlf).
qortyperddnewdat sorttyperdall0_(arma::vec y, arma::ivec x, arma::vec z, double tau, arma::mat W);
// Wl: linear covariates, Ws: spline covariates.
qortyperddnewdat sorttyperdall_(arma::vec y, arma::ivec x, arma::vec z, double tau, arma::mat Wl,
                                arma::mat Ws);

#endif
