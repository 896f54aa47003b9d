/*
 * Checks functions that turn coefficient draws into pointwise means and standard deviations of
 * fitted curves, one column per coefficient block. Draws and bases are made in R, where the same
 * summaries are written out independently, and the results are compared entry by entry. The grid
 * forms skip block 0 and use one basis per remaining block; the covariate forms skip a number of
 * leading blocks that depends on the type and stack the rows of two cells. The failure tests pin
 * down which check fires first and whether the output argument has been changed by then.
 */
#include "rtest.h"
#include "rdd/samplers/typesteps2.h"

#include <cmath>
#include <string>

using kvtest::reval;
using kvtest::rmat;

namespace {

// Draws and bases made in R, with the summaries written out in R: for each
// block the function B b over the draws, its mean and sqrt(mean of squares -
// squared mean).
const char* kRSummaries = R"(
set.seed(12)
G <- 40; betam <- matrix(rnorm(7 * G), 7, G)  # blocks of sizes 2, 3, 2
B1 <- matrix(rnorm(12 * 3), 12); B2 <- matrix(rnorm(12 * 2), 12)
summ <- function(B, bm) { g <- B %*% bm; m <- rowMeans(g); cbind(m = m, sd = sqrt(rowMeans(g^2) - m^2)) }
blocks <- function(X, kf, skip, bm) {
  o <- sum(kf[seq_len(skip)]); out <- NULL
  for (j in (skip + 1):length(kf)) {
    i <- o + seq_len(kf[j]); out <- cbind(out, summ(X[, i, drop = FALSE], bm[i, , drop = FALSE])); o <- o + kf[j]
  }
  list(m = out[, c(TRUE, FALSE), drop = FALSE], sd = out[, c(FALSE, TRUE), drop = FALSE])
}
grid <- blocks(cbind(matrix(0, 12, 2), B1, B2), c(2, 3, 2), 1, betam)
kf8 <- c(1, 2, 2, 1, 2); bm8 <- matrix(rnorm(8 * G), 8, G)
C00 <- matrix(rnorm(4 * 8), 4); C10 <- matrix(rnorm(3 * 8), 3)
C01 <- matrix(rnorm(5 * 8), 5); C11 <- matrix(rnorm(2 * 8), 2)
)";

// The constructor reruns the R script, seed included, so each test starts from the same numbers
// whatever ran before it.
struct Grid {
  arma::field<arma::mat> Bgf = arma::field<arma::mat>(3, 1);
  arma::ivec kf{2, 3, 2};
  arma::mat betam;
  Grid() {
    reval(kRSummaries);
    // The fives would shift the means visibly if this basis were ever used.
    Bgf(0) = arma::mat(12, 2, arma::fill::value(5.0));  // block 0 is never summarised
    Bgf(1) = rmat("B1");
    Bgf(2) = rmat("B2");
    betam = rmat("betam");
  }
};

// Sizes are compared first because subtracting matrices of different size throws. A failed ASSERT
// leaves only this helper, so the calling test goes on. Tolerance 0 asks for identical values.
void near(const arma::mat& a, const arma::mat& b, double tol, const std::string& what) {
  ASSERT_EQ(a.n_rows, b.n_rows) << what;
  ASSERT_EQ(a.n_cols, b.n_cols) << what;
  EXPECT_LE(arma::abs(a - b).max(), tol) << what;
}

}  // namespace

TEST(GridSummaries, MeansAndStandardDeviationsOverTheDraws) {
  Grid g;
  arma::mat gsd;
  const arma::mat ghat = calculateghatgsd_(g.Bgf, g.kf, g.betam, 12, gsd);
  near(ghat, rmat("grid$m"), 1e-12, "ghat");
  near(gsd, rmat("grid$sd"), 1e-12, "gsd");

  // Block 0's basis and draws do not enter.
  g.Bgf(0) = arma::mat(1, 1);
  // The basis is now too small for a block of two, and its coefficients are huge, so touching
  // either would throw or swamp the result.
  g.betam.rows(0, 1).fill(1e6);
  arma::mat gsd2;
  near(calculateghatgsd_(g.Bgf, g.kf, g.betam, 12, gsd2), ghat, 0, "block 0 skipped");
  near(gsd2, gsd, 0, "block 0 skipped (sd)");

  // The two ranges of the bases are row ranges of the full summaries.
  arma::field<int> Nf(2, 2);
  // Column 0 holds the row counts of the two ranges, 5 + 7 = 12. The -9 entries would give an
  // invalid range if they were used.
  Nf(0, 0) = 5; Nf(1, 0) = 7; Nf(0, 1) = Nf(1, 1) = -9;  // not read
  // Part 1 selects rows 0 to 4; both 0 and 2 select rows 5 to 11, so any value other than 1 tried
  // here means the second range.
  for (int part : {1, 0, 2}) {
    SCOPED_TRACE(part);
    arma::mat sd;
    const arma::mat m = calculateghatgsdycia_(g.Bgf, g.kf, g.betam, Nf, part, sd);
    const arma::uword lo = part == 1 ? 0 : 5, hi = part == 1 ? 4 : 11;
    near(m, ghat.rows(lo, hi), 0, "ghat range");
    near(sd, gsd.rows(lo, hi), 0, "gsd range");
  }
}

