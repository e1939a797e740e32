/*
 * Keeps the two process-wide time settings as plain file statics with no locking, and lets a dying
 * system take itself off its scheduler, which would otherwise hold a dangling pointer.
 */
#include "world/system.h"

#include "world/system_scheduler.h"

namespace yorla {

static float s_defaultTimestep = 1.0f / 60.0f;
static float s_globalTimeScale = 1.0f;

float SystemDescription::defaultTimestep() {
    return s_defaultTimestep;
}

void SystemDescription::setDefaultTimestep(float seconds) {
    s_defaultTimestep = seconds;
}

float SystemDescription::globalTimeScale() {
    return s_globalTimeScale;
}

void SystemDescription::setGlobalTimeScale(float scale) {
    s_globalTimeScale = scale;
}

System::~System() {
    if (m_scheduler) {
        m_scheduler->forgetSystem(this);
    }
}

namespace entity {

void DefaultSystem::getDescription(SystemDescription& description) const {
    // Whole assignment: values the caller had already put there are lost.
    description = SystemDescription{};
    description.name = "DefaultSystem";
}

} // namespace entity
} // namespace yorla
