// What every window test starts from: an X server of its own (1280 x 720
// unless told), the game started on it with its window shown, the window's
// size checked, and the run ended by closing the window.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "x_session.h"

namespace windowtest {

// A point of the game's design: the board's 2560 x 1440 units, y down.
struct Point {
    float x, y;
};

// Where the window shows a design point. The whole board shows, centred: a
// window wider than 16:9 has bars beside it, a narrower one above and below it.
inline Point toWindow(Point p, int width, int height) {
    const float scale = std::min(float(width) / 2560, float(height) / 1440); // pixels per unit
    return {float(width) / 2 + (p.x - 1280) * scale, float(height) / 2 + (p.y - 720) * scale};
}

inline bool inside(Point p, int width, int height) {
    return p.x >= 0 && p.y >= 0 && p.x < float(width) && p.y < float(height);
}

// The window's pixel at a design point (the nearest inside the window).
inline const Rgb& pixelAt(const Image& image, Point design) {
    const Point p = toWindow(design, image.width, image.height);
    return image.at(std::clamp(int(p.x), 0, image.width - 1), std::clamp(int(p.y), 0, image.height - 1));
}

inline void clickDesign(GameRun& game, Point p) {
    int width = 0, height = 0;
    ASSERT_TRUE(game.size(&width, &height));
    const Point at = toWindow(p, width, height);
    game.click(int(at.x), int(at.y));
}

inline bool near(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// The generator's button picture, left of the buttons' labels.
constexpr Rgb k_buttonColour{42, 74, 106};

class XServerTest : public ::testing::Test {
protected:
    static constexpr double k_window = 30.0; // seconds for a window to show, or a closed one's run to end

    explicit XServerTest(int screenWidth = 1280, int screenHeight = 720)
        : m_screenWidth(screenWidth), m_screenHeight(screenHeight) {}

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server.start(m_screenWidth, m_screenHeight, &error)) << error;
    }

    // Starts the game and waits for its window.
    static void startGame(GameRun& game) {
        std::string error;
        ASSERT_TRUE(game.startAndWaitForWindow(k_window, &error)) << error;
    }

    static void expectSize(const GameRun& game, int width, int height) {
        int w = 0;
        int h = 0;
        ASSERT_TRUE(game.size(&w, &h));
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
    }

    static void closeAndExpectStatusZero(GameRun& game) {
        game.close();
        int status = -1;
        ASSERT_TRUE(game.waitForExit(k_window, &status)) << "still running after the close\n" << game.output();
        EXPECT_EQ(status, 0) << game.output();
    }

    XServer server;

private:
    int m_screenWidth;
    int m_screenHeight;
};

} // namespace windowtest
