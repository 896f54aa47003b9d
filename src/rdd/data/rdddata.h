// Type-RDD data preparation: the prepared data record, the cell sorter and
// the data builders.
#ifndef KOLVANTEX_RDD_DATA_RDDDATA_H
#define KOLVANTEX_RDD_DATA_RDDDATA_H

#include "rdd/data/builders.h"
#include "rdd/data/qortyperddnewdat.h"
#include "rdd/data/sorter.h"

#endif
