/*
 * Screens arguments in two stages: the raw SEXP is tested for type, length and whole or binary
 * values, and values already converted to doubles or Armadillo objects are tested for range and
 * structure. A check that passes returns without output and changes nothing; a failing one throws
 * at the first offending element. Type checks go first, because the element-wise checks on a SEXP
 * read through element(), which has no number to give for other types. The message text comes from
 * describe(), position(), show() and showexact(), while chainlength() both checks and converts. No
 * state is kept between calls.
 */
#include "kolvantex_config.h"

#include "toolkit/rargs.h"
#include "toolkit/nse.h"
#include "toolkit/rconvert.h"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace kvargs {

namespace {

// The message travels as an argument of "%s", so a percent sign inside it is printed and not read
// as a format directive.
[[noreturn]] void refuse(const std::string& message) {
  throw Rcpp::not_compatible("%s", message.c_str());
}

// Callers come here only when the count is not 1, so no singular form is needed: 0 gives "an empty
// value", 3 gives "3 values".
std::string values(R_xlen_t n) {
  if (n == 0) return "an empty value";
  std::ostringstream s;
  s << n << " values";
  return s.str();
}

// Element i of a vector that holds numbers, as a double (R's NA as NaN with
// the NA payload, which show() prints as "NA").
double element(SEXP x, R_xlen_t i) {
  // Logical and integer NA are stored as the smallest int; without the mapping to NA_REAL a
  // message would report -2147483648 in place of NA.
  switch (TYPEOF(x)) {
    case LGLSXP:
      return LOGICAL(x)[i] == NA_LOGICAL ? NA_REAL : static_cast<double>(LOGICAL(x)[i]);
    case INTSXP:
      return INTEGER(x)[i] == NA_INTEGER ? NA_REAL : static_cast<double>(INTEGER(x)[i]);
    case REALSXP:
      return REAL(x)[i];
    case RAWSXP:
      return static_cast<double>(RAW(x)[i]);
    // NA_REAL fails the conditions of both requirecounts() and requirebinary(), so an element of
    // another type is refused, not accepted.
    default:
      return NA_REAL;
  }
}

std::string at(SEXP x, R_xlen_t i) {
  if (Rf_isMatrix(x)) return position(static_cast<std::size_t>(i), static_cast<std::size_t>(Rf_nrows(x)));
  return position(static_cast<std::size_t>(i));
}

}  // namespace

// The class tests must precede the switch: a factor is stored as INTSXP and a data frame as
// VECSXP, so they would otherwise read "an integer vector" and "a list".
std::string describe(SEXP x) {
  if (Rf_isNull(x)) return "NULL";
  if (Rf_isFactor(x)) return "a factor";
  if (Rf_inherits(x, "data.frame")) return "a data frame";
  const std::string shape = Rf_isMatrix(x) ? " matrix" : " vector";
  switch (TYPEOF(x)) {
    case LGLSXP:
      return "a logical" + shape;
    case INTSXP:
      return "an integer" + shape;
    case REALSXP:
      return "a numeric" + shape;
    case CPLXSXP:
      return "a complex" + shape;
    case STRSXP:
      return "a character" + shape;
    case VECSXP:
      return "a list";
    case RAWSXP:
      return "a raw" + shape;
    case CLOSXP:
    case BUILTINSXP:
    case SPECIALSXP:
      return "a function";
    case ENVSXP:
      return "an environment";
    case SYMSXP:
      return "a symbol";
    case LANGSXP:
      return "a call";
    default:
      return std::string("an object of type ") + Rf_type2char(TYPEOF(x));
  }
}

bool isnumbers(SEXP x) {
  switch (TYPEOF(x)) {
    case LGLSXP:
    case REALSXP:
    case RAWSXP:
      return true;
    // Factor codes share the integer storage type, so this is the one case where the type alone
    // does not decide.
    case INTSXP:
      return !Rf_isFactor(x);
    default:
      return false;
  }
}

void requirenumbers(SEXP x, const std::string& name, const std::string& what) {
  if (!isnumbers(x))
    refuse(name + " must be " + what + ", not " + describe(x) +
           " (not compatible with requested type)");
}

void requirescalar(SEXP x, const std::string& name) {
  // Length is tested before type: two strings are reported as "2 values", one string as a wrong
  // type, and NULL, of length 0, as "an empty value".
  if (Rf_xlength(x) != 1)
    refuse(name + " must be a single number, not " + values(Rf_xlength(x)) +
           " (expecting a single value)");
  requirenumbers(x, name, "a number");
}

