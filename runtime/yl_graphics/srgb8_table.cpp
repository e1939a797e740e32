// The float-to-sRGB8 table comes from stb_image_resize itself; its functions
// are compiled static and unused here.
#include <cstdint>

#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-function"
#pragma clang diagnostic ignored "-Wunused-parameter"
#pragma clang diagnostic ignored "-Wsign-compare"
#pragma clang diagnostic ignored "-Wmissing-field-initializers"
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>
#if defined(__clang__)
#pragma clang diagnostic pop
#else
#pragma GCC diagnostic pop
#endif

#include "yl_graphics/color.h"

namespace yorla {

// Binds a reference to the library's static table, so other files can read it without a second
// copy and without including the library. The length 104 is part of the type, so a table of
// another length would not compile here.
const uint32_t (&Color_LinearToSRGB8Table)[104] = fp32_to_srgb8_tab4;

} // namespace yorla