// One draw: the draw itself and sd 0; two draws a, b: (a+b)/2 and |a-b|/2;
// no draws: NaN.
TEST(GridSummaries, FewDraws) {
  Grid g;
  arma::mat sd;
  const arma::mat one = calculateghatgsd_(g.Bgf, g.kf, g.betam.col(3), 12, sd);
  // Block 2 starts after 2 + 3 = 5 coefficients, so it owns rows 5 and 6.
  near(one.col(1), g.Bgf(2) * g.betam.col(3).rows(5, 6), 1e-13, "one draw");
  EXPECT_EQ(arma::abs(sd).max(), 0.0);

  const arma::mat two = calculateghatgsd_(g.Bgf, g.kf, g.betam.cols(0, 1), 12, sd);
  const arma::vec a = g.Bgf(1) * g.betam.col(0).rows(2, 4), b = g.Bgf(1) * g.betam.col(1).rows(2, 4);
  near(two.col(0), (a + b) / 2, 1e-13, "two draws, mean");
  // For a = 3 and b = 1 the mean of squares is 5 and the squared mean 4, so sd = 1 = |a - b| / 2.
  // The root of a small difference magnifies rounding, hence 1e-7 here against 1e-13 for the mean.
  near(sd.col(0), arma::abs(a - b) / 2, 1e-7, "two draws, sd");

  const arma::mat none = calculateghatgsd_(g.Bgf, g.kf, arma::mat(7, 0), 12, sd);
  ASSERT_EQ(none.n_rows, 12u);
  ASSERT_EQ(none.n_cols, 2u);
  // NaN is the only value that differs from itself, so this holds only if all entries are NaN.
  EXPECT_TRUE(arma::all(arma::vectorise(none) != arma::vectorise(none)));  // NaN only
  EXPECT_TRUE(arma::all(arma::vectorise(sd) != arma::vectorise(sd)));
}

