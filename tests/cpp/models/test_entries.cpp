/*
 * Checks the regression entries that R calls: how they convert arguments, refuse bad ones and
 * arrange the model's record as a named R list. For the successful calls a test seeds R, calls the
 * entry, seeds R again with the same number and runs the C++ model directly, so chains and
 * marginal likelihoods can be compared exactly. The entry is called either as a C++ function or
 * through .Call, and its result is stored in an R variable that later expressions take apart. For
 * bad arguments the tests also check that the error arrives as an R condition.
 */
#include "rtest.h"

#include "models/entries.h"
#include "models/gaussmodel.h"
#include "models/snmodel.h"
#include "modeltest.h"
#include "toolkit/summaries.h"

using kvtest::reval;
using kvtest::rmat;
using kvtest::rnum;
using kvtest::rstr;
using kvtest::rvec;

namespace {

// The decorated symbols R reaches the entries by.
const char* const kGaussSym = "_Z8gaussregP7SEXPRECS0_S0_S0_S0_S0_S0_S0_";
// R looks the entry up by this exact text, which encodes the function's name and parameter types.
// Renaming an entry or changing its parameter list changes the symbol, and the lookup then fails.
const char* const kSnSym = "_Z10gaussregsnP7SEXPRECS0_S0_S0_S0_S0_S0_S0_";

void simulate() {
  // B0 has a covariance of 1 off its diagonal, so a prior table that used more than the diagonal
  // would show. b0sn and B0sn have a fourth element for the skewness coefficient, one more than
  // the three columns of X.
  reval("set.seed(17); n <- 40; X <- cbind(1, rnorm(n), runif(n));"
        "y <- drop(X %*% c(0.5, 1, -1)) + 0.8 * abs(rnorm(n)) + rnorm(n, 0, 0.4);"
        "b0 <- c(0.1, 0.2, 0.3); B0 <- matrix(c(4, 1, 0, 1, 5, 0, 0, 0, 9), 3, 3);"
        "b0sn <- c(b0, 0.5); B0sn <- diag(c(4, 5, 9, 2))");
}

// Calls an entry from R through its decorated symbol; an R error comes back
// as its condition.
std::string callcode(const char* sym, const std::string& args) {
  // Builds R code and runs nothing itself. Because tryCatch returns the condition as a value, the
  // caller can assign it to a variable and read its message, instead of having reval meet the
  // error.
  return "tryCatch(.Call(getNativeSymbolInfo('" + std::string(sym) + "', 'kolvantex'), " + args +
         "), error = function(e) e)";
}

}  // namespace

TEST(RegressionEntries, GaussianListHoldsSummariesChainsPriorsAndMarginalLikelihood) {
  simulate();
  reval("set.seed(23)");
  Rcpp::RObject res = gaussreg(reval("y"), reval("X"), reval("b0"), reval("B0"), reval("0.5"),
                               reval("0.4"), reval("3"), reval("30"));
  // Puts the returned list under a name in R, so that the checks below can reach it through R
  // expressions.
  Rcpp::Environment::global_env().assign("res", res);
  reval("set.seed(23)");
  // Starts from the same seed as the entry, so it must repeat the same draws: the chains are then
  // compared with tolerance zero.
  const qorreg r = gaussreg_(rvec("y"), rmat("X"), rvec("b0"), rmat("B0"), 0.5, 0.4, 3, 30);

  EXPECT_EQ(rstr("paste(names(res), collapse = ' ')"), "thetasummaryls thetamls priormsdls logmargls");
  EXPECT_EQ(rstr("paste(class(res), collapse = ' ')"), "quillregsn");
  EXPECT_EQ(rstr("paste(sapply(res[1:3], function(e) paste(names(e), collapse = '+')), collapse = ' ')"),
            "beta+s2t beta+s2t beta+s2t");
  EXPECT_EQ(rstr("paste(names(res$logmargls), collapse = ' ')"), "logmarg loglik nse");

  kvmt::expect_close(rmat("res$thetasummaryls$beta"), summary_(r.betam), 1e-12, "beta summary");
  kvmt::expect_close(rmat("res$thetasummaryls$s2t"), summary_(r.s2m), 1e-12, "s2 summary");
  EXPECT_EQ(rstr("paste(colnames(res$thetasummaryls$beta), collapse = ' ')"),
            "postmean postsd postmedian lower upper ineff");

  // The model keeps one parameter per row and one draw per column, here 3 x 30, while coda expects
  // draws in rows; the entry therefore returns the transpose. unclass removes the mcmc class so
  // that a plain matrix is compared.
  kvmt::expect_close(rmat("unclass(res$thetamls$beta)"), r.betam.t(), 0.0, "beta chain");
  kvmt::expect_close(rmat("unclass(res$thetamls$s2t)"), r.s2m.t(), 0.0, "s2 chain");
  EXPECT_EQ(rstr("paste(colnames(res$thetamls$beta), collapse = ' ')"), "beta0 beta1 beta2");
  EXPECT_EQ(rstr("colnames(res$thetamls$s2t)"), "s2t");
  EXPECT_EQ(rstr("class(res$thetamls$beta)"), "mcmc");
  EXPECT_EQ(rnum("coda::niter(res$thetamls$beta)"), 30.0);

  // Only the diagonal of B0 gives the prior standard deviations.
  kvmt::expect_close(rmat("res$priormsdls$beta"), rmat("cbind(b0, sqrt(c(4, 5, 9)))"), 1e-15, "prior");
  kvmt::expect_close(rmat("res$priormsdls$s2t"), arma::mat({{0.5, 0.4}}), 0.0, "s2 prior");
  EXPECT_EQ(rstr("paste(colnames(res$priormsdls$s2t), collapse = ' ')"), "priormean priorsd");

  EXPECT_EQ(rnum("res$logmargls$logmarg"), r.logmarg);
  EXPECT_EQ(rnum("res$logmargls$loglik"), r.loglik);
  EXPECT_EQ(rnum("res$logmargls$nse"), r.nse);
}