void requirefirst(SEXP x, const std::string& name) {
  // Type is tested before length here, so an empty character vector is reported as the wrong type
  // and only an empty numeric one as empty.
  requirenumbers(x, name, "a number");
  if (Rf_xlength(x) == 0)
    refuse(name + " must be a number, not an empty vector (expecting a single value)");
}

void requirestring(SEXP x, const std::string& name) {
  if (TYPEOF(x) != STRSXP && TYPEOF(x) != CHARSXP)
    refuse(name + " must be a character string, not " + describe(x) + " (expecting a string)");
  // The length test is limited to STRSXP because the length of a CHARSXP is its number of bytes,
  // not a number of strings.
  if (TYPEOF(x) == STRSXP && XLENGTH(x) != 1)
    refuse(name + " must be a single character string, not " + values(XLENGTH(x)) +
           " (expecting a single value)");
}

void requirematrix(SEXP x, const std::string& name, const std::string& what) {
  requirenumbers(x, name, what);
  if (!Rf_isMatrix(x))
    refuse(name + " must be " + what + ", not a vector without dimensions (not a matrix)");
}

void requirecounts(SEXP x, const std::string& name, const std::string& what) {
  const R_xlen_t n = Rf_xlength(x);
  for (R_xlen_t i = 0; i < n; ++i) {
    const double v = element(x, i);
    // The finiteness test is needed for infinity, which equals its own floor. 4.7 fails because
    // its floor is 4, and 2147483648 fails the last bound. A vector without elements passes.
    if (!std::isfinite(v) || v < 0.0 || v != std::floor(v) || v > 2147483647.0)
      throw std::invalid_argument(name + " must hold whole non-negative numbers of " + what +
                                  " (at most 2147483647); " + name + at(x, i) + " is " +
                                  showexact(v));
  }
}

void requirebinary(SEXP x, const std::string& name, const std::string& meaning) {
  const R_xlen_t n = Rf_xlength(x);
  for (R_xlen_t i = 0; i < n; ++i) {
    const double v = element(x, i);
    // Written as a negation so that NA and NaN, which compare unequal to everything, are refused.
    if (!(v == 0.0 || v == 1.0))
      throw std::invalid_argument(name + " must hold only " + meaning + "; " + name + at(x, i) +
                                  " is " + showexact(v));
  }
}

void requirefinite(const arma::vec& v, const std::string& name) {
  for (arma::uword i = 0; i < v.n_elem; ++i) {
    if (!std::isfinite(v(i)))
      throw std::invalid_argument(name + " must hold finite numbers; " + name + position(i) +
                                  " is " + show(v(i)));
    if (std::fabs(v(i)) > kLargest)
      throw std::invalid_argument(name + " must hold finite numbers of magnitude at most " +
                                  show(kLargest) + " (rescale it); " + name + position(i) +
                                  " is " + show(v(i)));
  }
}

// A(i) walks the matrix column by column, the order that position(i, A.n_rows) turns back into a
// row and a column.
void requirefinite(const arma::mat& A, const std::string& name) {
  for (arma::uword i = 0; i < A.n_elem; ++i) {
    if (!std::isfinite(A(i)))
      throw std::invalid_argument(name + " must hold finite numbers; " + name +
                                  position(i, A.n_rows) + " is " + show(A(i)));
    if (std::fabs(A(i)) > kLargest)
      throw std::invalid_argument(name + " must hold finite numbers of magnitude at most " +
                                  show(kLargest) + " (rescale it); " + name +
                                  position(i, A.n_rows) + " is " + show(A(i)));
  }
}

void requirefinite(double v, const std::string& name) {
  if (!std::isfinite(v) || std::fabs(v) > kLargest)
    throw std::invalid_argument(name + " must be a finite number of magnitude at most " +
                                show(kLargest) + "; it is " + show(v));
}

namespace {
std::string range(double lo, double hi, const std::string& what) {
  return "between " + show(lo) + " and " + show(hi) + " (" + what + ")";
}
}  // namespace

void requirepositive(double v, const std::string& name, const std::string& what, double lo,
                     double hi) {
  // Both bounds are inclusive, and the negated form also refuses NaN, for which each comparison is
  // false.
  if (!(v >= lo && v <= hi))
    throw std::invalid_argument(name + " must be a positive finite number " + range(lo, hi, what) +
                                "; it is " + show(v));
}

