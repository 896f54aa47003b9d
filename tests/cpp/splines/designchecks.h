// Checks shared by the tests of the spline design builders and of the data
// builders that use them.
#ifndef KV_TESTS_DESIGNCHECKS_H
#define KV_TESTS_DESIGNCHECKS_H

#include "rtest.h"
#include "regression/qorreg.h"
#include "splines/heldvalues.h"
#include "splines/threshold.h"

#include <map>
#include <vector>

namespace kvcheck {


// The ladder of -pool about -tau reads pool as the ladder about tau does,
// mirrored: the same body, the same records held together at each rung, the
// same rounding.
inline void expectmirrored(const arma::vec& pool, double tau) {
  const std::vector<kvsplines::valuescale> z = kvsplines::ladder(pool, tau);
  const std::vector<kvsplines::valuescale> m = kvsplines::ladder(-pool, -tau);
  EXPECT_EQ(m[0].bodylo(), -z[0].bodyhi()) << "on -z";
  EXPECT_EQ(m[0].bodyhi(), -z[0].bodylo()) << "on -z";
  EXPECT_EQ(m[0].rounding(), z[0].rounding()) << "on -z";
  ASSERT_EQ(m.size(), z.size()) << "rungs on -z";
  for (std::size_t r = 0; r < z.size(); ++r) {
    const arma::uvec a = z[r].groups(pool), b = m[r].groups(-pool);
    std::map<arma::uword, arma::uword> ab, ba;
    for (arma::uword i = 0; i < pool.n_elem; ++i)
      if (ab.emplace(a(i), b(i)).first->second != b(i) ||
          ba.emplace(b(i), a(i)).first->second != a(i)) {
        ADD_FAILURE() << "rung " << r << " holds the record " << pool(i)
                      << " with other records on -z";
        break;
      }
  }
}

// The ladder of pool read about its median, for readings that no tau
// decides: the body of its values holds the median unit. Every such reading
// is read on -pool too.
inline std::vector<kvsplines::valuescale> ladderof(const arma::vec& pool) {
  expectmirrored(pool, arma::median(pool));
  return kvsplines::ladder(pool, arma::median(pool));
}

// The finest rung of the ladder of pool that merges values and absorbs none:
// the values as they nearly are, for placements on clusters.
inline kvsplines::valuescale mergingrung(const arma::vec& pool) {
  for (const kvsplines::valuescale& r : ladderof(pool))
    if (r.merges() && !r.absorbs()) return r;
  ADD_FAILURE() << "the ladder has no merging rung";
  return kvsplines::valuescale();
}

// The knots of the spline across the threshold over the values that the units
// zl (below tau) and zr (at or above it) hold at a scale.
inline arma::vec knotsacross(const arma::vec& zl, const arma::vec& zr, double tau,
                             const arma::ivec& nk, arma::uword least,
                             const kvsplines::valuescale& scale = kvsplines::valuescale()) {
  return kvsplines::knotsacross(zl, zr, scale.values(zl, tau, false), scale.values(zr, tau, true),
                                tau, nk, least, scale);
}

// A realistic sample in R: 200 units on a regular grid zz in (-1, 1),
// threshold 0; every tenth unit a never-taker (untreated), every tenth with
// offset 5 an always-taker (treated), the rest compliers (treated at or above
// 0). The running variable per cell (side, treatment): z00 (90 units:
// compliers and never-takers below), z10 (10 never-takers above), z01 (10
// always-takers below), z11 (90: compliers and always-takers above).
inline void makecells() {
  kvtest::reval(
      "ii <- 1:200; zz <- -1 + (2 * ii - 1) / 200;"
      "xx <- ifelse(ii %% 10 == 0, 0L, ifelse(ii %% 10 == 5, 1L, as.integer(zz >= 0)));"
      "z00 <- zz[zz < 0 & xx == 0]; z10 <- zz[zz >= 0 & xx == 0];"
      "z01 <- zz[zz < 0 & xx == 1]; z11 <- zz[zz >= 0 & xx == 1]");
}

inline void expectnear(const arma::mat& A, const arma::mat& B, double tol, const char* what) {
  ASSERT_EQ(A.n_rows, B.n_rows) << what;
  ASSERT_EQ(A.n_cols, B.n_cols) << what;
  if (!A.is_empty()) EXPECT_LE(arma::abs(A - B).max(), tol) << what;
}

// A block design: the blocks lie side by side in the design and diagonally
// in the prior, every block's covariance and precision are inverse to each
// other, every factor is upper triangular with F'F = precision, and the block
// sizes add up to the design's columns and the prior mean's length.
inline void checkblocks(const qorreg& D, const arma::mat& design) {
  const arma::uword K = arma::accu(D.kf);
  EXPECT_EQ(design.n_cols, K);
  EXPECT_EQ(D.beta0.n_elem, K);
  expectnear(D.A0 * D.A0inv, arma::eye(K, K), 1e-6, "A0 A0inv");
  ASSERT_EQ(D.Bp.n_elem, D.kf.n_elem);
  arma::uword col = 0;
  for (arma::uword j = 0; j < D.kf.n_elem; ++j) {
    SCOPED_TRACE(testing::Message() << "block " << j);
    const arma::uword kj = D.kf(j);
    expectnear(D.Bp(j), design.cols(col, col + kj - 1), 0, "block columns");
    expectnear(D.b0p(j), D.beta0.rows(col, col + kj - 1), 0, "block mean");
    expectnear(D.A0p(j), D.A0.submat(col, col, col + kj - 1, col + kj - 1), 0, "block covariance");
    expectnear(D.A0invp(j), D.A0inv.submat(col, col, col + kj - 1, col + kj - 1), 0,
               "block precision");
    expectnear(D.A0p(j) * D.A0invp(j), arma::eye(kj, kj), 1e-6, "block inverse");
    expectnear(D.Fp(j).t() * D.Fp(j), D.A0invp(j), 1e-8, "F'F");
    EXPECT_TRUE(D.Fp(j).is_trimatu());
    col += kj;
  }
}

// The prior of a reduced spline block with basis Z and forward transform J,
// against its definition: J b = (m0, m1, 0, ...); O-U form: J C J' =
// blockdiag(V2, I) with V2 the leading 2 x 2 block of inv(Z'Z / n); g-prior
// form: precision Z'Z / n.
inline void checksplineprior(const arma::mat& Z, const arma::mat& J, const arma::vec& b,
                             const arma::mat& C, const arma::mat& P, double n, double m0, double m1,
                             bool gprior) {
  const arma::uword k = Z.n_cols;
  arma::vec e(k, arma::fill::zeros);
  e(0) = m0;
  e(1) = m1;
  expectnear(J * b, e, 1e-10, "transformed mean");
  if (gprior) {
    expectnear(P, Z.t() * Z / n, 1e-12, "g-prior precision");
  } else {
    arma::mat D2 = arma::eye(k, k);
    D2.submat(0, 0, 1, 1) = arma::inv(Z.t() * Z / n).eval().submat(0, 0, 1, 1);
    expectnear(J * C * J.t(), D2, 1e-8, "O-U transformed covariance");
  }
}

}  // namespace kvcheck

#endif
