// A program of its own, not linked with GL or EGL, run over stand-in
// libraries that lack most functions, as older ones lack the newer: a call of
// a missing function returns zero, and from then on the loader fails with a
// reason that names the missing functions, each once.
#include "metal/mtl_gl_internal.h"

#include <EGL/egl.h>
#include <gtest/gtest.h>

#include <string>

using mtl::detail::eglLibrary_load;
using mtl::detail::glLibrary_load;

namespace {

TEST(MtlOldGl, AFunctionTheLibraryLacksIsNamedInTheLoadersReason) {
    std::string error = "untouched";
    ASSERT_TRUE(glLibrary_load(&error));
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(glCreateShader(GL_VERTEX_SHADER), 7u); // the stand-in is what loaded
    EXPECT_TRUE(glLibrary_load(&error));

    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(glCreateProgram(), 0u);
        EXPECT_FALSE(glLibrary_load(&error));
        EXPECT_EQ(error, "libOpenGL.so.0 lacks glCreateProgram") << "call " << call;
    }
    glUseProgram(3);
    EXPECT_FALSE(glLibrary_load(&error));
    EXPECT_EQ(error, "libOpenGL.so.0 lacks glCreateProgram, glUseProgram");
}

TEST(MtlOldGl, AFunctionTheEglLibraryLacksIsNamedInItsLoadersReason) {
    std::string error;
    ASSERT_TRUE(eglLibrary_load(&error));
    EXPECT_EQ(eglGetError(), EGL_SUCCESS);
    EXPECT_EQ(eglBindAPI(EGL_OPENGL_API), EGL_FALSE);
    EXPECT_FALSE(eglLibrary_load(&error));
    EXPECT_EQ(error, "libEGL.so.1 lacks eglBindAPI");
}

} // namespace
