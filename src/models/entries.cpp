#include "kolvantex_config.h"
#include "models/entries.h"

#include <string>

#include "models/gaussmodel.h"
#include "models/snmodel.h"
#include "regression/qorreg.h"
#include "toolkit/matrix.h"
#include "toolkit/rconvert.h"
#include "toolkit/rlists.h"
#include "toolkit/summaries.h"

namespace {

using Model = qorreg (*)(arma::vec, arma::mat, arma::vec, arma::mat, double, double, int, int);

Rcpp::List pair(SEXP beta, SEXP s2t) {
  return Rcpp::List::create(Rcpp::Named("beta") = beta, Rcpp::Named("s2t") = s2t);
}

// A coda chain whose columns are renamed.
Rcpp::NumericMatrix namedchain(const arma::mat& draws, Rcpp::CharacterVector names) {
  Rcpp::NumericMatrix chain = mcmc_(draws);
  chain.attr("dimnames") = Rcpp::List::create(R_NilValue, names);
  return chain;
}

// The result list from the coefficient draws, the variance draws and the
// converted prior arguments.
Rcpp::List resultlist(const qorreg& r, const arma::mat& s2draws, const arma::vec& b0,
                      const arma::mat& B0, double s2mean, double s2sd) {
  const arma::mat betam = r.betam;
  Rcpp::List out;
  out.push_back(pair(nummatwithcolnames_(summary_(betam)), nummatwithcolnames_(summary_(s2draws))),
                "thetasummaryls");
  Rcpp::CharacterVector betanames(betam.n_rows);
  for (arma::uword i = 0; i < betam.n_rows; ++i) betanames[i] = "beta" + std::to_string(i);
  out.push_back(pair(namedchain(betam, betanames), namedchain(s2draws, Rcpp::CharacterVector("s2t"))),
                "thetamls");
  const arma::mat bprior = arma::join_rows(b0, arma::sqrt(arma::vec(B0.diag())));
  out.push_back(pair(nummatwithcolnames0_(bprior), nummatwithcolnames0_(cbind_(s2mean, s2sd))),
                "priormsdls");
  out.push_back(Rcpp::List::create(Rcpp::Named("logmarg") = r.logmarg,
                                   Rcpp::Named("loglik") = r.loglik, Rcpp::Named("nse") = r.nse),
                "logmargls");
  out.attr("class") = "quillregsn";
  return out;
}

// Raises `condition` with R's stop in the global environment; does not return.
SEXP raise(SEXP condition) {
  SEXP call = PROTECT(Rf_lang2(Rf_install("stop"), condition));
  Rf_eval(call, R_GlobalEnv);
  UNPROTECT(1);
  return R_NilValue;
}

SEXP runentry(Model model, bool skewnormal, SEXP y, SEXP X, SEXP b0, SEXP B0, SEXP s2mean,
              SEXP s2sd, SEXP n0, SEXP m) {
  Rcpp::RObject result;
  enum class Failure { None, Interrupt, Standard, Unknown } failure = Failure::None;
  Rcpp::RObject condition;
  try {
    // Vectors, then matrices, then scalars: the first malformed argument in
    // this order is the one reported.
    const arma::vec y_ = rtoa_(y);
    const arma::vec b0_ = rtoa_(b0);
    const arma::mat X_ = rtoA_(X);
    const arma::mat B0_ = rtoA_(B0);
    const double s2mean_ = rtodouble_(s2mean);
    const double s2sd_ = rtodouble_(s2sd);
    const int n0_ = rtoint_(n0);
    const int m_ = rtoint_(m);
    const qorreg r = model(y_, X_, b0_, B0_, s2mean_, s2sd_, n0_, m_);
    result = resultlist(r, skewnormal ? r.s2tm : r.s2m, b0_, B0_, s2mean_, s2sd_);
  } catch (Rcpp::internal::InterruptedException&) {
    failure = Failure::Interrupt;
  } catch (std::exception& e) {
    failure = Failure::Standard;
    condition = ::exception_to_r_condition(e);
  } catch (...) {
    failure = Failure::Unknown;
    condition = ::string_to_try_error("c++ exception (unknown reason)");
  }
  if (failure == Failure::None) return result;
  // R's error and interrupt jump past this frame: the condition is moved to
  // R's protection stack and nothing owned by C++ holds an R object then.
  SEXP cond = PROTECT(condition);
  condition = R_NilValue;
  if (failure == Failure::Interrupt) {
    UNPROTECT(1);
    Rf_onintr();
    return R_NilValue;
  }
  SEXP out = raise(cond);
  UNPROTECT(1);
  return out;
}

}  // namespace

SEXP gaussreg(SEXP y, SEXP X, SEXP b0, SEXP B0, SEXP s2mean, SEXP s2sd, SEXP n0, SEXP m) {
  return runentry(gaussreg_, false, y, X, b0, B0, s2mean, s2sd, n0, m);
}

SEXP gaussregsn(SEXP y, SEXP X, SEXP b0, SEXP B0, SEXP s2mean, SEXP s2sd, SEXP n0, SEXP m) {
  return runentry(gaussregsn00_, true, y, X, b0, B0, s2mean, s2sd, n0, m);
}
