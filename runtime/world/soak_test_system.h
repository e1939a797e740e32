// Plays through the levels of the world swapper's level script unattended:
// once a world has run for the seconds per level, asks the game for the next
// level (in order or at random) and, when enough were asked for, to quit.
// One request per awakened world. World thread only.
#pragma once

#include <cstdint>

#include "world/system.h"

namespace yorla {

class WorldSwapper;

// Implemented by the game.
class SoakTestEventHandler {
public:
    virtual void onLoadLevel(int scriptIndex) = 0;
    virtual void onQuit() = 0;

    int32_t currentLevel = 0;    // script index last asked for
    int32_t levelsRequested = 0; // so far

protected:
    ~SoakTestEventHandler() = default;
};

class SoakTestSystem : public entity::DefaultSystem {
public:
    static constexpr float k_defaultSecondsPerLevel = 60.0f;

    // Neither is owned; the handler must outlive the system.
    SoakTestSystem(const WorldSwapper* swapper, SoakTestEventHandler* handler);

    // Every newly awakened world gets one request.
    void awake3(entity::World& world) override;
    void frame2(entity::World& world) override;
    void getDescription(SystemDescription& description) const override;

    // Set by the owner after construction.
    uint64_t randomState = 42; // the game seeds it
    float secondsPerLevel = k_defaultSecondsPerLevel;
    int32_t firstLevel = 0;
    int32_t levelCount = 0; // 0: all
    bool randomOrder = false;
    // Random picks come from the script's first this many worlds (the levels,
    // where menus and movies follow them); 0 or more than the script: all.
    int32_t randomPool = 0;

private:
    const WorldSwapper* m_swapper;
    SoakTestEventHandler* m_handler;
    bool m_requested = false;
};

} // namespace yorla
