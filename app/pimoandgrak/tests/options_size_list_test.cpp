// The Options screen's list of sizes while the window changes under it: the
// size the game has is one entry, replaced as it changes, beside the
// display's modes, which stay.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pimoandgrak/gui/gui_event_handling_system.h"
#include "world_harness.h"

namespace pimoandgrak {
namespace {

using Sizes = std::vector<std::string>;

class OptionsSizeListTest : public ::testing::Test {
protected:
    OptionsSizeListTest() {
        gui.resolutionText = &w.add<Text>(w.create("resolutionText"));
    }

    // The window's size as the platform reports it, then the frame that
    // follows it.
    void resize(int32_t width, int32_t height) {
        display.resize(width, height);
        gui.frame2(w.world);
    }
    Sizes list() const {
        Sizes sizes;
        for (const Resolution& r : gui.resolutions) {
            sizes.push_back(std::to_string(r.width) + " x " + std::to_string(r.height));
        }
        return sizes;
    }
    std::string shown() const {
        const char* s = w.world.findString(gui.resolutionText->text.get());
        return s ? s : "<none>";
    }
    std::string selected() const { return list().at(gui.modeIndex); }

    // The null display's one mode is 1024 x 768.
    NullDisplayScope display{1280, 720};
    GameWorld w;
    GUIEventHandlingSystem gui{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
};

// A drag's many sizes, a size among the modes, a minimised window (no size)
// and one larger than every mode: the list holds the modes and the latest
// size, selected and shown.
TEST_F(OptionsSizeListTest, TheWindowsSizeIsOneEntryReplacedAsItChanges) {
    const struct {
        int32_t width, height;
        const char* shown;
        Sizes list;
    } steps[] = {
        {1280, 720, "1280 x 720", {"1280 x 720", "1024 x 768"}},
        {1015, 615, "1015 x 615", {"1024 x 768", "1015 x 615"}},
        {1012, 612, "1012 x 612", {"1024 x 768", "1012 x 612"}},
        {1009, 609, "1009 x 609", {"1024 x 768", "1009 x 609"}},
        {1024, 768, "1024 x 768", {"1024 x 768"}},
        {800, 600, "800 x 600", {"1024 x 768", "800 x 600"}},
        {0, 0, "800 x 600", {"1024 x 768", "800 x 600"}}, // minimised: nothing to show
        {800, 600, "800 x 600", {"1024 x 768", "800 x 600"}},
        {2000, 1000, "2000 x 1000", {"2000 x 1000", "1024 x 768"}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
        resize(s.width, s.height);
        EXPECT_EQ(list(), s.list);
        EXPECT_EQ(shown(), s.shown);
        EXPECT_EQ(selected(), s.shown);
    }
}

// A step away from the window's size and back keeps the list; the next
// size replaces the entry and is selected again.
TEST_F(OptionsSizeListTest, ASteppedSelectionKeepsTheListUntilTheSizeChanges) {
    resize(1000, 600);
    gui.resolutionUp(w.world);
    EXPECT_EQ(shown(), "1024 x 768");
    gui.resolutionDown(w.world);
    gui.resolutionDown(w.world);
    EXPECT_EQ(shown(), "1000 x 600");
    EXPECT_EQ(list(), (Sizes{"1024 x 768", "1000 x 600"}));
    gui.resolutionUp(w.world);
    resize(990, 590);
    EXPECT_EQ(list(), (Sizes{"1024 x 768", "990 x 590"}));
    EXPECT_EQ(shown(), "990 x 590");
}

} // namespace
} // namespace pimoandgrak
