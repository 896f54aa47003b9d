// Basic random variates drawn from R's own generator: uniform, normal, gamma,
// chi-square, inverse gamma, beta, Student-t and a small-shape gamma generator.
//
// Every function here that calls R's generator holds an Rcpp random-number
// scope for its whole duration, so R's saved seed is read before the first draw
// and written back after the last one whenever no outer scope is open. Results
// therefore follow R's seed, and R code run afterwards continues R's stream
// where the module stopped. Matrices are filled column by column, top to bottom.
#ifndef KOLVANTEX_DISTRIBUTIONS_RANDOM_H
#define KOLVANTEX_DISTRIBUTIONS_RANDOM_H

#include "kolvantex_config.h"

// Uniform on (0, 1) and standard normal.
double rndu_();
arma::vec rndu_(int n);
arma::mat rndu_(int r, int c);
arma::mat rndu1_(int r, int c, double a, double b);
double rndn_();
arma::vec rndn_(int n);
arma::mat rndn_(int r, int c);

// Gamma with scale 1 (or rate b), chi-square, inverse gamma (shape a, scale b).
double rndg_(double a);
double rndg_(double a, double b);
arma::mat rndg_(int r, int c, double a);
arma::mat rndg_(int r, int c, double a, double b);
arma::vec rndg_(arma::vec a);
arma::mat rndg_(arma::mat A);
double rndc_(double nu);
arma::vec rndc_(int n, double nu);
arma::mat rndc_(int r, int c, double nu);
arma::vec rndc_(arma::vec nu);
arma::mat rndc_(arma::mat NU);
arma::vec rndig_(int n, double a, double b);
arma::mat rndig_(int r, int c, double a, double b);

// Beta.
double rndb_(double a, double b);
double rndb_(double a, int b);
arma::vec rndb_(int n, double a, double b);
arma::vec rndb_(int n, double a, int b);
arma::mat rndb_(int r, int c, double a, double b);

// Student-t: location mu, squared scale s2; the vector form is standard.
double rndt_(double nu, double mu, double s2);
double rndt_();
arma::vec rndt_(int n, double nu);

// Gamma(a, 1) for small shapes by ratio of uniforms; log-values when a < 0.01.
arma::vec rndgale1_(int n, double a);
arma::mat rndgale1_(int r, int c, double a);
arma::mat rndgnew_(int r, int c, double a);

namespace kvrandom {
// Throws std::invalid_argument naming `fn` when the count n is negative.
// Called before any allocation or random-number scope.
void require_count(int n, const char* fn);

// rndu_(n) and rndc_(n, nu) written into out[0 .. n-1] instead of a new
// vector: the same draws from R's stream, for loops that refill one buffer.
void fillunif(double* out, int n);
void fillchisq(double* out, int n, double nu);

// The random-number scope. Scopes nest and are counted here: the scope that
// finds the depth at 0 loads R's generator state from R's saved seed (through
// Rcpp's "enterRNGScope"), the one that brings it back to 0 saves it (through
// "exitRNGScope"), and inner scopes only count. Rcpp's own scope routines do
// not count (they load and save on every scope), which would cost a copy of
// the whole generator state per drawn number inside the samplers.
// The state is loaded and saved with R's interrupts held back (a pending
// interrupt waits for the caller's next interrupt check instead of jumping
// over the caller's frames); an R error while loading it (a damaged
// .Random.seed) leaves the scope as an Rcpp::LongjumpException.
class RngScope {
 public:
  RngScope();
  ~RngScope();
  RngScope(const RngScope&) = delete;
  RngScope& operator=(const RngScope&) = delete;
};

// The scope of the R entry point: it starts a new outermost scope, whatever
// depth an earlier call may have left behind when R's error handling jumped
// past a scope guard, and is closed explicitly before an error is raised to R.
class EntryScope {
 public:
  EntryScope();
  ~EntryScope();
  void close();
  EntryScope(const EntryScope&) = delete;
  EntryScope& operator=(const EntryScope&) = delete;

 private:
  bool open_ = true;
};
}  // namespace kvrandom

#endif
