// What every window test starts from: an X server of its own, 1280 x 720,
// and the game started on it with its window shown.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "x_session.h"

namespace windowtest {

class XServerTest : public ::testing::Test {
protected:
    static constexpr double k_window = 30.0; // seconds for a window to show

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server.start(1280, 720, &error)) << error;
    }

    // Starts the game and waits for its window.
    static void startGame(GameRun& game) {
        std::string error;
        ASSERT_TRUE(game.startAndWaitForWindow(k_window, &error)) << error;
    }

    XServer server;
};

} // namespace windowtest
