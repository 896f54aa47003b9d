/*
 * Defaults all the record's special members in one place, so a newly declared field is copied and
 * moved without edits here.
 */
#include "kolvantex_config.h"

#include "rdd/data/qortyperddnewdat.h"

// Every container starts with zero elements, so nothing may be indexed before it is filled.
qortyperddnewdat::qortyperddnewdat() = default;
qortyperddnewdat::qortyperddnewdat(const qortyperddnewdat& other) = default;
qortyperddnewdat& qortyperddnewdat::operator=(const qortyperddnewdat& other) = default;
qortyperddnewdat::qortyperddnewdat(qortyperddnewdat&& other) = default;
qortyperddnewdat& qortyperddnewdat::operator=(qortyperddnewdat&& other) = default;
qortyperddnewdat::~qortyperddnewdat() = default;
