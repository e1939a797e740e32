// Seeding of the random generator from the clock.
#include "yl_core/yl_random.h"

#include <ctime>

#include "yl_runtime/yl_error.h"

namespace yorla {

Random::Random() : state(static_cast<uint64_t>(std::time(nullptr)) * 4561u + 234202789u) {}

void random_fatalEmptyRange() {
    ylErr_callFatalHandlerUnformatted("", 0, "Random index range is empty");
}

} // namespace yorla
