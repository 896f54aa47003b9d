#include "kolvantex_config.h"

#include "splines/splinebasis.h"

qorsplinemakedat::qorsplinemakedat() = default;
qorsplinemakedat::qorsplinemakedat(const qorsplinemakedat& other) = default;
qorsplinemakedat& qorsplinemakedat::operator=(const qorsplinemakedat& other) = default;
qorsplinemakedat::~qorsplinemakedat() = default;

#include <cmath>
#include <sstream>
#include <stdexcept>

// Gaps of equal or decreasing knots divide by zero or turn the membership sets
// empty and the scales NaN, so such knot vectors would give Inf/NaN bases
// without any sign of trouble. They are refused here instead.
namespace kvsplines {
bool increasing(const arma::vec& knots) {
  return knots.is_finite() && (knots.n_elem < 2 || arma::all(arma::diff(knots) > 0.0));
}
}  // namespace kvsplines

static void require_increasing_knots(const arma::vec& knots) {
  for (arma::uword j = 0; j < knots.n_elem; ++j) {
    if (!std::isfinite(knots(j)) || (j > 0 && !(knots(j) > knots(j - 1)))) {
      std::ostringstream msg;
      msg << "makesplinedat_: knots must be finite and strictly increasing (knot " << j
          << " is " << knots(j);
      if (j > 0) msg << ", knot " << (j - 1) << " is " << knots(j - 1);
      msg << ")";
      throw std::invalid_argument(msg.str());
    }
  }
}

// Reduced (sum-to-zero) columns: the dropped knot value is minus the sum of the
// others, so each remaining column loses the dropped one.
static arma::mat reduce_columns(const arma::mat& B, int dropfirst) {
  const arma::uword m = B.n_cols;
  arma::mat R(B.n_rows, m - 1);
  for (arma::uword k = 0; k + 1 < m; ++k) {
    if (dropfirst == 1) {
      R.col(k) = B.col(k + 1) - B.col(0);
    } else {
      R.col(k) = B.col(k) - B.col(m - 1);
    }
  }
  return R;
}

