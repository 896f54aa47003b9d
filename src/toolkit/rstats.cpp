#include "kolvantex_config.h"

#include "toolkit/rstats.h"
#include "toolkit/rconvert.h"

namespace kvr {

// A binding that is still a promise (a lazily loaded object) is forced by
// evaluating it in its environment.
static Rcpp::RObject forced(SEXP value, SEXP env) {
  if (TYPEOF(value) != PROMSXP) return Rcpp::RObject(value);
  return Rcpp::RObject(Rcpp::Rcpp_fast_eval(value, env));
}

Rcpp::RObject rprotectedeval(SEXP expr, SEXP env) {
  Rcpp::RObject identity =
      forced(Rf_findVarInFrame(R_BaseNamespace, Rf_install("identity")), R_BaseNamespace);
  if (identity == R_UnboundValue) throw Rcpp::exception("Failed to find 'base::identity()'");

  Rcpp::Shield<SEXP> evalq(Rf_lang3(Rf_install("evalq"), expr, env));
  Rcpp::Shield<SEXP> call(Rf_lang4(Rf_install("tryCatch"), evalq, identity, identity));
  SET_TAG(CDDR(call), Rf_install("error"));
  SET_TAG(CDR(CDDR(call)), Rf_install("interrupt"));

  // tryCatch turns errors and interrupts into values; whatever else might
  // still unwind R's stack (a restart, say) is carried across the C++ frames
  // by Rcpp's unwind protection instead of jumping over them.
  Rcpp::RObject res(Rcpp::Rcpp_fast_eval(call, R_GlobalEnv));

  if (Rf_inherits(res, "condition")) {
    if (Rf_inherits(res, "error")) {
      Rcpp::Shield<SEXP> msgcall(Rf_lang2(Rf_install("conditionMessage"), res));
      Rcpp::Shield<SEXP> msg(Rcpp::Rcpp_fast_eval(msgcall, R_GlobalEnv));
      std::string text;
      if (TYPEOF(msg) == STRSXP && XLENGTH(msg) > 0) text = CHAR(STRING_ELT(msg, 0));
      throw eval_error(text);
    }
    if (Rf_inherits(res, "interrupt")) throw Rcpp::internal::InterruptedException();
  }
  return res;
}

Rcpp::Environment rpackageenv(const std::string& package) {
  Rcpp::Shield<SEXP> name(Rf_mkString(("package:" + package).c_str()));
  Rcpp::Shield<SEXP> call(Rf_lang2(Rf_install("as.environment"), name));
  Rcpp::RObject env;
  try {
    env = rprotectedeval(call, R_GlobalEnv);
  } catch (const Rcpp::eval_error&) {
    throw Rcpp::not_compatible("cannot convert to environment");
  }
  if (TYPEOF(env) != ENVSXP) throw Rcpp::not_compatible("cannot convert to environment");
  return Rcpp::Environment(env);
}

Rcpp::RObject rpackagefunction(SEXP env, const std::string& name) {
  Rcpp::RObject fun = forced(Rf_findVarInFrame(env, Rf_install(name.c_str())), env);
  switch (TYPEOF(fun)) {
    case CLOSXP:
    case BUILTINSXP:
    case SPECIALSXP:
      return fun;
    default:  // R_UnboundValue (a symbol) included
      throw Rcpp::not_compatible("cannot convert to function");
  }
}

Rcpp::RObject rpackagecall(const std::string& package, const std::string& fun,
                           Rcpp::List args) {
  Rcpp::Environment env = rpackageenv(package);
  Rcpp::RObject f = rpackagefunction(env, fun);

  const R_xlen_t n = args.size();
  SEXP names = Rf_getAttrib(args, R_NamesSymbol);
  Rcpp::Shield<SEXP> call(Rf_allocVector(LANGSXP, n + 1));
  SETCAR(call, f);
  SEXP node = CDR(call);
  for (R_xlen_t i = 0; i < n; ++i, node = CDR(node)) {
    SETCAR(node, VECTOR_ELT(args, i));
    if (names != R_NilValue) {
      const char* tag = CHAR(STRING_ELT(names, i));
      if (tag[0] != '\0') SET_TAG(node, Rf_install(tag));
    }
  }
  return rprotectedeval(call, R_GlobalEnv);
}

}  // namespace kvr

// ---- statistics ----------------------------------------------------------------

// na.rm is passed as R's logical TRUE: base's mean tests it with isTRUE(),
// which an integer 1 fails, so that missing values would not be removed.
static Rcpp::LogicalVector rtrue() { return Rcpp::LogicalVector::create(true); }

double meancna_(arma::vec x) {
  Rcpp::RObject r = kvr::rpackagecall(
      "base", "mean", Rcpp::List::create(x, Rcpp::Named("na.rm") = rtrue()));
  return rtodouble_(r);
}

double sdcna_(arma::vec x) {
  Rcpp::RObject r = kvr::rpackagecall(
      "stats", "sd", Rcpp::List::create(x, Rcpp::Named("na.rm") = rtrue()));
  return rtodouble_(r);
}

// One R call per column, in column order.
static arma::vec bycolumn(const arma::mat& X, double (*stat)(arma::vec)) {
  arma::vec out(X.n_cols, arma::fill::zeros);
  for (arma::uword j = 0; j < X.n_cols; ++j) out(j) = stat(X.col(j));
  return out;
}

arma::vec meanmatcna_(arma::mat X) { return bycolumn(X, meancna_); }

arma::vec sdmatcna_(arma::mat X) { return bycolumn(X, sdcna_); }

arma::vec quantile_(arma::vec x, arma::vec p) {
  Rcpp::RObject r = kvr::rpackagecall(
      "stats", "quantile",
      Rcpp::List::create(x, Rcpp::Named("probs") = p, Rcpp::Named("na.rm") = rtrue()));
  return rtoaclone_(r);
}

arma::mat quantilem_(arma::mat X, arma::vec p) {
  arma::mat out(X.n_cols, p.n_elem, arma::fill::zeros);
  for (arma::uword j = 0; j < X.n_cols; ++j) out.row(j) = quantile_(X.col(j), p).t();
  return out;
}

double quantiles_(arma::vec x, double p) {
  Rcpp::RObject r = kvr::rpackagecall(
      "stats", "quantile",
      Rcpp::List::create(x, Rcpp::Named("probs") = Rcpp::NumericVector::create(p)));
  return rtodouble_(r);
}
