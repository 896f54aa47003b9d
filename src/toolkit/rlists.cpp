/*
 * Copies Armadillo fields and matrices into newly made R lists and numeric matrices, then attaches
 * names or dimnames. The public functions are thin: the row builders go through rowlist and, when
 * named, withnames or withprefix, the square-field ones through squarelist, the tables through
 * namedmatrix. Where a helper takes fname, the caller passes its own name so that the error text
 * tells which entry failed. Counts are compared before given names are attached, so a mismatch
 * leaves as std::invalid_argument. The last functions stay in Armadillo and make no R object.
 */
#include "kolvantex_config.h"

#include "toolkit/rlists.h"

#include <stdexcept>

// ---- helpers ----------------------------------------------------------------------

// R's attribute setters raise an R error for names of the wrong length; the
// check is made here so that the failure is a C++ exception instead.
static Rcpp::List withnames(Rcpp::List out, Rcpp::CharacterVector names, const char* fname) {
  if (names.size() != out.size())
    throw std::invalid_argument(std::string(fname) + "(): 'names' attribute [" +
                                std::to_string(names.size()) +
                                "] must be the same length as the vector [" +
                                std::to_string(out.size()) + "]");
  out.attr("names") = names;
  return out;
}

// Names prefix0, prefix1, ...
static Rcpp::List withprefix(Rcpp::List out, const std::string& prefix) {
  Rcpp::CharacterVector names(out.size());
  // Numbering starts at 0 to match the field's rows: a prefix of b and three rows give b0, b1, b2.
  // The count comes from the list itself, so no length check is needed.
  for (R_xlen_t i = 0; i < out.size(); ++i) names[i] = prefix + std::to_string(i);
  out.attr("names") = names;
  return out;
}

// One element per row: element i is cell (i, 0), converted by `value`.
template <typename T, typename V>
static Rcpp::List rowlist(const arma::field<T>& F, V value) {
  // Only column 0 is read, and further columns are ignored. Each converted value goes straight
  // into the list, which keeps it protected from R's garbage collector while the next one is
  // allocated.
  Rcpp::List out(F.n_rows);
  for (arma::uword i = 0; i < F.n_rows; ++i) out[i] = value(F(i, 0));
  return out;
}

struct asis {
  template <typename T>
  SEXP operator()(const T& x) const { return Rcpp::wrap(x); }
};

// ---- one element per row -------------------------------------------------------------

Rcpp::List makelistfromvecfield_(arma::field<arma::vec> F) { return rowlist(F, asis()); }

Rcpp::List makelistfromvecfield_(arma::field<arma::vec> F, Rcpp::CharacterVector names) {
  return withnames(rowlist(F, asis()), names, "makelistfromvecfield_");
}

Rcpp::List makelistfromvecfieldwithnames_(arma::field<arma::vec> F, std::string prefix) {
  return withprefix(rowlist(F, asis()), prefix);
}

Rcpp::List makelistfrommatfield_(arma::field<arma::mat> F) { return rowlist(F, asis()); }

Rcpp::List makelistfrommatfield_(arma::field<arma::mat> F, Rcpp::CharacterVector names) {
  return withnames(rowlist(F, asis()), names, "makelistfrommatfield_");
}

Rcpp::List makelistfrommatfieldwithnames_(arma::field<arma::mat> F, std::string prefix) {
  return withprefix(rowlist(F, asis()), prefix);
}

Rcpp::List makelistfromivecfield_(arma::field<arma::ivec> F) { return rowlist(F, asis()); }

Rcpp::List makelistfromivecfield_(arma::field<arma::ivec> F, Rcpp::CharacterVector names) {
  return withnames(rowlist(F, asis()), names, "makelistfromivecfield_");
}

Rcpp::List makelistfromuvecfield_(arma::field<arma::uvec> F) {
  // u + 1 is an unevaluated Armadillo expression, so it is made a uvec before wrapping. A cell
  // holding 0 and 4 reaches R as 1 and 5; the field itself is unchanged.
  return rowlist(F, [](const arma::uvec& u) { return Rcpp::wrap(arma::uvec(u + 1)); });
}

// ---- cell lists of square fields --------------------------------------------------------

// A list of 2m elements for a field of m columns, element r + m c = cell (r, c).
// With more than two columns the m^2 cells would run past the list's end.
template <typename T>
static Rcpp::List squarelist(const arma::field<T>& F, const char* fname, const std::string* prefix) {
  // Only the column count sets the list's size, so the field needs at least m rows, and rows from
  // m on are not read.
  const arma::uword m = F.n_cols;
  if (m > 2)
    throw std::invalid_argument(std::string(fname) + "(): a field of " + std::to_string(m) +
                                " columns has " + std::to_string(m * m) +
                                " cells, more than its list of " + std::to_string(2 * m) +
                                " elements holds; at most 2 columns are supported");
  Rcpp::List out(2 * m);
  // Without a prefix this stays empty and is never attached. With one, its entries start as empty
  // strings, so for m = 1 the second element keeps a blank name beside its NULL.
  Rcpp::CharacterVector names(prefix ? 2 * m : 0);
  for (arma::uword c = 0; c < m; ++c)
    for (arma::uword r = 0; r < m; ++r) {
      // The column varies slowest: with m = 2, cell (1,0) goes to element 1 and cell (0,1) to
      // element 2. The name puts the row digit first, so those two end in 10 and 01.
      out[r + m * c] = Rcpp::wrap(F(r, c));
      if (prefix) names[r + m * c] = *prefix + std::to_string(r) + std::to_string(c);
    }
  if (prefix) out.attr("names") = names;
  return out;
}

