// A program of its own run over a stand-in OpenAL library that lacks most
// functions, as an older one lacks the newer: a call of a missing function
// fails as OpenAL reports failures, the loader's reason names the missing
// functions, each once, and the back end does not open but says why.
#include <AL/al.h>
#include <AL/alc.h>
#include <gtest/gtest.h>

#include <string>

#include "yl_openal/openal.h"
#include "yl_openal/openal_internal.h"

using namespace yorla;

namespace {

TEST(OpenALOld, AFunctionTheLibraryLacksIsNamedInTheLoadersReason) {
    EXPECT_EQ(openALLoader_reason(), nullptr) << "nothing loaded yet";
    EXPECT_EQ(alGetError(), AL_NO_ERROR); // the stand-in is what loaded
    EXPECT_EQ(openALLoader_reason(), nullptr);

    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(alcOpenDevice(nullptr), nullptr);
        ASSERT_NE(openALLoader_reason(), nullptr);
        EXPECT_STREQ(openALLoader_reason(), "libopenal.so.1 lacks alcOpenDevice") << "call " << call;
    }
    OpenALPlumbing plumbing(nullptr, nullptr);
    AudioOpenResult opened = plumbing.open();
    EXPECT_TRUE(opened.failed);
    EXPECT_EQ(std::string(opened.text), "libopenal.so.1 lacks alcOpenDevice");
}

} // namespace
