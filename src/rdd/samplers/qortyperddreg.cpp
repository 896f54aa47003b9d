#include "kolvantex_config.h"
#include "rdd/samplers/qortyperddreg.h"

// Special members are defined here, out of line, so that they are exported
// from the shared object. Doubles start at 0: assignment copies them.
qortyperddreg::qortyperddreg()
    : spared1(0.0), loglik(0.0), priorbeta(0.0), priors2(0.0), priorlamst(0.0),
      priorq(0.0), spared2(0.0), spared3(0.0), pdfbs2q(0.0), pdflamst(0.0),
      logmarg(0.0), nse(0.0) {}

qortyperddreg::qortyperddreg(const qortyperddreg& other) = default;
qortyperddreg::qortyperddreg(qortyperddreg&& other) noexcept = default;
qortyperddreg& qortyperddreg::operator=(const qortyperddreg& other) = default;
qortyperddreg& qortyperddreg::operator=(qortyperddreg&& other) noexcept = default;
qortyperddreg::~qortyperddreg() = default;
