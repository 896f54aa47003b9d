// Statistics computed by R itself: NA-removing means (base's mean), standard
// deviations (stats' sd) and sample quantiles (stats' quantile, R's default
// type 7), together with the one mechanism by which the module calls a
// function of an attached R package.
#ifndef KOLVANTEX_TOOLKIT_RSTATS_H
#define KOLVANTEX_TOOLKIT_RSTATS_H

#include "kolvantex_config.h"

#include <string>

// mean(x, na.rm = 1): NaN when x is empty or all missing.
double meancna_(arma::vec x);
arma::vec meanmatcna_(arma::mat X);
// sd(x, na.rm = 1), divisor (count - 1): NaN with fewer than two values.
double sdcna_(arma::vec x);
arma::vec sdmatcna_(arma::mat X);
// quantile(x, probs = p, na.rm = 1); names dropped.
arma::vec quantile_(arma::vec x, arma::vec p);
// Row j holds the quantiles of column j of X: ncol(X) x length(p).
arma::mat quantilem_(arma::mat X, arma::vec p);
// quantile(x, probs = p)[1], without NA removal (a missing value is R's error).
double quantiles_(arma::vec x, double p);

namespace kvr {

// Rcpp::eval_error whose message is R's condition message unchanged.
class eval_error : public Rcpp::eval_error {
 public:
  explicit eval_error(const std::string& message)
      : Rcpp::eval_error(message), message_(message) {}
  const char* what() const throw() override { return message_.c_str(); }

 private:
  std::string message_;
};

// Evaluates expr in env as tryCatch(evalq(expr, env), error = identity,
// interrupt = identity), itself evaluated in R's global environment: an R
// error becomes kvr::eval_error with R's message, an interrupt
// Rcpp::internal::InterruptedException; R never jumps over C++ frames.
Rcpp::RObject rprotectedeval(SEXP expr, SEXP env);

// The environment "package:<package>" of R's search path; a package that is
// not attached raises Rcpp::not_compatible("cannot convert to environment").
Rcpp::Environment rpackageenv(const std::string& package);

// The function bound to `name` in the frame of env alone (a lazily loaded
// binding is forced); no binding or a non-function raises
// Rcpp::not_compatible("cannot convert to function").
Rcpp::RObject rpackagefunction(SEXP env, const std::string& name);

// Calls function `fun` of the attached package `package` with the elements of
// `args` in order, in R's global environment. An element with a non-empty
// name is passed as a named argument, e.g.
//   rpackagecall("stats", "quantile",
//                Rcpp::List::create(x, Rcpp::Named("probs") = p));
// Nothing is cached: both lookups are repeated on every call.
Rcpp::RObject rpackagecall(const std::string& package, const std::string& fun,
                           Rcpp::List args);

}  // namespace kvr

#endif
