// Full-screen passes at the end of a frame: a separable Gaussian blur (one
// direction per call) and the blit that copies the finished image into the
// target of the current pass, sRGB-encoding it when the back buffer stores
// linear values. Each draws one full-screen triangle with a built-in shader
// of its own, inside a pass the caller has begun. Main thread only.
#pragma once

#include <cstdint>

#include "yl_graphics/fullscreen_triangle.h"
#include "yl_graphics/gpu_handle.h"
#include "yl_render/gauss_kernel.h"

namespace yorla {

class GraphicsPlumbing;

// The fragment block "FS": c_numTaps, then per value (offset in component
// x or y, weight in w).
struct BlurFragmentParams {
    float numTaps;
    float reserved[3];
    float taps[16][4];
};
static_assert(sizeof(BlurFragmentParams) == 272);

// The kernel's fields may change between passes.
class GaussianBlurPostProcess : public GaussKernel {
public:
    // The texture-coordinate component the offsets go into.
    enum class Pass : int32_t { Horizontal = 0, Vertical = 1 };
    static constexpr int k_maxValues = 16; // entries of c_taps

    FullscreenTriangle triangle;
    ShaderHandle shader;
    bool cutWarned = false; // the kernel-cut warning is given once

    // The blur shader and the pipeline in the description's formats; a shader
    // that is not ready is fatal ("Failed to load blur shader").
    void create(GraphicsPlumbing* device, const FullscreenTriangleDesc& desc);
    // One pass of `source`; `size` is its extent in texels along the pass. A
    // kernel of more than 16 values is drawn cut to the most taps that fit
    // (62 with linear sampling, 32 without), with a warning the first time.
    void postProcess(TextureHandle source, int size, Pass pass);
    // Destroys the shader, then releases the triangle.
    void destroy();
};

class BlitPostProcess {
public:
    bool gammaCorrection = false; // the back buffer is RGBA32 or BGRA32
    FullscreenTriangle triangle;
    ShaderHandle shader;

    // Decides the gamma flag from the device's back-buffer format and builds
    // the shader and a one-sample pipeline; a shader that is not ready is
    // fatal ("Failed to load blit shader").
    void create(GraphicsPlumbing* device);
    void postProcess(TextureHandle source);
    void destroy();
};

} // namespace yorla
