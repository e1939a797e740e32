// A program of its own, not linked with GL or EGL, run over stand-in
// libraries that lack most functions, as older ones lack the newer: the
// loader's first answer, before any call, names every function the library
// lacks, each once; a call of a missing function returns zero, one the
// library has still reaches it.
#include "metal/mtl_gl_internal.h"

#include <EGL/egl.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

using mtl::detail::eglLibrary_load;
using mtl::detail::glLibrary_load;

namespace {

// The names after "<file> lacks ", each once, or an empty set when the reason is another.
std::multiset<std::string> lacked(const std::string& reason, const std::string& file) {
    const std::string head = file + " lacks ";
    std::multiset<std::string> names;
    if (reason.compare(0, head.size(), head) != 0) {
        return names;
    }
    std::istringstream list(reason.substr(head.size()));
    for (std::string name; std::getline(list, name, ',');) {
        names.insert(name.substr(name.find_first_not_of(' ')));
    }
    return names;
}

TEST(MtlOldGl, TheFirstReasonNamesEveryFunctionTheLibraryLacks) {
    std::string error;
    ASSERT_FALSE(glLibrary_load(&error));
    const std::multiset<std::string> names = lacked(error, "libOpenGL.so.0");
    // What a context asks the driver first, and functions from either end of the list.
    for (const char* name : {"glGetIntegerv", "glGetString", "glGetStringi", "glAttachShader",
                             "glCreateProgram", "glUseProgram", "glViewportIndexedf"}) {
        EXPECT_EQ(names.count(name), 1u) << name << " in " << error;
    }
    EXPECT_EQ(names.count("glCreateShader"), 0u) << error;
    EXPECT_GT(names.size(), 90u) << error; // all but one of the layer's GL functions

    // Calls change neither the answer nor the reason; the function the library has still answers.
    EXPECT_EQ(glCreateShader(GL_VERTEX_SHADER), 7u);
    EXPECT_EQ(glCreateProgram(), 0u);
    glUseProgram(3);
    std::string again;
    EXPECT_FALSE(glLibrary_load(&again));
    EXPECT_EQ(again, error);
    EXPECT_FALSE(glLibrary_load(nullptr));
}

TEST(MtlOldGl, TheEglLibrarysFirstReasonNamesEveryFunctionItLacks) {
    std::string error;
    ASSERT_FALSE(eglLibrary_load(&error));
    EXPECT_EQ(error,
              "libEGL.so.1 lacks eglBindAPI, eglCreateContext, eglDestroyContext, eglGetPlatformDisplay, "
              "eglGetProcAddress, eglInitialize, eglMakeCurrent, eglQueryString, eglReleaseThread");
    EXPECT_EQ(eglGetError(), EGL_SUCCESS);
    EXPECT_EQ(eglBindAPI(EGL_OPENGL_API), EGL_FALSE);
    std::string again;
    EXPECT_FALSE(eglLibrary_load(&again));
    EXPECT_EQ(again, error);
}

} // namespace
