// What a sampler's run will count and store, checked before its first draw:
// an iteration count the chain's counters cannot hold, or stored draws that
// no matrix can hold or that do not fit in the machine's memory, end the call
// at once with a message that names n0 or m, instead of after hours of
// sampling, in the allocator, or with the process killed by the kernel.
#ifndef KOLVANTEX_TOOLKIT_CHAINSIZE_H
#define KOLVANTEX_TOOLKIT_CHAINSIZE_H

#include "kolvantex_config.h"

#include <cstdint>
#include <string>

namespace kvtoolkit {

// The iterations of a run: n0 burn-in iterations and m retained draws in the
// main run, then `reduced` runs of m iterations each (the reduced runs of a
// marginal likelihood). n0 + (1 + reduced) m must be at most 2147483647: the
// stand-alone models number their iterations with an int, and every entry
// holds a whole call to that count, so that the entries agree on what they
// take; `reduced` > 0 explains the sum in the message.
void requireiterations(int n0, int m, int reduced);

// The memory the retained draws of a run will take: `values` numbers per
// draw in all, the largest matrix of them `widest` rows by m columns, held
// `copies` times over at the peak (the draws, the result record filled from
// them and R's copies in the result list), and `once` numbers more that the
// sampler holds besides them, once. Refused: a matrix of more elements than
// an Armadillo matrix can index, and bytes beyond the machine's physical
// memory (`physical`, 0 to read it from the system).
void requirestorage(int m, std::uint64_t values, std::uint64_t widest, int copies,
                    std::uint64_t physical = 0, std::uint64_t once = 0);

// The machine's physical memory in bytes (0 when the system does not say).
std::uint64_t physicalmemory();

// Bytes as gigabytes with one decimal ("91.2 GB").
std::string gigabytes(double bytes);

}  // namespace kvtoolkit

#endif