Rcpp::List listfrom22colvecfield_(arma::field<arma::vec> F) {
  return squarelist(F, "listfrom22colvecfield_", nullptr);
}

Rcpp::List listfrom22colvecfieldwithnames_(arma::field<arma::vec> F, std::string prefix) {
  return squarelist(F, "listfrom22colvecfieldwithnames_", &prefix);
}

Rcpp::List listfrom22matfield_(arma::field<arma::mat> F) {
  return squarelist(F, "listfrom22matfield_", nullptr);
}

Rcpp::List listfrom22matfieldwithnames_(arma::field<arma::mat> F, std::string prefix) {
  return squarelist(F, "listfrom22matfieldwithnames_", &prefix);
}

Rcpp::List listfrom22uvecfield_(arma::field<arma::uvec> F) {
  return squarelist(F, "listfrom22uvecfield_", nullptr);
}

Rcpp::List listfrom22uvecfieldwithnames_(arma::field<arma::uvec> F, std::string prefix) {
  return squarelist(F, "listfrom22uvecfieldwithnames_", &prefix);
}

Rcpp::List listfromuvecrowfield_(arma::field<arma::uvec> F) {
  Rcpp::List out(F.n_cols);
  for (arma::uword c = 0; c < F.n_cols; ++c) out[c] = Rcpp::wrap(F(0, c));
  return out;
}

// ---- named numeric matrices -----------------------------------------------------------------

// X as an R matrix with dimnames (rownames, colnames); a NULL rownames leaves
// the rows unnamed. Name counts must match the extents, as R requires.
static Rcpp::NumericMatrix namedmatrix(const arma::mat& X, SEXP rownames,
                                       Rcpp::CharacterVector colnames, const char* fname) {
  auto extent = [fname](int which, R_xlen_t given, arma::uword extent) {
    if (given != static_cast<R_xlen_t>(extent))
      throw std::invalid_argument(std::string(fname) + "(): length of 'dimnames' [" +
                                  std::to_string(which) + "] not equal to array extent (" +
                                  std::to_string(given) + " names for " +
                                  std::to_string(extent) + (which == 1 ? " rows)" : " columns)"));
  };
  if (rownames != R_NilValue) extent(1, Rf_xlength(rownames), X.n_rows);
  extent(2, colnames.size(), X.n_cols);
  // Both libraries store a matrix column by column, so a straight copy from X.begin() keeps every
  // cell in place.
  Rcpp::NumericMatrix out(X.n_rows, X.n_cols, X.begin());
  out.attr("dimnames") = Rcpp::List::create(rownames, colnames);
  return out;
}

Rcpp::NumericMatrix nummatwithcolnames_(arma::mat X) {
  return namedmatrix(X, R_NilValue,
                     Rcpp::CharacterVector::create("postmean", "postsd", "postmedian", "lower",
                                                   "upper", "ineff"),
                     "nummatwithcolnames_");
}

Rcpp::NumericMatrix nummatwithcolnames_(arma::mat X, Rcpp::CharacterVector names) {
  return namedmatrix(X, R_NilValue, names, "nummatwithcolnames_");
}

Rcpp::NumericMatrix nummatwithcolnames0_(arma::mat X) {
  return namedmatrix(X, R_NilValue, Rcpp::CharacterVector::create("priormean", "priorsd"),
                     "nummatwithcolnames0_");
}

Rcpp::NumericMatrix nummatwithcolnamesout_(arma::mat X) {
  // Held in a local Rcpp vector because namedmatrix takes the row names as a bare SEXP, which must
  // stay protected while it allocates.
  Rcpp::CharacterVector rows = Rcpp::CharacterVector::create("mean", "sd", "median", "q.025", "q.975");
  return namedmatrix(X, rows,
                     Rcpp::CharacterVector::create("atetrue", "atebayes", "coverbayes", "marg",
                                                   "ateIK", "coverIK"),
                     "nummatwithcolnamesout_");
}

// ---- field utilities ------------------------------------------------------------------------

template <typename T>
static arma::field<T> mergecolumns(const arma::field<T>& F1, const arma::field<T>& F2) {
  // These are unsigned, so with a = 0 the bound a - 1 wraps to the largest value and fails the
  // sub-field's range check.
  const arma::uword a = F1.n_rows, b = F2.n_rows;
  arma::field<T> out(a + b, 1);
  // Both inputs must have a row and a column: the sub-fields check it.
  out.subfield(0, 0, a - 1, 0) = F1.subfield(0, 0, a - 1, 0);
  out.subfield(a, 0, a + b - 1, 0) = F2.subfield(0, 0, b - 1, 0);
  return out;
}

arma::field<arma::vec> mergecolvecfield_(arma::field<arma::vec> F1, arma::field<arma::vec> F2) {
  return mergecolumns(F1, F2);
}

arma::field<arma::mat> mergecolvecfield_(arma::field<arma::mat> F1, arma::field<arma::mat> F2) {
  return mergecolumns(F1, F2);
}

arma::vec sortandrbindgivenuvecfield_(arma::vec y, arma::field<arma::uvec> I) {
  arma::vec out;
  for (arma::uword i = 0; i < I.n_rows; ++i) {
    arma::vec s = y.elem(I(i, 0));
    out = i == 0 ? s : arma::vec(arma::join_cols(out, s));
  }
  return out;
}
