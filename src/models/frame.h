// The common mechanics of the stand-alone regression models.
//
// Every model is one Gibbs sampler followed by the basic marginal-likelihood
// identity
//   log m(y) = log f(y | theta*) + log p(theta*) - log p(theta* | y)
// at a point theta* (as a rule the posterior means of the kept draws). The
// posterior ordinate is split into blocks: a block whose full conditional has a
// closed-form density is averaged over kept draws (log of the mean of the
// densities, Rao-Blackwellisation), either from full-conditional parameters
// stored with the main run's draws or from a reduced run in which the blocks
// already accounted for are held at theta*; a block whose conditional given the
// others at theta* is known exactly is evaluated once. The weights rows of the
// averaged ordinates give the numerical standard error of the estimate.
//
// The helpers below carry these pieces once:
//   checkchain      the chain lengths a model accepts;
//   runmain         the main loop: n0 burn-in and m kept iterations, progress
//                   blocks at a fixed interval, kept draws stored by column;
//   printhead, printvalue, printline, printstars
//                   the lines of a progress block (process standard output);
//   postmeans, postmean, postmedians
//                   the point of evaluation from a draw matrix;
//   igordinate, gordinate
//                   an inverse-gamma or gamma ordinate averaged over stored
//                   full-conditional parameters;
//   averagedrun     a reduced (or ordinate) run of m iterations whose
//                   per-iteration log ordinates are averaged;
//   lsvariance      the least-squares start value of an error variance;
//   nse             the numerical standard error from the weights rows.
#ifndef KOLVANTEX_MODELS_FRAME_H
#define KOLVANTEX_MODELS_FRAME_H

#include "kolvantex_config.h"
#include "toolkit/nse.h"

#include <functional>
#include <initializer_list>

namespace kvmodels {

// Lags of the long-run covariance in the numerical standard error; a model
// needs at least this many kept draws.
using kvtoolkit::kNseLags;

// Closing line of every printed block.
constexpr const char* kStars = "****************";

// Rejects a negative burn-in and fewer than kNseLags kept draws with
// std::invalid_argument naming the argument, in the words of the main
// estimator, before anything is allocated or drawn: a shorter chain could not
// give its numerical standard error, and would fail only after the whole run.
void checkchain(int n0, int m);

// The main run: for g = 0 .. n0 + m - 1 checks for R's interrupt (which ends
// the run with Rcpp's interrupt exception) and calls draw(g); then, when every > 0
// and g + 1 is a multiple of every (burn-in included), print(g); then, when
// g >= n0, store(g - n0). print may be empty when every <= 0.
void runmain(int n0, int m, int every, const std::function<void(int)>& draw,
             const std::function<void(int)>& print, const std::function<void(int)>& store);

// Progress block lines, each ended with std::endl on std::cout:
//   printhead(g)        "this is g" immediately followed by g + 1;
//   printvalue(l, x)    the label line l, then x (vectors as one row with the
//                       matrix library's stream operator, whose own newline
//                       leaves an empty line after the std::endl; scalars with
//                       the stream's default formatting);
//   printline(t)        the line t alone (block titles such as a heading);
//   printstars()        the closing line of 16 asterisks.
void printhead(int g);
void printline(const char* text);
void printvalue(const char* label, double x);
void printvalue(const char* label, const arma::vec& x);
void printvalue(const char* label, const arma::rowvec& x);
void printvalue(const char* label, const arma::mat& x);
void printstars();

// Row means of a draw matrix (one row per parameter, one column per kept draw).
arma::vec postmeans(const arma::mat& draws);
// Row medians of a draw matrix (the point of evaluation of models that use
// medians); NaN rows when there is no kept draw.
arma::vec postmedians(const arma::mat& draws);
// Mean of a one-row draw matrix; with no kept draw the matrix library reports
// "as_scalar(): expression doesn't evaluate to exactly one element".
double postmean(const arma::mat& draws);

// log of the mean over the kept draws j of IG(x; a1_j / 2, d1_j / 2), with
// IG(shape, scale); w receives the weights row of the average.
double igordinate(double x, const arma::rowvec& a1, const arma::rowvec& d1, arma::rowvec& w);
// The same for Gamma(x; a1_j / 2, rate d1_j / 2).
double gordinate(double x, const arma::rowvec& a1, const arma::rowvec& d1, arma::rowvec& w);

// Runs m iterations i = 0 .. m - 1 of step(i), each after an interrupt check
// as in runmain, and each returning a log ordinate,
// and returns the log of the mean of their exponentials; w receives the
// weights row.
double averagedrun(int m, const std::function<double(int)>& step, arma::rowvec& w);

// Least-squares start value: b and e'e / (n - p) of
// kvregression::leastsquares, n the rows and p the columns of X. Refuses
// n <= p, where there is no residual degree of freedom.
double lsvariance(const arma::vec& y, const arma::mat& X, arma::vec& b);

// Numerical standard error of the sum of the averaged log ordinates whose
// weights rows are given, in order, one row each (margnse_ with 20 lags).
double nse(std::initializer_list<arma::rowvec> rows);

}  // namespace kvmodels

#endif
