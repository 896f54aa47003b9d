/*
 * Turns argument rules into std::invalid_argument exceptions through one helper that throws at the
 * first failure. The order of checks therefore decides which argument is reported, and later
 * checks rely on earlier ones.
 */
#include "kolvantex_config.h"
#include "models/argcheck.h"

#include "models/frame.h"

#include <stdexcept>

namespace kvmodels {

void require(bool ok, const char* name, const std::string& rule) {
  if (!ok) throw std::invalid_argument(std::string(name) + " must " + rule);
}

void checkblockargs(const arma::vec& y, const arma::mat& X, const arma::vec& b0,
                    const arma::field<arma::vec>& b0p, const arma::mat& A0inv,
                    const arma::field<arma::mat>& Fp, const arma::ivec& kf,
                    const arma::vec& lamstmean, const arma::vec& lamstsd, const arma::vec& escale) {
  require(!y.is_empty(), "y", "not be empty");
  require(X.n_rows == y.n_elem, "X", "have one row per element of y");
  require(X.n_cols > 0, "X", "have at least one column");
  const arma::uword k = X.n_cols;
  require(b0.n_elem == k, "b0", "have one element per column of X");
  require(A0inv.n_rows == k && A0inv.n_cols == k, "A0inv",
          "have one row and one column per column of X");
  require(!kf.is_empty(), "kf", "hold at least one block size");
  // min() needs the non-empty kf established above. The sum is taken in doubles because 32-bit
  // integers could overflow: two sizes of 1073741824 add to 2147483648, one past the largest int.
  // A sum below k passes.
  require(kf.min() > 0 && arma::accu(arma::conv_to<arma::vec>::from(kf)) <= static_cast<double>(k),
          "kf", "hold positive block sizes that together fit in the columns of X");
  const arma::uword nb = kf.n_elem;
  // A wrong cell count clears the flag here, and && then skips the cell access: with three blocks
  // but two cells, b0p(2) is not read.
  bool means = b0p.n_elem == nb, factors = Fp.n_elem == nb;
  for (arma::uword j = 0; j < nb; ++j) {
    const arma::uword kj = static_cast<arma::uword>(kf(j));
    means = means && b0p(j).n_elem == kj;
    factors = factors && Fp(j).n_cols == kj;
  }
  require(means, "b0p", "have one cell per block, cell j of kf(j) elements");
  require(factors, "Fp", "have one cell per block, cell j with kf(j) columns");
  checkblockpriors(lamstmean, lamstsd, escale, nb, "have one element per block");
}

// Compares lengths only, not values; rule supplies the caller's wording for all three messages.
void checkblockpriors(const arma::vec& lamstmean, const arma::vec& lamstsd,
                      const arma::vec& escale, arma::uword nb, const std::string& rule) {
  require(lamstmean.n_elem == nb, "lamstmean", rule);
  require(lamstsd.n_elem == nb, "lamstsd", rule);
  require(escale.n_elem == nb, "escale", rule);
}

}  // namespace kvmodels
