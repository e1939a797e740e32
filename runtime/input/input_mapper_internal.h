// The mapper's clock, replaceable so that tests and benchmarks set the frame times.
#pragma once

#include <cstdint>

namespace yorla {

using InputMapperClock = int64_t (*)();
// Null restores ylTime_clocks.
void inputMapper_setClock(InputMapperClock clock);

} // namespace yorla