qorsplinemakedat makesplinedat_(arma::vec x, arma::vec knots, int dropknot, int intercept,
                                int dropfirst) {
  const arma::uword n = x.n_elem;
  const arma::uword m = knots.n_elem;

  // Gaps; the first entry is the first knot itself. Fewer than two knots fail
  // in the row range below.
  arma::vec h = knots - arma::join_cols(arma::zeros<arma::vec>(1), knots.rows(0, m - 2));
  require_increasing_knots(knots);

  // Hermite pieces. Column j carries the right pieces of interval j on
  // [t_(j-1), t_j) and the left pieces of interval j+1 on [t_j, t_(j+1)); the
  // first and the last set are closed so that both end knots are inside.
  arma::mat Phi(n, m, arma::fill::zeros), Psi(n, m, arma::fill::zeros);
  arma::mat dPhi(n, m, arma::fill::zeros), dPsi(n, m, arma::fill::zeros);
  arma::mat d2Phi(n, m, arma::fill::zeros), d2Psi(n, m, arma::fill::zeros);
  for (arma::uword j = 1; j < m; ++j) {
    const double tl = knots(j - 1), tr = knots(j), H = h(j);
    const double a2 = 2.0 / (H * H * H), a1 = 1.0 / (H * H);
    const double b4 = 4.0 / (H * H * H), b2 = 2.0 / (H * H);
    const double half = H / 2.0;
    const bool left_closed = (j == 1), right_closed = (j == m - 1);
    for (arma::uword i = 0; i < n; ++i) {
      const double xi = x(i);
      if (!(xi >= tl) || !(xi <= tr)) continue;  // outside, or NaN
      const bool open = xi < tr;
      const double u = xi - tl, w = xi - tr;
      if (open || left_closed) {  // value 1 / slope 1 at t_(j-1)
        Phi(i, j - 1) = a2 * (u + half) * w * w;
        dPhi(i, j - 1) = a2 * (2.0 * (u + half) * w + w * w);
        d2Phi(i, j - 1) = b4 * (half + u + 2.0 * w);
        Psi(i, j - 1) = u * w * w * a1;
        dPsi(i, j - 1) = (w * w + 2.0 * u * w) * a1;
        d2Psi(i, j - 1) = b2 * (u + 2.0 * w);
      }
      if (open || right_closed) {  // value 1 / slope 1 at t_j
        Phi(i, j) = -a2 * u * u * (w - half);
        dPhi(i, j) = -a2 * (2.0 * u * (w - half) + u * u);
        d2Phi(i, j) = -b4 * (2.0 * u + w - half);
        Psi(i, j) = u * u * w * a1;
        dPsi(i, j) = (u * u + 2.0 * u * w) * a1;
        d2Psi(i, j) = b2 * (2.0 * u + w);
      }
    }
  }

  // Slope system. Interior rows weight the left secant by the share of the
  // left gap; the end rows set the second derivative to zero at t_0, t_(m-1).
  arma::mat A(m, m, arma::fill::zeros), C(m, m, arma::fill::zeros);
  A(0, 0) = 2.0;
  A(0, 1) = 1.0;
  C(0, 0) = -1.0 / h(1);
  C(0, 1) = 1.0 / h(1);
  A(m - 1, m - 2) = 1.0;
  A(m - 1, m - 1) = 2.0;
  C(m - 1, m - 2) = -1.0 / h(m - 1);
  C(m - 1, m - 1) = 1.0 / h(m - 1);
  for (arma::uword i = 1; i + 1 < m; ++i) {
    const double wi = h(i) / (h(i) + h(i + 1));
    A(i, i - 1) = wi;
    A(i, i) = 2.0;
    A(i, i + 1) = 1.0 - wi;
    C(i, i - 1) = -wi / h(i);
    C(i, i) = wi / h(i) - (1.0 - wi) / h(i + 1);
    C(i, i + 1) = (1.0 - wi) / h(i + 1);
  }
  arma::mat C3 = 3.0 * C;
  arma::mat S = arma::inv(A) * C3;  // evaluated as the solve A S = C3

  arma::mat Z = Phi + Psi * S;
  arma::mat dZ = dPhi + dPsi * S;
  arma::mat d2Z = d2Phi + d2Psi * S;

  const bool reduced = (dropknot == 1);
  arma::mat J, K;
  if (reduced) {
    Z = reduce_columns(Z, dropfirst);
    dZ = reduce_columns(dZ, dropfirst);
    d2Z = reduce_columns(d2Z, dropfirst);
    if (intercept == 1) Z = arma::join_rows(arma::ones<arma::mat>(n, 1), Z);

    // Reduced coefficient k is the value at t_(k+1) (first knot dropped), so
    // the three knots of band row i of J are t_(i-1), t_i, t_(i+1).
    const arma::uword r = m - 1;
    J.zeros(r, r);
    J(0, 0) = 1.0;
    J(1, 1) = 1.0;
    for (arma::uword i = 2; i < r; ++i) {
      const double sigma = std::sqrt(h(i + 1));
      J(i, i - 2) = (1.0 - h(i)) / sigma;
      J(i, i - 1) = (h(i) - 2.0) / sigma;
      J(i, i) = 1.0 / sigma;
    }
    // Backward band rows: row q belongs to t_(q+1), t_(q+2), t_(q+3); it is
    // scaled by the root of the gap of its own new increment, t_(q+2) - t_(q+1),
    // mirroring the forward rows.
    K.zeros(r, r);
    K(r - 1, r - 1) = 1.0;
    K(r - 2, r - 2) = 1.0;
    for (long long q = static_cast<long long>(m) - 4; q >= 0; --q) {
      const arma::uword c = static_cast<arma::uword>(q);
      const double sr = std::sqrt(h(c + 2));
      K(c, c) = 1.0 / sr;
      K(c, c + 1) = (h(c + 1) - 2.0) / sr;
      K(c, c + 2) = (1.0 - h(c + 1)) / sr;
    }
  } else {
    // Increments of the knot values as a first-order autoregression with
    // coefficient 1 - gap and innovation variance gap (forward from t_0).
    J.zeros(m, m);
    J(0, 0) = 1.0;
    J(1, 1) = 1.0;
    for (arma::uword i = 2; i < m; ++i) {
      const double sigma = std::sqrt(h(i));
      J(i, i - 2) = (1.0 - h(i)) / sigma;
      J(i, i - 1) = (h(i) - 2.0) / sigma;
      J(i, i) = 1.0 / sigma;
    }
    // The same running backward from t_(m-1).
    K.zeros(m, m);
    K(m - 1, m - 1) = 1.0;
    K(m - 2, m - 2) = 1.0;
    for (long long q = static_cast<long long>(m) - 3; q >= 0; --q) {
      const arma::uword i = static_cast<arma::uword>(q);
      const double sigma = std::sqrt(h(i + 1));
      K(i, i) = 1.0 / sigma;
      K(i, i + 1) = (h(i + 1) - 2.0) / sigma;
      K(i, i + 2) = (1.0 - h(i + 1)) / sigma;
    }
  }

  qorsplinemakedat out;
  out.Z = Z;
  out.dZ = dZ;
  out.d2Z = d2Z;
  out.Psi = Psi;
  out.Phi = Phi;
  out.S = S;
  out.J = J;
  out.A = A;
  out.C3 = C3;
  out.K = K;
  out.h = h;
  return out;
}
