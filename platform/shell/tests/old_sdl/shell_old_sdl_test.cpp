// A program of its own, not linked with SDL, run over a stand-in SDL library
// that lacks most functions, as an older SDL lacks the newer ones: a call of
// a missing function fails as SDL reports failures, and SDL's error names the
// missing functions, each once.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ShellOldSdl, ACallOfAFunctionTheLibraryLacksFailsAndTheErrorNamesIt) {
    // The stand-in is what loaded.
    ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 42u);
    EXPECT_STREQ(SDL_GetError(), "");

    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), -1);
        EXPECT_STREQ(SDL_GetError(), "libSDL2-2.0.so.0 lacks SDL_InitSubSystem") << "call " << call;
    }
    int width = -1;
    int height = -1;
    SDL_GetWindowSizeInPixels(nullptr, &width, &height);
    EXPECT_EQ(width, -1);
    EXPECT_STREQ(SDL_GetError(), "libSDL2-2.0.so.0 lacks SDL_InitSubSystem, SDL_GetWindowSizeInPixels");
    EXPECT_EQ(SDL_CreateWindow("old", 0, 0, 64, 64, 0), nullptr);
    EXPECT_EQ(std::string(SDL_GetError()),
              "libSDL2-2.0.so.0 lacks SDL_InitSubSystem, SDL_GetWindowSizeInPixels, SDL_CreateWindow");
}

} // namespace
