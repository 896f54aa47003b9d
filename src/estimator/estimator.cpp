#include "kolvantex_config.h"
#include "estimator/estimator.h"
#include "estimator/checks.h"
#include "rdd/data/rdddata.h"
#include "rdd/samplers/typesampler.h"
#include "splines/heldvalues.h"
#include "toolkit/chainsize.h"
#include "toolkit/matrix.h"
#include "toolkit/rargs.h"
#include "toolkit/rconvert.h"
#include "toolkit/rlists.h"
#include "toolkit/summaries.h"
#include "distributions/priors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

// Which covariate matrices an estimation has; each case has its own data
// builder and its own layout of the exported data.
enum class Covariates { Both, SplineOnly, LinearOnly, Neither };

const arma::uword kSlot[3][2] = {{0, 0}, {1, 0}, {0, 1}};

// An arma::field<int> as an R integer matrix of the field's shape.
Rcpp::IntegerMatrix intfieldmatrix(const arma::field<int>& f) {
  Rcpp::IntegerMatrix out(f.n_rows, f.n_cols);
  for (arma::uword i = 0; i < f.n_elem; ++i) out[i] = f(i);
  return out;
}

Rcpp::List exportdatls(Covariates cs, const qortyperddnewdat& d, double tau, const arma::ivec& mz,
                       const arma::ivec& mzdel) {
  using Rcpp::Named;
  Rcpp::List ys = listfrom22colvecfieldwithnames_(d.ysf, "ys");
  Rcpp::List zs = listfrom22colvecfieldwithnames_(d.zsf, "zs");
  Rcpp::List bz = listfrom22matfieldwithnames_(d.Bzf, "Bz");
  Rcpp::List bn = listfrom22matfieldwithnames_(d.Bnf, "Bn");
  Rcpp::List ba = listfrom22matfieldwithnames_(d.Baf, "Ba");
  const bool splinecov = cs == Covariates::Both || cs == Covariates::SplineOnly;
  Rcpp::List ws = splinecov ? listfrom22matfieldwithnames_(d.Wsf, "Ws") : Rcpp::List();

  Rcpp::List kcf = Rcpp::List::create(d.Kcf(0, 0), d.Kcf(1, 0));
  Rcpp::List kfls = Rcpp::List::create(Named("kcf") = d.kcf, Named("Kcf") = d.Kcf,
                                       Named("knf") = d.knf, Named("Knf") = d.Knf,
                                       Named("kaf") = d.kaf, Named("Kaf") = d.Kaf);
  const double z0p = tau - d.del(0);
  const double z1p = tau + d.del(1);

  // The elements in the layout's order; each R object is protected while the
  // later ones are built.
  std::vector<std::pair<std::string, Rcpp::RObject>> el;
  el.reserve(20);
  el.emplace_back("y", Rcpp::wrap(d.ysrt));
  el.emplace_back("x", Rcpp::wrap(d.xsrt));
  el.emplace_back("zsf", zs);
  el.emplace_back("ysf", ys);
  el.emplace_back("xsf", Rcpp::wrap(d.xsf));
  el.emplace_back("tau", Rcpp::wrap(tau));
  if (cs == Covariates::Both) {
    el.emplace_back("Bz", Rcpp::wrap(d.Bz));
    el.emplace_back("Bzf", bz);
    el.emplace_back("Wsf", ws);
  } else {
    el.emplace_back("Wsf", ws);
    el.emplace_back("Bz", Rcpp::wrap(d.Bz));
    el.emplace_back("Bzf", bz);
    if (cs != Covariates::Neither) el.emplace_back("Bwf", listfrom22matfieldwithnames_(d.Bwf, "Bw"));
  }
  el.emplace_back("Bnf", bn);
  el.emplace_back("Baf", ba);
  el.emplace_back("z0p", Rcpp::wrap(z0p));
  el.emplace_back("z1p", Rcpp::wrap(z1p));
  el.emplace_back("del", Rcpp::wrap(d.del));
  el.emplace_back("mz", Rcpp::wrap(mz));
  el.emplace_back("mzdel", Rcpp::wrap(mzdel));
  el.emplace_back("Kcf", kcf);
  el.emplace_back("Kfls", kfls);
  if (cs == Covariates::Both || cs == Covariates::Neither)
    el.emplace_back("indzxf", listfrom22uvecfieldwithnames_(d.indzx, "indzx"));
  el.emplace_back("Nf", intfieldmatrix(d.Nf));

  Rcpp::List out(el.size());
  Rcpp::CharacterVector names(el.size());
  for (size_t i = 0; i < el.size(); ++i) {
    out[i] = el[i].second;
    names[i] = el[i].first;
  }
  out.attr("names") = names;
  return out;
}