TEST(RegressionEntries, SkewNormalListNamesTheSkewnessCoefficientLastAndUsesS2t) {
  simulate();
  reval("set.seed(29); res <- " + callcode(kSnSym, "y, X, b0sn, B0sn, 0.3, 0.3, 2, 20"));
  reval("set.seed(29)");
  const qorreg r = gaussregsn00_(rvec("y"), rmat("X"), rvec("b0sn"), rmat("B0sn"), 0.3, 0.3, 2, 20);
  EXPECT_EQ(rstr("class(res)"), "quillregsn");
  EXPECT_EQ(rstr("paste(colnames(res$thetamls$beta), collapse = ' ')"), "beta0 beta1 beta2 beta3");
  kvmt::expect_close(rmat("unclass(res$thetamls$beta)"), r.betam.t(), 0.0, "theta chain");
  // This model keeps its variance chain in s2tm, not in s2m as the Gaussian one does, yet both
  // lists call it s2t.
  kvmt::expect_close(rmat("unclass(res$thetamls$s2t)"), r.s2tm.t(), 0.0, "s2t chain");
  // Three columns of X plus the skewness coefficient give four rows in the summary and in the
  // prior table.
  EXPECT_EQ(rnum("nrow(res$thetasummaryls$beta)"), 4.0);
  EXPECT_EQ(rnum("nrow(res$priormsdls$beta)"), 4.0);
  EXPECT_EQ(rnum("res$logmargls$logmarg"), r.logmarg);
}

TEST(RegressionEntries, ScalarsContributeTheirFirstElementTruncated) {
  simulate();
  // The vectors count as 0.5 and 25, and 2.9 becomes 2. Rounding to 3 would make the burn-in one
  // iteration longer and shift the stored chain, which the exact comparison below would catch.
  reval("set.seed(3); res <- " + callcode(kGaussSym, "y, X, b0, B0, c(0.5, 9), 0.4, 2.9, c(25, 1)"));
  reval("set.seed(3)");
  const qorreg r = gaussreg_(rvec("y"), rmat("X"), rvec("b0"), rmat("B0"), 0.5, 0.4, 2, 25);
  kvmt::expect_close(rmat("unclass(res$thetamls$beta)"), r.betam.t(), 0.0, "beta chain");
  // Integer values are coerced like doubles.
  reval("set.seed(3); res2 <- " + callcode(kGaussSym, "y, X, b0, B0, 0.5, 0.4, 2L, 25L"));
  EXPECT_TRUE(rnum("identical(res$logmargls, res2$logmargls)") == 1.0);
}