// The covariate forms: the trailing blocks of a type at its two cells' rows.
TEST(GridSummaries, CovariateFormsPerType) {
  reval(kRSummaries);
  arma::field<arma::mat> Bf(2, 2);
  Bf(0, 0) = rmat("C00"); Bf(1, 0) = rmat("C10"); Bf(0, 1) = rmat("C01"); Bf(1, 1) = rmat("C11");
  const arma::ivec kf{1, 2, 2, 1, 2};
  const arma::mat bm = rmat("bm8");
  using Fn = arma::mat (*)(arma::field<arma::mat>, arma::ivec, arma::mat, arma::mat&);
  // cells is R code that stacks the two cell designs in the module's order. skip counts leading
  // blocks: with sizes 1, 2, 2, 1, 2 a skip of 3 starts at column 5 and leaves two summary
  // columns, a skip of 1 starts at column 1 and leaves four.
  struct Case { const char* name; Fn fn; const char* cells; int skip; };
  const Case cases[] = {
      {"compliers", calculateWcghatgsd_, "rbind(C00, C11)", 3},
      {"never-takers", calculateWnghatgsd_, "rbind(C00, C10)", 2},
      {"never-takers, noz", calculateWnnozghatgsd_, "rbind(C00, C10)", 1},
      {"always-takers", calculateWaghatgsd_, "rbind(C01, C11)", 2},
      {"always-takers, noz", calculateWanozghatgsd_, "rbind(C01, C11)", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reval(std::string("cov <- blocks(") + c.cells + ", kf8, " + std::to_string(c.skip) + ", bm8)");
    arma::mat sd;
    const arma::mat m = c.fn(Bf, kf, bm, sd);
    near(m, rmat("cov$m"), 1e-12, "ghat");
    near(sd, rmat("cov$sd"), 1e-12, "gsd");
  }
  // An empty cell design adds no rows.
  arma::field<arma::mat> half = Bf;
  // C00 has 4 rows and C10 had 3, so emptying the second cell leaves 4.
  half(1, 0).reset();
  arma::mat sd;
  EXPECT_EQ(calculateWnghatgsd_(half, kf, bm, sd).n_rows, 4u);
}

TEST(GridSummaries, Failures) {
  Grid g;
  // A recognisable fill: if a failing call resized or wrote gsd, the comparison with untouched
  // would show it.
  arma::mat gsd(2, 2, arma::fill::value(3.0));
  const arma::mat untouched = gsd;
  // Checks on kf and betam come before gsd is touched.
  EXPECT_THROW_MSG(calculateghatgsd_(g.Bgf, arma::ivec(), g.betam, 12, gsd), "Mat::operator(): index out of bounds");
  EXPECT_THROW_MSG(calculateghatgsd_(g.Bgf, arma::ivec{2}, g.betam, 12, gsd),
                   "Col::rows(): indices out of bounds or incorrectly used");
  EXPECT_THROW_MSG(calculateghatgsd_(g.Bgf, g.kf, g.betam.head_rows(6), 12, gsd),
                   "Mat::rows(): indices out of bounds or incorrectly used");
  // Nothing is left to summarise when the blocks after block 0 add up to zero coefficients.
  EXPECT_THROW_MSG(calculateghatgsd_(g.Bgf, arma::ivec{2, 0}, g.betam, 12, gsd),
                   "Mat::rows(): indices out of bounds or incorrectly used");
  EXPECT_THROW_MSG(calculateghatgsd_(g.Bgf, g.kf, g.betam, -3, gsd), "must not be negative");
  EXPECT_EQ(arma::abs(gsd - untouched).max(), 0.0);

  // From here on the errors arise during the computation, so gsd is no longer compared.
  EXPECT_THROW_MSG(calculateghatgsd_(g.Bgf.rows(0, 1), g.kf, g.betam, 12, gsd), "field::operator(): index out of bounds");
  EXPECT_THROW_MSG(calculateghatgsd_(g.Bgf, g.kf, g.betam, 11, gsd), "addition");
  // The sizes still add up to 7, so the check on betam passes and the mismatch appears only when
  // the 3-column B1 meets 2 coefficients.
  EXPECT_THROW_MSG(calculateghatgsd_(g.Bgf, arma::ivec{2, 2, 3}, g.betam, 12, gsd), "matrix multiplication");
  EXPECT_THROW_MSG(calculateghatgsd_(g.Bgf, arma::ivec{2, 0, 5}, g.betam, 12, gsd),
                   "Mat::operator(): indices out of bounds or incorrectly used");

  arma::field<int> Nf(2, 2);
  // 5 + 8 = 13 rows are asked of bases with 12. Only the second range runs over the end, so part 1
  // still works.
  Nf(0, 0) = 5; Nf(1, 0) = 8; Nf(0, 1) = Nf(1, 1) = 0;
  EXPECT_THROW_MSG(calculateghatgsdycia_(g.Bgf, g.kf, g.betam, Nf, 2, gsd),
                   "Mat::rows(): indices out of bounds or incorrectly used");
  EXPECT_NO_THROW(calculateghatgsdycia_(g.Bgf, g.kf, g.betam, Nf, 1, gsd));
  EXPECT_THROW_MSG(calculateghatgsdycia_(g.Bgf, g.kf, g.betam, arma::field<int>(1, 1), 2, gsd),
                   "field::operator(): index out of bounds");

  arma::field<arma::mat> Bf(2, 2);
  // The designs have 5 columns while bm has 6 rows, so a block list adding up to 6 fits the draws
  // but overruns the design. That separates the column error from the row error.
  Bf(0, 0) = arma::mat(3, 5, arma::fill::ones);
  Bf(1, 1) = arma::mat(2, 5, arma::fill::ones);
  const arma::mat bm(6, 4, arma::fill::ones);
  EXPECT_THROW_MSG(calculateWcghatgsd_(Bf, arma::ivec{1, 1}, bm, gsd), "Mat::operator(): index out of bounds");
  EXPECT_THROW_MSG(calculateWcghatgsd_(Bf, arma::ivec{1, 1, 1}, bm, gsd),
                   "Col::rows(): indices out of bounds or incorrectly used");
  EXPECT_THROW_MSG(calculateWcghatgsd_(Bf, arma::ivec{1, 1, 1, 3}, bm, gsd),
                   "Mat::cols(): indices out of bounds or incorrectly used");
  // 1 + 1 + 1 + 2 = 5 fits the design exactly; the sixth row of bm is left over and does no harm.
  EXPECT_NO_THROW(calculateWcghatgsd_(Bf, arma::ivec{1, 1, 1, 2}, bm, gsd));
  Bf(1, 1) = arma::mat(2, 4, arma::fill::ones);
  EXPECT_THROW_MSG(calculateWcghatgsd_(Bf, arma::ivec{1, 1, 1, 2}, bm, gsd),
                   "join_cols() / join_vert(): number of columns must be the same");
}