Rcpp::NumericMatrix posterior(const arma::mat& draws) { return nummatwithcolnames_(summary_(draws)); }

// Posterior tables or chains of the ten parameter groups.
template <class F>
Rcpp::List thetalist(const qortyperddreg& r, F f, const char* qname) {
  using Rcpp::Named;
  return Rcpp::List::create(
      Named("betac") = f(r.betam(0, 0)), Named("betan") = f(r.betam(1, 0)),
      Named("betaa") = f(r.betam(0, 1)), Named("s2c") = f(r.s2m(0, 0)),
      Named("s2n") = f(r.s2m(1, 0)), Named("s2a") = f(r.s2m(0, 1)),
      Named("lamc") = f(r.lamm(0, 0)), Named("lamn") = f(r.lamm(1, 0)),
      Named("lama") = f(r.lamm(0, 1)), Named(qname) = f(r.qm));
}

// Mean and standard deviation of a regression function from its running sums.
// For a function whose posterior is nearly a point the difference of the two
// moments cancels, and rounding can leave it a little below zero: the
// variance is floored at zero (a NaN, from non-finite draws, stays NaN).
void functionmoments(const arma::vec& sum, const arma::vec& sum2, double M, arma::vec& mean,
                     arma::vec& sd) {
  mean = sum / M;
  arma::vec var = sum2 / M - mean % mean;
  var.transform([](double v) { return v < 0.0 ? 0.0 : v; });
  sd = arma::sqrt(var);
}

// Prior mean and sd of each block's lambda_j = lamst_j / c_j.
arma::mat lambdaprior(const arma::vec& u, const arma::vec& v, const arma::vec& scale) {
  const arma::vec w = scale % v;
  arma::vec sd;
  const arma::vec mean = gammsdv_(u, w, sd);
  return arma::join_rows(mean, sd);
}

// Prior mean and sd of the coefficients: block j's sd is the square root of
// the diagonal of its covariance piece times the variance prior mean over the
// block's smoothness prior mean.
arma::mat coefprior(const arma::vec& b, const arma::field<arma::mat>& P, arma::uword K, double s,
                    const arma::vec& lammean) {
  arma::vec sd = arma::sqrt(diag_(P(0)) * s / lammean(0));
  for (arma::uword j = 1; j < K; ++j)
    sd = arma::join_cols(sd, arma::vec(arma::sqrt(diag_(P(j)) * s / lammean(j))));
  return arma::join_rows(b, sd);
}

// The retained draws of a run on the prepared data: per type its coefficients,
// its variance and four rows per smoothness block (values, their prior-scaled
// values, and the shape and rate of their full conditionals); the type
// probabilities and the treatment effect; the three ordinate rows of the
// marginal likelihood and their weights. They are held three times at the
// peak: by the sampler, by its result record and by R's chains in the result.
// Besides them the sampler holds the main run's kept type splits once, up to
// rddsteps::kKeptSplits cross-products of each type, quadratic in its
// coefficients.
void requiredrawstorage(const qortyperddnewdat& d, int m) {
  const arma::uword coefficients[3] = {d.beta0rc.n_elem, d.beta0rn.n_elem, d.beta0ra.n_elem};
  const arma::uword blocks[3] = {d.kcf.n_elem, d.knf.n_elem, d.kaf.n_elem};
  std::uint64_t values = 3 + 1 + 6, widest = 3;
  for (int t = 0; t < 3; ++t) {
    values += coefficients[t] + 1 + 4 * blocks[t];
    widest = std::max<std::uint64_t>(widest, std::max(coefficients[t], blocks[t]));
  }
  kvtoolkit::requirestorage(m, values, widest, 3, 0, rddsteps::splitnumbers(m, coefficients));
}

}  // namespace

