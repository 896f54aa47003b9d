/*
 * Turns group lengths into row ranges with a running start: lengths 3, 0, 2 give (0,2), (3,2),
 * (3,4).
 */
#include "kolvantex_config.h"

#include "splines/grouprows.h"

arma::imat grouplowupprowind(arma::field<arma::uvec> groups) {
  const arma::uword G = groups.n_rows;
  arma::imat R(G, 2, arma::fill::zeros);
  int start = 0;
  for (arma::uword g = 0; g < G; ++g) {
    R(g, 0) = start;
    start += static_cast<int>(groups(g, 0).n_elem);
    R(g, 1) = start - 1;
  }
  return R;
}
