// What every window test starts from: an X server of its own (1280 x 720
// unless told), the game started on it with its window shown, the window's
// size checked, and the run ended by closing the window.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "x_session.h"

namespace windowtest {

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
