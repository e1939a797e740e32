/*
 * Picks the next level of the script once a world has run long enough, and passes it to the
 * handler or tells it to quit. The count of levels asked for lives in the handler, while the flag
 * that awake3 clears belongs to the system and holds back further requests.
 */
#include "world/soak_test_system.h"

#include "world/world.h"
#include "world/world_swapper.h"

namespace yorla {

SoakTestSystem::SoakTestSystem(const WorldSwapper* swapper, SoakTestEventHandler* handler)
    : m_swapper(swapper), m_handler(handler) {}

void SoakTestSystem::awake3(entity::World&) {
    m_requested = false;
}

void SoakTestSystem::frame2(entity::World& world) {
    if (double(world.currentTime) * 1e-6 < double(secondsPerLevel) || m_requested) {
        return;
    }
    const int32_t n = int32_t(m_swapper->script.count());
    int32_t first = firstLevel < 0 ? 0 : firstLevel;
    if (first > n - 1) {
        first = n > 0 ? n - 1 : 0;
    }
    // In order, the limit stops at the script's end: with 10 levels, first 7 and a count of 5, it
    // becomes 3 (levels 7, 8 and 9).
    int32_t limit = levelCount;
    if (randomOrder) {
        limit = limit < 1 ? n : limit;
    } else if (limit < 1 || limit > n - first) {
        // Past n - first the next level would lie beyond the script.
        limit = n - first;
    }
    if (n == 0 || m_handler->levelsRequested >= limit) {
        m_handler->onQuit();
    } else {
        int32_t level;
        if (randomOrder) {
            randomState = randomState * 4561u + 51349u;
            const int32_t pool = randomPool > 0 && randomPool < n ? randomPool : n;
            level = int32_t(randomState % uint64_t(pool));
        } else {
            level = first + m_handler->levelsRequested;
        }
        m_handler->currentLevel = level;
        ++m_handler->levelsRequested;
        m_handler->onLoadLevel(level);
    }
    // Set after a quit as well, so the handler is not called again on the next frame.
    m_requested = true;
}

void SoakTestSystem::getDescription(SystemDescription& description) const {
    description.name = "SoakTestSystem";
}

} // namespace yorla
