// The cloud save's state machine over a cache with each back end.
#include <gtest/gtest.h>

#include "yl_shell/cloud_save.h"

using namespace yorla;

namespace {

TEST(CloudSaveStateTest, NamesAndReadingAllowed) {
    const std::vector<std::pair<uint32_t, const char*>> names = {
        {0, "Unknown"}, {1, "Looking"}, {2, "Empty"}, {3, "Loading"}, {4, "Loaded"},
        {5, "Saving"},  {6, "Saved"},   {7, "<Invalid SavegameState>"}, {0xFFFFFFFFu, "<Invalid SavegameState>"},
    };
    for (const auto& [value, name] : names) {
        EXPECT_STREQ(savegameState_name(static_cast<SavegameState>(value)), name) << value;
    }
    CloudSave save;
    const bool allowed[] = {false, false, true, true, true, true, true};
    for (uint32_t value = 0; value < 7; ++value) {
        save.state = static_cast<SavegameState>(value);
        EXPECT_EQ(save.isReadingAllowed(), allowed[value]) << value;
    }
}

} // namespace
