// The GL 4.5 core entry points the layer calls, declared the same way in
// every file that calls them.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <string>

namespace mtl::detail {

// Load the GL and the EGL library, once, and look up every function the
// layer calls; false with the loader's reason when the library is missing,
// or lacks any of them (the reason names them all). The GL calls load it
// themselves, but fail quietly.
bool glLibrary_load(std::string* error);
bool eglLibrary_load(std::string* error);

} // namespace mtl::detail
