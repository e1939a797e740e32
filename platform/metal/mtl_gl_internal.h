// The GL 4.5 core entry points the layer calls, declared the same way in
// every file that calls them.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