TEST(RegressionEntries, FailuresBecomeRErrorsBeforeTheModelRuns) {
  simulate();
  // args is pasted unchanged into the R call, so it may hold any R expression; message needs to be
  // just a part of the error text.
  struct Case { const char* sym; const char* args; const char* message; };
  const Case cases[] = {
      {kGaussSym, "y, as.vector(X), b0, B0, 0.5, 0.4, 0, 20", "not a matrix"},
      {kSnSym, "y, X, b0sn, as.vector(B0sn), 0.5, 0.4, 0, 20", "not a matrix"},
      // b0 is converted before X: its error is the one reported.
      {kGaussSym, "y, as.vector(X), 'a', B0, 0.5, 0.4, 0, 20", "not compatible with requested type"},
      {kGaussSym, "y, X, b0, B0, numeric(0), 0.4, 0, 20", "expecting a single value"},
      {kGaussSym, "y, X, b0, B0, 0.5, 0.4, -1, 20", "n0"},
      {kGaussSym, "y, X, b0, B0, 0.5, 0.4, NA, 20", "n0"},
      // Too few kept draws for the numerical standard error.
      {kGaussSym, "y, X, b0, B0, 0.5, 0.4, 0, 19", kvmt::kShortChain},
      {kSnSym, "y, X, b0sn, B0sn, 0.5, 0.4, 3, 5", kvmt::kShortChain},
      {kGaussSym, "y, X, b0, B0, 0.5, 0.4, 0, 0", kvmt::kShortChain},
      {kSnSym, "y, X, b0sn, B0sn, 0.5, 0.4, 0, -1", kvmt::kShortChain},
      // A missing m is named as missing, not as too short.
      {kGaussSym, "y, X, b0, B0, 0.5, 0.4, 0, NA",
       "m, the number of retained draws, is NA (missing): give a whole number of at least 20"},
  };
  for (const Case& c : cases) {
    // Seeding before each case gives the generator a known state, against which the check at the
    // end of the loop can tell whether a refused call used a random number.
    reval("set.seed(5)");
    // Captures whatever is printed during the call: a refusal must reach R as a condition and
    // leave the output empty.
    const std::string out = kvmt::captured([&] { reval(std::string("err <- ") + callcode(c.sym, c.args)); });
    EXPECT_EQ(out, "") << c.args;
    EXPECT_EQ(rnum("inherits(err, 'error')"), 1.0) << c.args;
    EXPECT_NE(rstr("conditionMessage(err)").find(c.message), std::string::npos)
        << c.args << ": " << rstr("conditionMessage(err)");
    // Nothing was drawn from R's generator.
    const double next = rnum("runif(1)");
    // next was read before this expression seeds R again. If the refused call had drawn even one
    // number, next would be a later uniform of the sequence and differ from the first one.
    EXPECT_EQ(next, rnum("set.seed(5); runif(1)")) << c.args;
  }
}

TEST(RegressionEntries, ModelErrorsReachRAndRCarriesOn) {
  simulate();
  // A singular prior covariance and prior arguments without the skewness
  // coefficient are refused, naming the argument, before the model runs.
  reval("err <- " + callcode(kGaussSym, "y, X, b0, matrix(1, 3, 3), 0.5, 0.4, 0, 20"));
  EXPECT_NE(rstr("conditionMessage(err)").find("B0 must be a positive-definite covariance matrix"),
            std::string::npos);
  // b0 has three elements and X three columns, but the skew-normal model needs 3 + 1 = 4 prior
  // means.
  reval("err <- " + callcode(kSnSym, "y, X, b0, B0, 0.5, 0.4, 0, 20"));
  EXPECT_NE(rstr("conditionMessage(err)").find("b0 must hold 4 prior means"), std::string::npos)
      << rstr("conditionMessage(err)");
  reval("err <- " + callcode(kGaussSym, "y, X, b0, B0, 0.5, 0.4, 0, 19"));
  // Compares the whole message, unlike the searches above, so the entry may not add any text of
  // its own to the model's error.
  EXPECT_EQ(rstr("conditionMessage(err)"), kvmt::kShortChain);
  // The session continues: a sound call right after works.
  reval("ok <- " + callcode(kGaussSym, "y, X, b0, B0, 0.5, 0.4, 0, 20"));
  // Twenty draws is the smallest accepted chain, one more than in the refused call just before.
  EXPECT_EQ(rstr("class(ok)"), "quillregsn");
}
