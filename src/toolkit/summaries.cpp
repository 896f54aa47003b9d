#include "kolvantex_config.h"
#include "toolkit/summaries.h"
#include "toolkit/rconvert.h"
#include "toolkit/rstats.h"

#include <cmath>
#include <vector>

namespace {

// Median and the bounds of the central 95% interval, in the table's order.
arma::vec summary_probabilities() { return arma::vec{0.5, 0.025, 0.975}; }

// Columns mean, sd (divisor G - 1; 0 for a single draw), median, 0.025 and
// 0.975 quantiles of the G x p matrix Y, one row per parameter. The moments
// are the matrix library's, so a missing draw makes them NaN; R's quantiles
// drop missing values.
arma::mat moments_and_quantiles(const arma::mat& Y) {
  const arma::mat mean = arma::mean(Y, 0).t();
  const arma::mat sd = arma::stddev(Y, 0, 0).t();
  const arma::mat Q = quantilem_(Y, summary_probabilities());
  return arma::join_rows(arma::join_rows(mean, sd), Q);
}

}  // namespace

arma::mat summary_(arma::mat X) {
  const arma::mat Y = X.t();
  const arma::mat table = moments_and_quantiles(Y);
  return arma::join_rows(table, ineff_(Y));
}

arma::mat summarywithoutineff_(arma::mat X) {
  const arma::mat Y = X.t();
  const arma::vec mean = meanmatcna_(Y);
  const arma::vec sd = sdmatcna_(Y);
  const arma::mat Q = quantilem_(Y, summary_probabilities());
  const arma::vec ones(Y.n_cols, arma::fill::ones);
  return arma::join_rows(arma::join_rows(mean, sd), Q, ones);
}

arma::mat summaryout_(arma::mat Y) { return moments_and_quantiles(Y).t(); }

arma::vec ineff_(arma::mat Y) {
  const double n = static_cast<double>(Y.n_rows);
  arma::vec draws(Y.n_cols);
  draws.fill(n);
  // The inefficiency factor does not depend on the units of a parameter, but
  // coda's spectral estimate does break down for chains whose spread is small
  // in absolute terms (it returns an effective size of 0 below a standard
  // deviation of about 1e-8). Each chain is therefore put in standard form,
  // centred at its mean and divided by its standard deviation, first. A chain
  // that is exactly constant has no spread to standardise: its draws are all
  // the same value, its Monte Carlo error is zero, and its factor is 1.
  std::vector<arma::uword> constant;
  for (arma::uword j = 0; j < Y.n_cols; ++j) {
    arma::subview_col<double> c = Y.col(j);
    const double mean = arma::mean(c);
    const double sd = Y.n_rows > 1 ? arma::stddev(c) : 0.0;
    if (sd > 0.0 && std::isfinite(sd)) {
      c = (c - mean) / sd;
    } else if (sd == 0.0) {
      c.zeros();
      constant.push_back(j);
    }
  }
  const Rcpp::RObject ess =
      kvr::rpackagecall("coda", "effectiveSize", Rcpp::List::create(Y));
  arma::vec out = draws / rtoaclone_(ess);
  for (arma::uword j : constant) out(j) = 1.0;
  return out;
}

Rcpp::NumericMatrix mcmc_(arma::mat X) {
  const int G = static_cast<int>(X.n_cols);
  const arma::mat draws = X.t();
  const Rcpp::RObject chain = kvr::rpackagecall(
      "coda", "mcmc",
      Rcpp::List::create(draws, Rcpp::Named("start") = 1, Rcpp::Named("end") = G,
                         Rcpp::Named("thin") = 1));
  if (!Rf_isMatrix(chain)) throw kvr::not_a_matrix_error();
  // The chain object as R built it: dim, class "mcmc" and "mcpar" kept.
  return Rcpp::NumericMatrix(chain);
}
