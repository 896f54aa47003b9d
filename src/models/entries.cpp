#include "kolvantex_config.h"
#include "models/entries.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "models/gaussmodel.h"
#include "models/snmodel.h"
#include "regression/qorreg.h"
#include "toolkit/chainsize.h"
#include "toolkit/matrix.h"
#include "toolkit/nse.h"
#include "toolkit/rargs.h"
#include "toolkit/rconvert.h"
#include "toolkit/rentry.h"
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

// The converted arguments of an entry.
struct Converted {
  arma::vec y, b0;
  arma::mat X, B0;
  double s2mean, s2sd;
  int n0, m;
};

// Checks and converts the arguments before anything is drawn; every refusal
// names the argument. The R types are checked in the order of conversion
// (vectors, then matrices, then scalars), so the first malformed argument in
// this order is the one reported; sizes and values follow. p is the number of
// coefficients the prior describes: the columns of X, and the skewness
// coefficient for the skew-normal model.
Converted convert(bool skewnormal, SEXP y, SEXP X, SEXP b0, SEXP B0, SEXP s2mean, SEXP s2sd,
                  SEXP n0, SEXP m) {
  kvargs::requirenumbers(y, "y", "a numeric vector");
  kvargs::requirenumbers(b0, "b0", "a numeric vector");
  kvargs::requirematrix(X, "X", "a numeric matrix with one row per element of y");
  kvargs::requirematrix(B0, "B0", "a numeric covariance matrix");
  kvargs::requirefirst(s2mean, "s2mean");
  kvargs::requirefirst(s2sd, "s2sd");
  kvargs::requirefirst(n0, "n0");
  kvargs::requirefirst(m, "m");
  Converted c;
  c.y = rtoa_(y);
  c.b0 = rtoa_(b0);
  c.X = rtoA_(X);
  c.B0 = rtoA_(B0);
  c.s2mean = rtodouble_(s2mean);
  c.s2sd = rtodouble_(s2sd);
  c.n0 = kvargs::chainlength(n0, "n0");
  c.m = kvargs::chainlength(m, "m");

  const arma::uword n = c.y.n_elem, k = c.X.n_cols;
  const arma::uword p = skewnormal ? k + 1 : k;
  const std::string coefficients =
      skewnormal ? "one per column of X and one for the skewness coefficient, last"
                 : "one per column of X";
  if (n == 0) throw std::invalid_argument("y is empty: the regression needs data");
  kvargs::requirefinite(c.y, "y");
  if (c.X.n_rows != n)
    throw std::invalid_argument("X must have one row per element of y (" + std::to_string(n) +
                                "); it has " + std::to_string(c.X.n_rows));
  if (k == 0) throw std::invalid_argument("X has no columns: the regression needs at least one");
  kvargs::requirefinite(c.X, "X");
  if (n <= k)
    throw std::invalid_argument("X has " + std::to_string(k) + " columns but y only " +
                                std::to_string(n) +
                                " elements: the regression needs more units than coefficients");
  if (n <= p)
    throw std::invalid_argument("y has " + std::to_string(n) + " elements, no more than the " +
                                std::to_string(p) + " coefficients (" + coefficients +
                                "): the regression needs more units than coefficients");
  kvargs::requirelength(c.b0, p, "b0", "prior means (" + coefficients + ")");
  kvargs::requirefinite(c.b0, "b0");
  if (c.B0.n_rows != p || c.B0.n_cols != p)
    throw std::invalid_argument("B0 must be a " + std::to_string(p) + " x " + std::to_string(p) +
                                " covariance matrix (" + coefficients + "); it is " +
                                std::to_string(c.B0.n_rows) + " x " + std::to_string(c.B0.n_cols));
  kvargs::requirecovariance(c.B0, "B0");
  kvargs::requirepositive(c.s2mean, "s2mean", "the prior mean of the error variance");
  kvargs::requirepositive(c.s2sd, "s2sd", "the prior standard deviation of the error variance");
  kvtoolkit::requirechain(c.n0, c.m);
  // The skew-normal model follows its main run with a reduced run of m draws.
  kvtoolkit::requireiterations(c.n0, c.m, skewnormal ? 1 : 0);
  // The draws of the coefficients (and skewness), the variance and the two
  // parameters of its full conditional, with the ordinate rows of the
  // marginal likelihood and their weights (one for the Gaussian model, three
  // for the skew-normal); held by the model, its result record and R's chains.
  kvtoolkit::requirestorage(c.m, p + 3 + (skewnormal ? 3 : 1), p, 3);
  return c;
}

SEXP runentry(Model model, bool skewnormal, SEXP y, SEXP X, SEXP b0, SEXP B0, SEXP s2mean,
              SEXP s2sd, SEXP n0, SEXP m) {
  return kvr::runentry([&]() -> SEXP {
    const Converted c = convert(skewnormal, y, X, b0, B0, s2mean, s2sd, n0, m);
    const qorreg r = model(c.y, c.X, c.b0, c.B0, c.s2mean, c.s2sd, c.n0, c.m);
    // An interrupt that arrived after the model's last check is taken here,
    // before R objects are allocated for the result: the garbage collector
    // would otherwise run it as a jump over this frame.
    Rcpp::checkUserInterrupt();
    return resultlist(r, skewnormal ? r.s2tm : r.s2m, c.b0, c.B0, c.s2mean, c.s2sd);
  });
}

}  // namespace

SEXP gaussreg(SEXP y, SEXP X, SEXP b0, SEXP B0, SEXP s2mean, SEXP s2sd, SEXP n0, SEXP m) {
  return runentry(gaussreg_, false, y, X, b0, B0, s2mean, s2sd, n0, m);
}

SEXP gaussregsn(SEXP y, SEXP X, SEXP b0, SEXP B0, SEXP s2mean, SEXP s2sd, SEXP n0, SEXP m) {
  return runentry(gaussregsn00_, true, y, X, b0, B0, s2mean, s2sd, n0, m);
}