void requirepositive(const arma::vec& v, const std::string& name, const std::string& what,
                     double lo, double hi) {
  for (arma::uword i = 0; i < v.n_elem; ++i) {
    if (!(v(i) >= lo && v(i) <= hi))
      throw std::invalid_argument(name + " must hold positive finite numbers " +
                                  range(lo, hi, what) + "; " + name + position(i) + " is " +
                                  show(v(i)));
  }
}

void requirecovariance(const arma::mat& A, const std::string& name) {
  // Must come first: a NaN entry would not trip the symmetry comparison below.
  requirefinite(A, name);
  const double scale = arma::abs(A).max();
  // The tolerance is relative to the largest magnitude in A: with a largest entry of 4, mirrored
  // entries may differ by up to 4e-10. Rounding differences therefore pass at any scale.
  if (arma::abs(A - A.t()).max() > 1e-10 * scale)
    throw std::invalid_argument(name + " must be a symmetric covariance matrix; it is not "
                                "symmetric");
  arma::mat R;
  // The factorisation works from one triangle, so it relies on the symmetry test above. This form
  // of chol() returns false on failure instead of throwing, which lets the message name the
  // argument.
  if (A.n_elem == 0 || !arma::chol(R, A))
    throw std::invalid_argument(name + " must be a positive-definite covariance matrix; it is "
                                "singular or has a negative variance direction");
}

void requirelength(const arma::vec& v, arma::uword n, const std::string& name,
                   const std::string& what) {
  if (v.n_elem != n)
    throw std::invalid_argument(name + " must hold " + std::to_string(n) + " " + what + "; it has " +
                                std::to_string(v.n_elem));
}

std::string position(std::size_t i) { return "[" + std::to_string(i + 1) + "]"; }

std::string position(std::size_t i, std::size_t rows) {
  // Guards the division and remainder below against zero rows.
  if (rows == 0) return position(i);
  // Storage is column-major: with 4 rows, i = 5 gives row 5 % 4 + 1 = 2 and column 5 / 4 + 1 = 2,
  // so "[2, 2]".
  return "[" + std::to_string(i % rows + 1) + ", " + std::to_string(i / rows + 1) + "]";
}

// Minimum lengths are not enforced here: -3 comes back as -3, and it is kvtoolkit::requirechain()
// that refuses a negative n0 or too small an m.
int chainlength(SEXP x, const std::string& name) {
  const double v = rtodouble_(x);
  if (std::isnan(v)) {
    // Only the exact name "n0" selects the burn-in wording and the minimum of 0; any other name is
    // described as the number of retained draws.
    const bool burnin = name == "n0";
    throw std::invalid_argument(
        name + (burnin ? ", the number of burn-in iterations, is " : ", the number of retained draws, is ") +
        (R_IsNA(v) ? "NA (missing)" : "NaN (not a number)") + ": give a whole number of at least " +
        (burnin ? std::string("0") : std::to_string(kvtoolkit::kNseLags)));
  }
  // The limits apply to the value before truncation and match those of rtoint_(): 2147483647.9
  // still passes, since it truncates to 2147483647, while 2147483648 is refused.
  if (std::isinf(v) || v >= 2147483648.0 || v <= -2147483649.0)
    throw std::invalid_argument(name +
                                " must be a whole number of iterations of at most 2147483647; it is " +
                                show(v));
  return rtoint_(x);  // truncated toward zero
}

std::string showexact(double v) {
  // NaN never equals itself, so the read-back test below could not succeed for it; show() also
  // tells NA from NaN.
  if (!std::isfinite(v)) return show(v);
  // The fewest significant digits (6 at least, 17 at most) that read back as
  // v itself: 1 + 1e-12 prints as 1.000000000001, not as 1.
  for (int digits = 6; digits <= 17; ++digits) {
    std::ostringstream s;
    s.precision(digits);
    s << v;
    // 17 significant digits identify any double, so the last pass returns without needing the
    // comparison.
    if (std::strtod(s.str().c_str(), nullptr) == v || digits == 17) return s.str();
  }
  return show(v);
}

std::string show(double v) {
  // NA is itself a NaN with a special payload, so it must be recognised before the general NaN
  // test.
  if (R_IsNA(v)) return "NA";
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
  std::ostringstream s;
  s.precision(6);
  s << v;
  return s.str();
}

}  // namespace kvargs
