// Module values handed back to R: R lists built from fields, numeric matrices
// with fixed row and column names, and two field utilities.
//
// R representation (RcppArmadillo's conversion): a double is a numeric vector
// of length 1, an arma::vec or arma::ivec of n values an n x 1 matrix (never a
// plain vector), an arma::uvec an n x 1 double matrix, an arma::mat a matrix
// with its `dim`, a whole field a list of its cells in column-major order with
// `dim`. Index vectors stay 0-based unless a builder says it adds 1.
#ifndef KOLVANTEX_TOOLKIT_RLISTS_H
#define KOLVANTEX_TOOLKIT_RLISTS_H

#include "kolvantex_config.h"

#include <string>

// ---- one list element per row (column 0 of the field) -------------------------
// Given names must match the number of rows; a prefix names the elements
// prefix0, prefix1, ...
Rcpp::List makelistfromvecfield_(arma::field<arma::vec> F);
Rcpp::List makelistfromvecfield_(arma::field<arma::vec> F, Rcpp::CharacterVector names);
Rcpp::List makelistfromvecfieldwithnames_(arma::field<arma::vec> F, std::string prefix);
Rcpp::List makelistfrommatfield_(arma::field<arma::mat> F);
Rcpp::List makelistfrommatfield_(arma::field<arma::mat> F, Rcpp::CharacterVector names);
Rcpp::List makelistfrommatfieldwithnames_(arma::field<arma::mat> F, std::string prefix);
Rcpp::List makelistfromivecfield_(arma::field<arma::ivec> F);
Rcpp::List makelistfromivecfield_(arma::field<arma::ivec> F, Rcpp::CharacterVector names);
// Every index plus 1: R receives 1-based positions.
Rcpp::List makelistfromuvecfield_(arma::field<arma::uvec> F);

// ---- cell lists of square fields ------------------------------------------------
// With m the number of columns, a list of 2m elements: element r + m c holds
// cell (r, c) for r, c < m, the rest stays NULL. A 2 x 2 field gives its cells
// in the order (0,0), (1,0), (0,1), (1,1); a 2 x 1 field cell (0,0) and NULL.
// A field of more than two columns has more cells than its list has elements
// and is rejected. The named variants call element r + m c prefix, r, c
// (ys00, ys10, ys01, ys11) and leave the others unnamed (""). Indices unchanged.
Rcpp::List listfrom22colvecfield_(arma::field<arma::vec> F);
Rcpp::List listfrom22colvecfieldwithnames_(arma::field<arma::vec> F, std::string prefix);
Rcpp::List listfrom22matfield_(arma::field<arma::mat> F);
Rcpp::List listfrom22matfieldwithnames_(arma::field<arma::mat> F, std::string prefix);
Rcpp::List listfrom22uvecfield_(arma::field<arma::uvec> F);
Rcpp::List listfrom22uvecfieldwithnames_(arma::field<arma::uvec> F, std::string prefix);

// The cells of row 0, indices unchanged.
Rcpp::List listfromuvecrowfield_(arma::field<arma::uvec> F);

// ---- named numeric matrices ---------------------------------------------------------
// Posterior table: columns postmean, postsd, postmedian, lower, upper, ineff.
Rcpp::NumericMatrix nummatwithcolnames_(arma::mat X);
Rcpp::NumericMatrix nummatwithcolnames_(arma::mat X, Rcpp::CharacterVector names);
// Prior table: columns priormean, priorsd.
Rcpp::NumericMatrix nummatwithcolnames0_(arma::mat X);
// 5 x 6: rows mean, sd, median, q.025, q.975; columns atetrue, atebayes,
// coverbayes, marg, ateIK, coverIK.
Rcpp::NumericMatrix nummatwithcolnamesout_(arma::mat X);

// ---- field utilities -------------------------------------------------------------------
// Column 0 of F1, then column 0 of F2, as one (a + b) x 1 field.
arma::field<arma::vec> mergecolvecfield_(arma::field<arma::vec> F1, arma::field<arma::vec> F2);
arma::field<arma::mat> mergecolvecfield_(arma::field<arma::mat> F1, arma::field<arma::mat> F2);
// y at the 0-based positions of cell (0,0), then of cell (1,0), ..., stacked.
arma::vec sortandrbindgivenuvecfield_(arma::vec y, arma::field<arma::uvec> I);

#endif
