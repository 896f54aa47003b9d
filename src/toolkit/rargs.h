// Checks of the R objects that reach the module's R entries, made before they
// are converted: a value that R's coercion would silently turn into numbers
// (a factor into its codes, a complex number into its real part) or into
// whole numbers (4.7 into 4) is refused with a message that names the
// argument and says what it must be.
//
// Type and length failures raise Rcpp::not_compatible and keep the
// converters' own wording at their end, in parentheses ("not compatible with
// requested type", "expecting a single value", "expecting a string", "not a
// matrix"); value failures raise std::invalid_argument.
#ifndef KOLVANTEX_TOOLKIT_RARGS_H
#define KOLVANTEX_TOOLKIT_RARGS_H

#include "kolvantex_config.h"

#include <string>

namespace kvargs {

// What an R object is, for a message: "NULL", "a factor", "a character
// vector", "a complex vector", "a list", "a data frame", "a function", ...
std::string describe(SEXP x);

// True for the R values that hold numbers: logical, integer (not a factor),
// double and raw vectors, with or without a dim attribute.
bool isnumbers(SEXP x);

// x must hold numbers (isnumbers); `what` says what it must be, e.g. "a
// numeric vector": "y must be a numeric vector, not a factor (not compatible
// with requested type)".
void requirenumbers(SEXP x, const std::string& name, const std::string& what);

// x must be one number: exactly one element (tested first), then numbers.
void requirescalar(SEXP x, const std::string& name);

// x must hold at least one number; only its first element is used.
void requirefirst(SEXP x, const std::string& name);

// x must be one character string.
void requirestring(SEXP x, const std::string& name);

// x must be a numeric matrix (numbers with a two-element dim attribute);
// `what` describes its shape, e.g. "a numeric matrix with one row per unit".
void requirematrix(SEXP x, const std::string& name, const std::string& what);

// Every element of x (already known to hold numbers) must be a whole number
// from 0 to the largest int, not NA: "mz must hold whole non-negative numbers
// of knots (at most 2147483647); mz[2] is 4.7". `what` names the counts.
void requirecounts(SEXP x, const std::string& name, const std::string& what);

// Every element of x (already known to hold numbers) must be 0 or 1, not NA.
// `meaning` explains the two values, e.g. "0 (not treated) or 1 (treated)".
void requirebinary(SEXP x, const std::string& name, const std::string& meaning);

// ---- values of converted arguments (std::invalid_argument) ----------------

// Data and prior means must be finite and of magnitude at most kLargest, so
// that their squares and sums of squares stay finite:
//   "y must hold finite numbers; y[5] is NaN".
constexpr double kLargest = 1e50;
void requirefinite(const arma::vec& v, const std::string& name);
void requirefinite(const arma::mat& A, const std::string& name);
void requirefinite(double v, const std::string& name);

// A positive setting (a prior mean or standard deviation, a scale) must lie
// in [lo, hi]; `what` says what it is:
//   "s2sd must be a positive finite number between 1e-50 and 1e+50 (the prior
//   standard deviation of the error variance); it is 0".
// The default range keeps the prior parameters formed from squares and
// ratios of such settings finite and positive.
void requirepositive(double v, const std::string& name, const std::string& what,
                     double lo = 1.0 / kLargest, double hi = kLargest);
void requirepositive(const arma::vec& v, const std::string& name, const std::string& what,
                     double lo = 1.0 / kLargest, double hi = kLargest);

// A prior covariance matrix must be finite, symmetric and positive definite.
void requirecovariance(const arma::mat& A, const std::string& name);

// v must have n elements: "b0 must hold 3 prior means (one per column of X);
// it has 2". `what` names the elements in the plural and may end with an
// explanation in parentheses.
void requirelength(const arma::vec& v, arma::uword n, const std::string& name,
                   const std::string& what);

// A chain length (n0, m) from the first element of x (already checked to
// hold numbers), truncated toward zero as R's as.integer does. A number
// beyond the int range has no int and is refused: "m must be a whole number
// of iterations of at most 2147483647; it is 1e+10". NA and NaN are refused
// as such: "m, the number of retained draws, is NA (missing): ...".
int chainlength(SEXP x, const std::string& name);

// The 1-based position of element i of a vector of length n as R shows it:
// "[3]"; for a matrix with `rows` rows "[2, 1]".
std::string position(std::size_t i);
std::string position(std::size_t i, std::size_t rows);

// A number as a message shows it: up to 6 significant digits, "NA" for R's
// missing value, "NaN", "Inf" and "-Inf" as R prints them.
std::string show(double v);

// A number shown with as many significant digits as it takes to tell it from
// its neighbours (6 to 17): for a value refused for not being exactly a whole
// number, 0 or 1, which show() would round to one.
std::string showexact(double v);

}  // namespace kvargs

#endif