Rcpp::List kolvantextqvlam0(arma::vec y, arma::ivec x, arma::vec z, SEXP Wl, SEXP Ws, double tau,
                            arma::vec p, arma::ivec mz, arma::ivec mzdel, SEXP mzna, SEXP mzw,
                            arma::vec b0c, arma::vec b0n, arma::vec b0a, arma::vec lamstmeanc,
                            arma::vec lamstsdc, arma::vec lamstmeann, arma::vec lamstsdn,
                            arma::vec lamstmeana, arma::vec lamstsda, arma::vec lamscalec,
                            arma::vec lamscalen, arma::vec lamscalea, double s2meanc,
                            double s2sdc, double s2meann, double s2sdn, double s2meana,
                            double s2sda, arma::vec alpha, std::string distribution, SEXP nu,
                            int n0, int m) {
  using Rcpp::Named;
  // Conversions in the order mzna, Wl, Ws, mzw, each refused with its name
  // when R's coercion would not give what is meant.
  kvargs::requirematrix(mzna, "mzna", "a 2 x 2 numeric matrix of knot counts");
  kvargs::requirecounts(mzna, "mzna", "knots");
  const arma::imat K = rtoAiclone_(mzna);

  // The case and its conversions, in the order Wl, Ws, mzw.
  Covariates cs;
  arma::mat W1, W2;
  arma::imat KW;
  const bool haswl = !Rf_isNull(Wl), hasws = !Rf_isNull(Ws);
  if (haswl) {
    kvargs::requirematrix(Wl, "Wl", "a numeric matrix with one row per unit");
    W1 = rtoAclone_(Wl);
  }
  if (hasws) {
    kvargs::requirematrix(Ws, "Ws", "a numeric matrix with one row per unit");
    W2 = rtoAclone_(Ws);
    kvargs::requirematrix(mzw, "mzw", "a numeric matrix of knot counts, one row per column of Ws");
    kvargs::requirecounts(mzw, "mzw", "knots");
    KW = rtoAi_(mzw);
  }
  if (haswl && hasws) {
    cs = Covariates::Both;
  } else if (hasws) {
    cs = Covariates::SplineOnly;
  } else if (haswl) {
    cs = Covariates::LinearOnly;
  } else {
    cs = Covariates::Neither;
  }
  // "nuval" has no meaning for normal errors: R's NA.
  const bool gaussian = distribution == "gaussian";
  const double nuval = gaussian ? NA_REAL : kvest::studentnu(nu, distribution);

  // Everything the model cannot take is refused before the data are built
  // and before anything is drawn; the set-up stages end at an interrupt.
  // The reading of the running variable as recorded (filled below): the
  // values are read once, from the records as they came, however many of
  // them then take tau's side.
  std::vector<kvsplines::valuescale> read;
  const kvest::Inputs in{y, x, z, haswl, hasws, W1, W2, tau, p, mz, mzdel, K, KW, b0c, b0n, b0a,
                         {&lamstmeanc, &lamstmeann, &lamstmeana},
                         {&lamstsdc, &lamstsdn, &lamstsda},
                         {&lamscalec, &lamscalen, &lamscalea},
                         {s2meanc, s2meann, s2meana},
                         {s2sdc, s2sdn, s2sda},
                         alpha, n0, m, &read};
  // Records in [from, tau) take tau's side; returns how many did and the
  // lowest of them (a loop: no index vector of a million units).
  auto totau = [&z, tau](double from, double& lowest) {
    arma::uword n = 0;
    for (double& v : z)
      if (v >= from && v < tau) {
        lowest = std::min(lowest, v);
        v = tau;
        ++n;
      }
    return n;
  };
  // Records a few ulps below tau (within arithmetic's noise of it), as a
  // unit conversion and back leaves them, are tau: they take its side before
  // the cells are counted.
  kvest::checkunits(in);  // the values of z are read only where they can be
  read = kvsplines::ladder(z, tau);
  double lowest = tau;
  arma::uword moved = totau(read.front().noisetau(), lowest);
  // A refusal of the sample as it stands after records took tau's side says
  // how many did.
  auto noted = [&](auto&& check) {
    try {
      return check();
    } catch (const std::invalid_argument& e) {
      if (moved == 0) throw;
      throw std::invalid_argument(std::string(e.what()) + " (" +
                                  kvsplines::movednote(moved, tau - lowest, tau) + ")");
    }
  };
  noted([&] { kvest::checkinputs(in); });
  Rcpp::checkUserInterrupt();
  // The sample's knot placements, decided once by the checks, serve the data
  // builders and the knot warning; their copies of z go before sampling.
  qortyperddnewdat dat;
  std::string loose;
  {
    // Records below tau that stand for tau (a rounding of it, or a near tie
    // about it) take its side, as the value they stand for does (in.z
    // refers to z), and the sample is checked and placed again as it then
    // stands.
    kvsplines::zdesign placed = noted([&] { return kvest::checkdesigns(in); });
    const bool wide = placed.widetie;
    double tied = tau;  // the lowest record that the tie moved
    const arma::uword ties = placed.attau < tau ? totau(placed.attau, tied) : 0;
    if (ties > 0) {
      moved += ties;
      lowest = std::min(lowest, tied);
      placed = noted([&] {
        kvest::checkinputs(in);
        return kvest::checkdesigns(in, false);
      });
    }
    // The reading served the checks only: it goes before the data are built.
    std::vector<kvsplines::valuescale>().swap(read);
    Rcpp::checkUserInterrupt();
    switch (cs) {
      case Covariates::Both:
        dat = kvrdd::typedata(y, x, z, tau, W1, W2, 1, mz, mzdel, K, KW, p, b0c, b0n, b0a, &placed);
        break;
      case Covariates::SplineOnly:
        dat = kvrdd::typedata(y, x, z, tau, W2, 1, mz, mzdel, K, KW, p, b0c, b0n, b0a, &placed);
        break;
      case Covariates::LinearOnly:
        dat = kvrdd::typedata0(y, x, z, tau, W1, 1, mz, mzdel, K, p, b0c, b0n, b0a, &placed);
        break;
      case Covariates::Neither:
        dat = kvrdd::typedata(y, x, z, tau, 1, mz, mzdel, K, p, b0c, b0n, b0a, &placed);
        break;
    }
    // Knots next to the threshold that the units hardly identify: the R
    // function warns with this text.
    loose = kvsplines::loosewarning(
        placed, {"the complier spline below tau", "the complier spline above tau",
                 "the never-takers' spline in z", "the always-takers' spline in z"});
    if (wide && ties > 0) loose = kvsplines::movedwarning(ties, tau - tied, tau) +
                      (loose.empty() ? "" : " " + loose);
    const std::string far = kvsplines::farwarning(placed.scale, z);
    if (!far.empty()) loose = far + (loose.empty() ? "" : " " + loose);
  }
  Rcpp::checkUserInterrupt();
  qortyperddreg res;
  requiredrawstorage(dat, m);
  const arma::field<arma::mat>& Bcf = cs == Covariates::Neither ? dat.Bzf : dat.Bzwf;
  Rcpp::List datls = exportdatls(cs, dat, tau, mz, mzdel);
  if (!loose.empty()) datls.attr("knotwarning") = loose;
  Rcpp::checkUserInterrupt();

  // The sampler of the error law, on the prepared data as they stand.
  const rddsteps::TypeModel model{dat.ysf,
                                  dat.Bz,
                                  Bcf,
                                  dat.Bnf,
                                  dat.Baf,
                                  1,
                                  dat.Nf,
                                  {&dat.beta0rc, &dat.beta0rn, &dat.beta0ra},
                                  {&dat.b0cp, &dat.b0np, &dat.b0ap},
                                  {&dat.A0invc, &dat.A0invn, &dat.A0inva},
                                  {&dat.Fcp, &dat.Fnp, &dat.Fap},
                                  {&dat.kcf, &dat.knf, &dat.kaf},
                                  {&lamstmeanc, &lamstmeann, &lamstmeana},
                                  {&lamstsdc, &lamstsdn, &lamstsda},
                                  {&lamscalec, &lamscalen, &lamscalea},
                                  {s2meanc, s2meann, s2meana},
                                  {s2sdc, s2sdn, s2sda},
                                  alpha,
                                  n0,
                                  m};
  rddsteps::MarginalCheck check;
  res = rddsteps::sampletypes(
      model, gaussian ? rddsteps::normalerrors() : rddsteps::studenterrors(nuval), &check);

  // An interrupt that arrived after the sampler's last check is taken here,
  // before the summaries allocate R objects (whose garbage collection would
  // run it as a jump over these frames) and evaluate R code.
  Rcpp::checkUserInterrupt();
  Rcpp::List logmargls = Rcpp::List::create(
      Named("distribution") = distribution, Named("nuval") = nuval, Named("logmarg") = res.logmarg,
      Named("loglik") = res.loglik, Named("priors2") = res.priors2,
      Named("priorbeta") = res.priorbeta, Named("priorlamst") = res.priorlamst,
      Named("priorq") = res.priorq, Named("pdfbs2q") = res.pdfbs2q,
      Named("pdflamst") = res.pdflamst, Named("nse") = res.nse);
  logmargls.attr("check") = Rcpp::List::create(
      Named("redone") = check.redone, Named("gap") = check.gap, Named("above") = check.above,
      Named("between") = check.between, Named("apart") = check.apart,
      Named("trusted") = check.trusted, Named("firstredone") = check.firstredone,
      Named("firstgap") = check.firstgap, Named("firstapart") = check.firstapart,
      Named("halfgaps") = Rcpp::NumericVector::create(check.halfgaps[0], check.halfgaps[1]),
      Named("finite") = check.finite);

  const Rcpp::List thetasummaryls = thetalist(res, posterior, "q");
  const Rcpp::List thetamls = thetalist(res, [](const arma::mat& d) { return mcmc_(d); }, "qm");

  const int n = dat.Nf(0, 0) + dat.Nf(1, 0) + dat.Nf(0, 1) + dat.Nf(1, 1);
  const Rcpp::List datintls =
      Rcpp::List::create(Named("n") = n, Named("n0") = n0, Named("p") = p, Named("m") = m,
                         Named("kcf") = dat.kcf, Named("knf") = dat.knf, Named("kaf") = dat.kaf);

  const double M = static_cast<double>(m);
  arma::vec ghat, gsd, gnhat, gnsd, gahat, gasd;
  functionmoments(res.gsum, res.g2sum, M, ghat, gsd);
  functionmoments(res.gnsum, res.gn2sum, M, gnhat, gnsd);
  functionmoments(res.gasum, res.ga2sum, M, gahat, gasd);
  const Rcpp::List datgls =
      Rcpp::List::create(Named("ghat") = ghat, Named("gsd") = gsd, Named("gnhat") = gnhat,
                         Named("gnsd") = gnsd, Named("gahat") = gahat, Named("gasd") = gasd);
  const Rcpp::NumericMatrix atesummary = posterior(res.atem);
  const Rcpp::RObject atem = mcmc_(res.atem);

  // Prior summaries.
  const arma::vec* scales[3] = {&lamscalec, &lamscalen, &lamscalea};
  arma::mat lamprior[3];
  for (int t = 0; t < 3; ++t)
    lamprior[t] = lambdaprior(res.ulamf(kSlot[t][0], kSlot[t][1]), res.vlamf(kSlot[t][0], kSlot[t][1]),
                              *scales[t]);
  const arma::mat s2prior[3] = {cbind_(s2meanc, s2sdc), cbind_(s2meann, s2sdn),
                                cbind_(s2meana, s2sda)};
  const arma::mat betaprior[3] = {
      coefprior(dat.beta0rc, dat.A0cp, dat.kcf.n_elem, s2meanc, lamprior[0].col(0)),
      coefprior(dat.beta0rn, dat.A0np, dat.knf.n_elem, s2meann, lamprior[1].col(0)),
      coefprior(dat.beta0ra, dat.A0ap, dat.kaf.n_elem, s2meana, lamprior[2].col(0))};
  arma::vec qsd;
  const arma::vec qmean = diricms_(alpha, qsd);
  const arma::mat qprior = arma::join_rows(qmean, qsd);

  Rcpp::List priormsdls(19);
  priormsdls[0] = nummatwithcolnames0_(betaprior[0]);
  priormsdls[1] = nummatwithcolnames0_(betaprior[1]);
  priormsdls[2] = nummatwithcolnames0_(betaprior[2]);
  priormsdls[3] = nummatwithcolnames0_(s2prior[0]);
  priormsdls[4] = nummatwithcolnames0_(s2prior[1]);
  priormsdls[5] = nummatwithcolnames0_(s2prior[2]);
  priormsdls[6] = nummatwithcolnames0_(lamprior[0]);
  priormsdls[7] = nummatwithcolnames0_(lamprior[1]);
  priormsdls[8] = nummatwithcolnames0_(lamprior[2]);
  priormsdls[9] = nummatwithcolnames0_(qprior);
  priormsdls[10] = Rcpp::wrap(dat.beta0rc);
  priormsdls[11] = Rcpp::wrap(dat.beta0rn);
  priormsdls[12] = Rcpp::wrap(dat.beta0ra);
  priormsdls[13] = Rcpp::wrap(dat.A0c);
  priormsdls[14] = Rcpp::wrap(dat.A0invc);
  priormsdls[15] = Rcpp::wrap(dat.A0n);
  priormsdls[16] = Rcpp::wrap(dat.A0invn);
  priormsdls[17] = Rcpp::wrap(dat.A0a);
  priormsdls[18] = Rcpp::wrap(dat.A0inva);
  priormsdls.attr("names") = Rcpp::CharacterVector::create(
      "betac", "betan", "betaa", "s2c", "s2n", "s2a", "lamc", "lamn", "lama", "q", "beta0rc_",
      "beta0rn_", "beta0ra_", "A0c_", "A0invc_", "A0n_", "A0invn_", "A0a_", "A0inva_");

  const Rcpp::CharacterVector estimationmethod = Rcpp::CharacterVector::create(
      " VARNE-OSTWICK (2013) APPROACH ", " g0(z) and g1(z) by CUBIC SPLINES ",
      " O-U REGULARIZATION PRIOR ", " DISTRIBUTION = ", " DISCONTINUITY POINT tau = ",
      " QUANTILE PROBABILITIES = (", " QUANTILES (z0p,z1p) = (",
      " NUMBER OF KNOTS FAR FROM tau mz = (", " NUMBER OF KNOTS CLOSE to tau mztau = (",
      " LAMBDA POSTERIOR MEAN = (", " SAMPLE SIZE = ");

  Rcpp::List out = Rcpp::List::create(
      Named("estimationmethod") = estimationmethod, Named("datls") = datls,
      Named("datintls") = datintls, Named("atesummary") = atesummary, Named("atem") = atem,
      Named("datgls") = datgls, Named("thetasummaryls") = thetasummaryls,
      Named("thetamls") = thetamls, Named("priormsdls") = priormsdls,
      Named("logmargls") = logmargls);
  out.attr("class") = "kolvantex";
  return out;
}
