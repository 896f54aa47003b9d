// Conversion of R objects into the module's own values: strings, scalars,
// Armadillo vectors and matrices, and fields, block-diagonal matrices or
// stacked vectors read from R lists. Every converter copies into a new object
// that owns its memory; the R object handed in is never modified.
//
// Numeric converters accept R's logical, integer, double, complex and raw
// vectors, coerced with R's own rules; any other R type is rejected with
// Rcpp::not_compatible("not compatible with requested type"). Matrix converters
// need a two-entry `dim` attribute, else they raise an Rcpp::not_a_matrix whose
// message is "not a matrix". The "clone" variants convert R's deep copy of the
// value; their result equals that of the plain variant.
#ifndef KOLVANTEX_TOOLKIT_RCONVERT_H
#define KOLVANTEX_TOOLKIT_RCONVERT_H

#include "kolvantex_config.h"

#include <string>

// ---- scalars ----------------------------------------------------------------
std::string rtostring_(SEXP x);
// Element 0 after coercion to double; a value of length 0 is an error.
double rtodouble_(SEXP x);
// Element 0 as a double, truncated toward zero; NaN (R's NA) and values outside
// the int range give R's integer NA (-2147483648).
int rtoint_(SEXP x);
int rtointclone_(SEXP x);

// ---- vectors (storage order; a `dim` attribute is ignored) --------------------
arma::vec rtoa_(SEXP x);
arma::vec rtoaclone_(SEXP x);
arma::rowvec rtorowa_(SEXP x);
arma::rowvec rtorowaclone_(SEXP x);
arma::ivec rtoai_(SEXP x);
arma::ivec rtoaiclone_(SEXP x);
// Integer coercion, then negative values (R's integer NA included) become 0.
arma::uvec rtoauclone_(SEXP x);

// ---- matrices (shape from `dim`) --------------------------------------------
arma::mat rtoA_(SEXP x);
arma::mat rtoAclone_(SEXP x);
arma::imat rtoAi_(SEXP x);
arma::imat rtoAiclone_(SEXP x);

// ---- R lists ------------------------------------------------------------------
// A value that is not a list is first turned into one by R's as.list (NULL
// gives an empty list, a numeric vector one element per number).
arma::field<arma::mat> makematfieldfromlist_(SEXP x);
arma::field<arma::mat> fieldfrommatlist_(SEXP x);
arma::field<arma::vec> fieldfromvectorlist_(SEXP x);
// k x k fields with k = n/2 (integer division), cell (r, c) from element
// r + k c: lists of 0..5 elements give 0 x 0, 1 x 1 or 2 x 2 fields. Longer
// lists hold fewer than k^2 elements and are rejected.
arma::field<arma::mat> field2by2frommatlist_(SEXP x);
arma::field<arma::vec> field2by2fromvectorlist_(SEXP x);
arma::field<double> field2by2fromdoublelist_(SEXP x);
// The list's matrices down the diagonal of one matrix, element 0 top left.
arma::mat blockdiagfromlist_(SEXP x);
// The list's vectors stacked, element 0 first.
arma::vec rbindfromvectorlist_(SEXP x);

// ---- shared R-interface helpers ---------------------------------------------
namespace kvr {

// Rcpp::not_a_matrix carrying the module's own wording, "not a matrix".
class not_a_matrix_error : public Rcpp::not_a_matrix {
 public:
  const char* what() const throw() override { return "not a matrix"; }
};

// Coerces x to R type `sexptype` (REALSXP or INTSXP) by R's rules; x is
// returned unchanged when it already has that type.
Rcpp::RObject rcoerce(SEXP x, int sexptype);

// x as an R list (R's as.list for anything that is not one already).
Rcpp::List rtolist(SEXP x);

// x as an R character vector: character vectors as they are, other atomic
// vectors through R's as.character, a symbol or string element as its text;
// every other type raises Rcpp::not_compatible("not compatible with STRSXP").
Rcpp::CharacterVector rtocharacter(SEXP x);

}  // namespace kvr

#endif
