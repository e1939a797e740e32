// Settings tests start and end with the compiled-in defaults and an empty
// interner on the default allocator.
#pragma once

#include <gtest/gtest.h>

#include "pimoandgrak/program/settings.h"
#include "yl_core/string_interner.h"

inline void resetAllSettings() {
    using namespace pimoandgrak;
    setAssetsSettings(k_defaultAssetsSettings);
    setAudioSettings(k_defaultAudioSettings);
    setDevelopmentSettings(k_defaultDevelopmentSettings);
    setGameSettings(k_defaultGameSettings);
    setGraphicsSettings(k_defaultGraphicsSettings);
    setInputSettings(k_defaultInputSettings);
    setProfilerSettings(k_defaultProfilerSettings);
    setRendererSettings(k_defaultRendererSettings);
    setSteamSettings(k_defaultSteamSettings);
    setTestSettings(k_defaultTestSettings);
    restoreDefaultSettings(); // and texts refused before are reported again
    // The live texts are literals again, so nothing points into the interner.
    yorla::s_interner.dispose();
}

class SettingsTest : public testing::Test {
protected:
    void SetUp() override { resetAllSettings(); }
    void TearDown() override { resetAllSettings(); }
};
