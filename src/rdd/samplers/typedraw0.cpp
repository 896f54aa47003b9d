// Library form of the latent type draws that the samplers do not call: the
// same draws as the samplers' own, with the groups gathered through index
// lists that are returned as well.
#include "kolvantex_config.h"
#include "rdd/samplers/typesteps2.h"
#include "rdd/samplers/stepsupport.h"

#include <cmath>

namespace {

// Positions of the units classed as compliers and of the others, scanning
// the whole indicator vector. The Student-t form asks typ > 0 and 1 - typ > 0
// where the normal form asks typ != 0 and typ != 1; for 0/1 they agree.
void grouppositions(const arma::ivec& typ, bool positivetests, arma::uvec& ic, arma::uvec& io) {
  if (positivetests) {
    ic = arma::find(typ > 0);
    io = arma::find(1 - typ > 0);
  } else {
    ic = arma::find(typ != 0);
    io = arma::find(typ != 1);
  }
}

template <class LogDensity>
qortyperddreg typedraw0(const arma::field<arma::vec>& ysf, const arma::field<arma::mat>& Bcf,
                        const arma::field<arma::mat>& Bnf, const arma::field<arma::mat>& Baf,
                        const arma::field<arma::vec>& betaf, const arma::field<double>& s2f,
                        arma::field<arma::ivec> typf, const arma::field<int>& Nf,
                        const arma::vec& q, int flag11, const LogDensity& ld, bool positivetests) {
  const double logqc = std::log(q(0));
  const double logqn = std::log(q(1));

  rddsteps::TypeGroups g(Nf);
  arma::field<arma::uvec> indcf(2, 2), indof(2, 2);
  // The design fields start as whole copies of the inputs.
  g.Xcf = Bcf;
  g.Xnf = Bnf;
  g.Xaf = Baf;

  // One mixed cell: draw, then gather both groups by their positions.
  auto cell = [&](arma::uword r, arma::uword c, const arma::mat& Bo, const arma::vec& betao,
                  double s2o, double logqo, arma::field<arma::vec>& yo,
                  arma::field<arma::mat>& Xo) {
    arma::ivec& typ = typf(r, c);
    rddsteps::drawtypes(ysf(r, c), Bcf(r, c), Bo, betaf(0, 0), betao, s2f(0, 0), s2o, logqc,
                        logqo, Nf(r, c), typ, ld);
    arma::uvec& ic = indcf(r, c);
    arma::uvec& io = indof(r, c);
    grouppositions(typ, positivetests, ic, io);
    g.ncf(r, c) = static_cast<int>(ic.n_elem);
    g.nof(r, c) = static_cast<int>(io.n_elem);
    g.ycf(r, c) = ysf(r, c).elem(ic);
    g.Xcf(r, c) = Bcf(r, c).rows(ic);
    yo(r, c) = ysf(r, c).elem(io);
    Xo(r, c) = Bo.rows(io);
  };

  cell(0, 0, Bnf(0, 0), betaf(1, 0), s2f(1, 0), logqn, g.ynf, g.Xnf);
  g.ynf(1, 0) = ysf(1, 0);
  if (flag11 == 1) {
    const double logqa = std::log(q(2));
    cell(1, 1, Baf(1, 1), betaf(0, 1), s2f(0, 1), logqa, g.yaf, g.Xaf);
    g.yaf(0, 1) = ysf(0, 1);
  }

  qortyperddreg out = g.record(std::move(typf));
  out.indcf = std::move(indcf);
  out.indof = std::move(indof);
  return out;
}

}  // namespace

qortyperddreg styperddgen_(arma::field<arma::vec> ysf, arma::field<arma::mat> Bcf,
                           arma::field<arma::mat> Bnf, arma::field<arma::mat> Baf,
                           arma::field<arma::vec> betaf, arma::field<double> s2f,
                           arma::field<arma::ivec> typf, arma::field<int> Nf, arma::vec q,
                           int flag11) {
  return typedraw0(ysf, Bcf, Bnf, Baf, betaf, s2f, std::move(typf), Nf, q, flag11,
                   rddsteps::NormalDensity{}, false);
}

qortyperddreg sttyperddgen_(arma::field<arma::vec> ysf, arma::field<arma::mat> Bcf,
                            arma::field<arma::mat> Bnf, arma::field<arma::mat> Baf,
                            arma::field<arma::vec> betaf, arma::field<double> s2f,
                            arma::field<arma::ivec> typf, arma::field<int> Nf, arma::vec q,
                            double nu, int flag11) {
  return typedraw0(ysf, Bcf, Bnf, Baf, betaf, s2f, std::move(typf), Nf, q, flag11,
                   rddsteps::StudentDensity{nu}, true);
}
