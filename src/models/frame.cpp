#include "kolvantex_config.h"
#include "models/frame.h"

#include "distributions/densities.h"
#include "regression/gaussreg.h"
#include "toolkit/nse.h"

#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>

namespace kvmodels {

void checkchain(int n0, int m) { kvtoolkit::requirechain(n0, m); }

void runmain(int n0, int m, int every, const std::function<void(int)>& draw,
             const std::function<void(int)>& print, const std::function<void(int)>& store) {
  // n0 + m is formed in 64 bits; an iteration count beyond int cannot be
  // numbered by g and is refused.
  const long long total = static_cast<long long>(n0) + static_cast<long long>(m);
  if (total > static_cast<long long>(std::numeric_limits<int>::max()))
    throw std::invalid_argument("n0 + m, the number of iterations, is too large");
  const int iters = static_cast<int>(total);
  for (int g = 0; g < iters; ++g) {
    // Ctrl-C ends the chain here as an exception, so every draw matrix of
    // the model is released on the way out.
    Rcpp::checkUserInterrupt();
    draw(g);
    if (every > 0 && (g + 1) % every == 0) print(g);
    if (g >= n0) store(g - n0);
  }
}

void printhead(int g) {
  std::cout << "this is g" << static_cast<long long>(g) + 1 << std::endl;
}

void printvalue(const char* label, double x) {
  std::cout << label << std::endl;
  std::cout << x << std::endl;
}

void printvalue(const char* label, const arma::rowvec& x) {
  std::cout << label << std::endl;
  std::cout << x << std::endl;
}

void printvalue(const char* label, const arma::vec& x) {
  printvalue(label, arma::rowvec(x.t()));
}

void printvalue(const char* label, const arma::mat& x) {
  std::cout << label << std::endl;
  std::cout << x << std::endl;
}

void printline(const char* text) { std::cout << text << std::endl; }

void printstars() { printline(kStars); }

arma::vec postmeans(const arma::mat& draws) {
  // Sums over the kept draws divided by their number: with no kept draw the
  // means are NaN rather than an empty vector, and the scalar means of the
  // model report the missing draws.
  return arma::vec(arma::sum(draws, 1)) / static_cast<double>(draws.n_cols);
}

arma::vec postmedians(const arma::mat& draws) {
  if (draws.n_cols == 0) return arma::vec(draws.n_rows).fill(arma::datum::nan);
  return arma::vec(arma::median(draws, 1));
}

double postmean(const arma::mat& draws) { return arma::as_scalar(arma::mean(draws, 1)); }

double igordinate(double x, const arma::rowvec& a1, const arma::rowvec& d1, arma::rowvec& w) {
  return pdfavg_(pdfig1r_(x, a1 / 2.0, d1 / 2.0), w);
}

double gordinate(double x, const arma::rowvec& a1, const arma::rowvec& d1, arma::rowvec& w) {
  return pdfavg_(pdfg1r_(x, a1 / 2.0, d1 / 2.0), w);
}

double averagedrun(int m, const std::function<double(int)>& step, arma::rowvec& w) {
  if (m < 0) throw std::invalid_argument("m, the number of kept draws, must not be negative");
  arma::rowvec ord(static_cast<arma::uword>(m), arma::fill::zeros);
  for (int i = 0; i < m; ++i) {
    Rcpp::checkUserInterrupt();
    ord(i) = step(i);
  }
  return pdfavg_(ord, w);
}

double lsvariance(const arma::vec& y, const arma::mat& X, arma::vec& b) {
  // e'e / (n - p) is the variance only with residual degrees of freedom; with
  // n <= p it would be 0/0, x/0 or negative and start the chain from nothing.
  if (X.n_rows <= X.n_cols)
    throw std::invalid_argument("y must have more elements than the design has columns (" +
                                std::to_string(X.n_cols) +
                                ") for the least-squares start; it has " +
                                std::to_string(X.n_rows));
  double s2 = 0.0;
  b = kvregression::leastsquares(y, X, s2);
  return s2;
}

double nse(std::initializer_list<arma::rowvec> rows) {
  arma::mat W;
  for (const arma::rowvec& r : rows) W = arma::join_cols(W, arma::mat(r));
  return margnse_(W, kNseLags);
}

}  // namespace kvmodels
