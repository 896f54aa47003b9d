/*
 * Compares the random partitions made by rndblock_ and rndblocks_ with an R implementation run
 * from the same seed. The R reference has to be defined first; then, for each k, p and seed, both
 * sides draw after an identical set.seed, and one further uniform shows whether they consumed the
 * same amount of the stream. The two functions differ only in the order within a block: rndblock_
 * keeps the permuted order, rndblocks_ sorts.
 */
#include "rtest.h"
#include "regression/randomblocks.h"

#include <string>
#include <vector>

#include "regtest.h"

using kvreg::num;
using kvtest::reval;
using kvtest::rnum;

namespace {

// R's reference: block starts from k - 1 uniforms, then a Fisher-Yates
// shuffle from the end, then the split; the blocks as a list of vectors.
void define_reference() {
  // With k = 6, p = 0.4 and uniforms 0.7, 0.1, 0.9, 0.3, 0.5, positions 2 and 4 fall below p, so
  // blocks start at 0, 2 and 4 and hold two permuted indices each. The starts take k - 1 uniforms
  // and the shuffle another k - 1, and the comparison depends on that order.
  reval(R"(
    rb_blocks <- function(k, p, sorted) {
      u <- if (k > 1) runif(k - 1) else numeric(0)
      starts <- c(0, which(p > u))
      x <- 0:(k - 1)
      i <- k
      while (i > 1) {
        j <- ceiling(runif(1) * i)
        tmp <- x[j]; x[j] <- x[i]; x[i] <- tmp
        i <- i - 1
      }
      ends <- c(starts[-1], k) - 1
      lapply(seq_along(starts), function(b) {
        v <- x[(starts[b]:ends[b]) + 1]
        if (sorted) sort(v) else v
      })
    }
  )");
}

void expect_blocks(const arma::field<arma::uvec>& got, const std::string& rlist,
                   const std::string& what) {
  // A failed ASSERT returns from this helper only; the calling test carries on.
  ASSERT_EQ(got.n_rows, 1u) << what;
  const int B = kvtest::rint("length(" + rlist + ")");
  ASSERT_EQ(static_cast<int>(got.n_cols), B) << what;
  for (int j = 0; j < B; ++j) {
    // R lists count from 1, so block j is element j + 1.
    const arma::vec want = kvtest::rvec(rlist + "[[" + std::to_string(j + 1) + "]]");
    EXPECT_TRUE(arma::approx_equal(arma::conv_to<arma::vec>::from(got(0, j)), want, "absdiff", 0.0))
        << what << " block " << j;
  }
}

}  // namespace

TEST(RandomBlocks, FollowRsStreamAndPartitionTheIndices) {
  define_reference();
  struct Case { int k; double p; };
  const std::vector<Case> cases = {{1, 0.5}, {2, 0.5}, {6, 0.4}, {10, 0.7}, {10, 1.0},
                                   {10, 0.0}, {12, -1.0}, {8, 2.0}};
  for (const Case& c : cases) {
    for (int seed : {1, 2, 3}) {
      const std::string s = "set.seed(" + std::to_string(seed) + ")";
      const std::string what = "k " + std::to_string(c.k) + " p " + num(c.p);
      const std::string args = std::to_string(c.k) + ", " + num(c.p);
      reval(s + "; rb_a <- rb_blocks(" + args + ", FALSE); rb_na <- runif(1)");
      reval(s + "; rb_b <- rb_blocks(" + args + ", TRUE)");

      reval(s);
      const arma::field<arma::uvec> a = rndblock_(c.k, c.p);
      // Has to follow the C++ call directly, since any other draw in between would shift the
      // stream and spoil the comparison with rb_na.
      const double na = rnum("runif(1)");
      expect_blocks(a, "rb_a", what + " (permutation order)");
      EXPECT_EQ(na, rnum("rb_na")) << what << ": stream continues";

      reval(s);
      const arma::field<arma::uvec> b = rndblocks_(c.k, c.p);
      const double nb = rnum("runif(1)");
      expect_blocks(b, "rb_b", what + " (sorted)");
      EXPECT_EQ(nb, na) << what;

      // The same blocks as sets; every index exactly once, none empty.
      arma::uvec seen(c.k, arma::fill::zeros);
      for (arma::uword j = 0; j < a.n_cols; ++j) {
        ASSERT_FALSE(a(0, j).is_empty());
        EXPECT_TRUE(arma::all(arma::sort(a(0, j)) == b(0, j))) << what;
        for (arma::uword i : a(0, j)) seen(i) += 1;
      }
      EXPECT_TRUE(arma::all(seen == 1u)) << what;
      // Uniforms lie strictly between 0 and 1, so p >= 1 starts a block at every index and p <= 0
      // leaves a single block.
      if (c.p >= 1.0) EXPECT_EQ(static_cast<int>(a.n_cols), c.k) << what;
      if (c.p <= 0.0) EXPECT_EQ(a.n_cols, 1u) << what;
    }
  }
}

TEST(RandomBlocks, SingleIndexDrawsNothing) {
  reval("set.seed(4)");
  const arma::field<arma::uvec> a = rndblock_(1, 0.9);
  const arma::field<arma::uvec> b = rndblocks_(1, 0.9);
  const double u = rnum("runif(1)");
  EXPECT_EQ(u, rnum("set.seed(4); runif(1)"));
  ASSERT_EQ(a.n_cols, 1u);
  ASSERT_EQ(b.n_cols, 1u);
  EXPECT_TRUE(arma::all(a(0, 0) == arma::uvec{0}));
  EXPECT_TRUE(arma::all(b(0, 0) == arma::uvec{0}));
}

TEST(RandomBlocks, NoIndicesAndNegativeCounts) {
  // With k = 0 the two functions fail at different operations, hence the different texts; a
  // negative k gives a message that names the function.
  EXPECT_THROW_MSG(rndblock_(0, 0.5), "Col::rows(): indices out of bounds or incorrectly used");
  EXPECT_THROW_MSG(rndblocks_(0, 0.5), "Mat::operator(): index out of bounds");
  EXPECT_THROW_MSG(rndblock_(-2, 0.5), "rndblock_()");
  EXPECT_THROW_MSG(rndblocks_(-2, 0.5), "rndblocks_()");
}
