/*
 * Checks the value semantics of the qorreg record: what a default-constructed one holds, and that
 * copying or assigning carries over its matrices, vectors, nested fields and scalars. The scalars
 * are reached through a table of pointers to members, so one loop can set or compare them, while
 * filled() supplies a record whose containers have recognisable shapes and contents. The tests
 * share no mutable state and may run in any order.
 */
#include "rtest.h"
#include "regression/qorreg.h"

#include <cmath>

namespace {

// Loops over the scalars cover just what is listed here, so a double added to qorreg goes
// unchecked until it is added to this table and to the count below.
double qorreg::*const kScalarSlots[] = {
    &qorreg::loglik,      &qorreg::priorbeta,   &qorreg::priors2,
    &qorreg::dbl22,       &qorreg::pdfbeta,     &qorreg::pdfs2,
    &qorreg::priortau2,   &qorreg::pdftau2,     &qorreg::dbl27,
    &qorreg::dbl28,       &qorreg::logmarg,     &qorreg::nse,
    &qorreg::dbl31,       &qorreg::dbl32,       &qorreg::priorlamst1,
    &qorreg::priorlamst2, &qorreg::dbl35,       &qorreg::pdflamst,
    &qorreg::priorlamst,  &qorreg::dbl38,       &qorreg::pdfpsi,
    &qorreg::nu1,         &qorreg::delta1,      &qorreg::s2mean,
    &qorreg::s2sd,        &qorreg::nu0,         &qorreg::delta0,
    &qorreg::s2,          &qorreg::ordbeta,     &qorreg::ords2,
    &qorreg::lammean1,    &qorreg::lammean2,    &qorreg::priorpsi,
    &qorreg::dbl52,       &qorreg::priors2t,    &qorreg::pdfs2t};
static_assert(sizeof(kScalarSlots) / sizeof(kScalarSlots[0]) == 36, "36 slots");

// A record with every kind of member filled with something recognisable.
qorreg filled() {
  qorreg r;
  r.betam = arma::mat(2, 3, arma::fill::ones);
  r.Bx = arma::mat(4, 2, arma::fill::eye);
  r.Bs = arma::mat(1, 1, arma::fill::value(7.0));
  r.loglik = -12.5;
  r.pdfs2t = 3.25;
  r.s2 = 0.75;
  r.beta = arma::vec{1.0, 2.0};
  r.lammean = arma::vec{0.5};
  // Bp(0) stays empty while Bp(1) gets four ones, so a copy has to preserve an unset field element
  // as well; the copy test expects a size of 0 and a sum of 4.
  r.Bp.set_size(2, 1);
  r.Bp(1) = arma::mat(2, 2, arma::fill::ones);
  r.b0p.set_size(1, 1);
  r.b0p(0) = arma::vec{3.0};
  r.Kf.set_size(1, 1);
  r.kf = arma::ivec{2, 3};
  return r;
}

}  // namespace

TEST(Qorreg, DefaultConstructionIsEmptyWithZeroScalars) {
  qorreg r;
  EXPECT_EQ(r.betam.n_rows, 0u);
  EXPECT_EQ(r.Bx.n_cols, 0u);
  EXPECT_EQ(r.Bs.n_elem, 0u);
  // Vectors are empty column vectors, the integer vector included.
  EXPECT_EQ(r.beta.n_rows, 0u);
  EXPECT_EQ(r.beta.n_cols, 1u);
  EXPECT_EQ(r.kf.n_rows, 0u);
  EXPECT_EQ(r.kf.n_cols, 1u);
  EXPECT_EQ(r.Bp.n_rows, 0u);
  EXPECT_EQ(r.Bp.n_cols, 0u);
  EXPECT_EQ(r.Kf.n_elem, 0u);
  // Every one of the 36 scalar slots starts at 0.
  for (double qorreg::*slot : kScalarSlots) EXPECT_EQ(r.*slot, 0.0);
}

TEST(Qorreg, CopyAssignmentReplacesEveryMember) {
  qorreg src = filled();
  // NaN compares unequal to itself, so this slot is left out of the equality loop and checked with
  // std::isnan instead.
  src.ordbeta = std::nan("");
  // v is raised before each store, so the other 35 slots get 2, 3, ..., 36; because the values are
  // distinct, a copy that mixed up two members would show.
  double v = 1.0;
  for (double qorreg::*slot : kScalarSlots) {
    if (slot != &qorreg::ordbeta) src.*slot = (v += 1.0);
  }
  qorreg dst;
  dst = src;
  for (double qorreg::*slot : kScalarSlots) {
    if (slot != &qorreg::ordbeta) EXPECT_EQ(dst.*slot, src.*slot);
  }
  EXPECT_TRUE(arma::approx_equal(dst.betam, src.betam, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(dst.Bx, src.Bx, "absdiff", 0.0));
  EXPECT_EQ(dst.Bs(0, 0), 7.0);
  EXPECT_TRUE(std::isnan(dst.ordbeta));
  EXPECT_TRUE(arma::approx_equal(dst.beta, src.beta, "absdiff", 0.0));
  EXPECT_EQ(dst.lammean(0), 0.5);
  ASSERT_EQ(dst.Bp.n_elem, 2u);
  EXPECT_EQ(dst.Bp(0).n_elem, 0u);
  EXPECT_EQ(arma::accu(dst.Bp(1)), 4.0);
  EXPECT_EQ(dst.b0p(0)(0), 3.0);
  EXPECT_EQ(dst.Kf.n_elem, 1u);
  EXPECT_TRUE(arma::all(dst.kf == src.kf));
  // The copy is independent of its source.
  src.betam.zeros();
  EXPECT_EQ(dst.betam(0, 0), 1.0);
}

TEST(Qorreg, AssigningAFreshRecordEmptiesAFilledOne) {
  qorreg dst = filled();
  // The right side is a temporary with empty containers and zero scalars, so anything stale in dst
  // would show as a non-zero size or value.
  dst = qorreg();
  EXPECT_EQ(dst.betam.n_elem, 0u);
  EXPECT_EQ(dst.Bx.n_elem, 0u);
  EXPECT_EQ(dst.Bs.n_elem, 0u);
  EXPECT_EQ(dst.beta.n_elem, 0u);
  EXPECT_EQ(dst.lammean.n_elem, 0u);
  EXPECT_EQ(dst.Bp.n_elem, 0u);
  EXPECT_EQ(dst.b0p.n_elem, 0u);
  EXPECT_EQ(dst.Kf.n_elem, 0u);
  EXPECT_EQ(dst.kf.n_elem, 0u);
  for (double qorreg::*slot : kScalarSlots) EXPECT_EQ(dst.*slot, 0.0);
}

TEST(Qorreg, CopyConstructionAndSelfAssignment) {
  const qorreg src = filled();
  qorreg copy(src);
  EXPECT_EQ(copy.loglik, -12.5);
  EXPECT_EQ(copy.kf(1), 3);
  // The reference lets the next line assign copy to itself without spelling out copy = copy, which
  // some compilers warn about.
  qorreg& alias = copy;
  copy = alias;
  EXPECT_EQ(copy.Bx.n_rows, 4u);
  EXPECT_EQ(copy.beta(1), 2.0);
}
