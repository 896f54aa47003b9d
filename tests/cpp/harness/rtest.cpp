/*
 * Embeds R in the test process and turns strings of R code into C++ values. start_r must run
 * first; after that the typed helpers go through reval, which wraps the result of reval_raw in an
 * Rcpp object. Parse and evaluation errors both surface as std::runtime_error.
 */
#include "rtest.h"

#include <Rembedded.h>
#include <R_ext/Parse.h>
#define CSTACK_DEFNS
#include <Rinterface.h>

#include <cstdlib>
#include <stdexcept>

namespace kvtest {

static std::string r_error_message() {
  SEXP call = PROTECT(Rf_lang1(Rf_install("geterrmessage")));
  SEXP msg = PROTECT(Rf_eval(call, R_GlobalEnv));
  std::string out = CHAR(STRING_ELT(msg, 0));
  UNPROTECT(2);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Evaluates without touching any Rcpp object, so it can run before the Rcpp
// namespace (whose registered routines Rcpp objects call) is loaded.
static SEXP reval_raw(const std::string& code) {
  // The protect stack must be balanced by hand on each path, including just before a throw.
  ParseStatus status;
  SEXP text = PROTECT(Rf_mkString(code.c_str()));
  SEXP exprs = PROTECT(R_ParseVector(text, -1, &status, R_NilValue));
  if (status != PARSE_OK) {
    UNPROTECT(2);
    throw std::runtime_error("R parse error in: " + code);
  }
  // Code without expressions yields NULL. The value is returned unprotected, so a caller that
  // keeps it must protect it before R allocates again, as reval does.
  SEXP value = R_NilValue;
  for (R_xlen_t i = 0; i < Rf_xlength(exprs); ++i) {
    int failed = 0;
    // R_tryEval reports an error through the flag instead of jumping past the C++ frames, which
    // would skip their destructors.
    value = R_tryEval(VECTOR_ELT(exprs, i), R_GlobalEnv, &failed);
    if (failed) {
      UNPROTECT(2);
      throw std::runtime_error(r_error_message());
    }
  }
  UNPROTECT(2);
  return value;
}

Rcpp::RObject reval(const std::string& code) {
  SEXP value = PROTECT(reval_raw(code));
  Rcpp::RObject out(value);
  UNPROTECT(1);
  return out;
}

double rnum(const std::string& code) { return Rcpp::as<double>(reval(code)); }
int rint(const std::string& code) { return Rcpp::as<int>(reval(code)); }
std::string rstr(const std::string& code) { return Rcpp::as<std::string>(reval(code)); }

// The code is evaluated once (it may draw random numbers), then coerced.
arma::mat rmat(const std::string& code) {
  Rcpp::RObject obj = reval(code);
  Rcpp::NumericVector v(Rf_coerceVector(obj, REALSXP));
  SEXP dim = Rf_getAttrib(obj, R_DimSymbol);
  if (!Rf_isNull(dim) && Rf_length(dim) == 2) {
    Rcpp::IntegerVector d(dim);
    return arma::mat(v.begin(), d[0], d[1]);
  }
  // Anything without exactly two dimensions becomes a single column.
  return arma::mat(v.begin(), v.size(), 1);
}

// A matrix result is flattened column by column.
arma::vec rvec(const std::string& code) {
  Rcpp::RObject obj = reval(code);
  Rcpp::NumericVector v(Rf_coerceVector(obj, REALSXP));
  return arma::vec(v.begin(), v.size());
}

void start_r() {
  if (!std::getenv("R_HOME")) setenv("R_HOME", KV_R_HOME, 1);
  // Rf_initEmbeddedR takes non-const strings, hence writable arrays; being static, they outlive
  // this call.
  static char a0[] = "R", a1[] = "--vanilla", a2[] = "--silent", a3[] = "--no-save";
  static char* argv[] = {a0, a1, a2, a3};
  Rf_initEmbeddedR(4, argv);
  R_CStackLimit = (uintptr_t)-1;  // gtest frames sit below R's recorded stack start
  // The test library goes in front of the existing paths, so its packages are found first.
  reval_raw(std::string(".libPaths(c('") + KV_RLIB + "', .libPaths()))");
  reval_raw("suppressPackageStartupMessages({library(Rcpp); library(coda); library(kolvantex)})");
}

}  // namespace kvtest
