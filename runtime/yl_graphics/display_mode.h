// A display mode (the window's size and pixel format, the drawable's size,
// refresh rate, depth, stencil and samples), its text form, and the
// exception that names one.
#pragma once

#include <cstdint>

#include "yl_core/dyn_string.h"
#include "yl_core/exception.h"

namespace yorla {

class TextWriter;
struct GraphicsDesc;

// The high four bits give the bits per pixel.
enum class DisplayPixelFormat : uint8_t {
    RGBA32 = 0x21,  // 8 bits per channel
    RGB10A2 = 0x22, // 10 bits for red, green and blue, 2 for alpha
    RGBA64 = 0x43,  // 16 bits per channel
};

struct DisplayMode {
    DisplayPixelFormat pixelFormat;
    int32_t width; // of the window, as the platform reports it
    int32_t height;
    int32_t framebufferWidth; // of the drawable, in pixels
    int32_t framebufferHeight;
    int32_t refreshRate; // hertz; -1: any
    int32_t depthBits;   // -1: any
    int32_t stencilBits; // -1: any
    int32_t samples;
    bool fullscreen;

    // The empty mode: format 0, sizes 0, rate, depth and stencil -1, one sample, windowed.
    DisplayMode();
    // One sample; the framebuffer size is the size.
    DisplayMode(int32_t width, int32_t height, DisplayPixelFormat pixelFormat, bool fullscreen,
                int32_t refreshRate, int32_t depthBits, int32_t stencilBits);
    // A copy of other at another size (framebuffer size too).
    DisplayMode(int32_t width, int32_t height, const DisplayMode& other);
    // Other's format, depth, stencil and samples with the rest given.
    DisplayMode(int32_t width, int32_t height, bool fullscreen, int32_t refreshRate, const DisplayMode& other);

    // By width, height, pixel format, then refresh rate.
    bool operator<(const DisplayMode& other) const;
    // Same pixel format and refresh rate.
    bool equalsExceptForResolution(const DisplayMode& other) const;
    // A size, a format from 33 to 67 and a rate above 0 or exactly -1.
    bool isValid() const;
    // Framebuffer width / width; 0 for width 0.
    float pixelScale() const;
    // 8, 10 or 16 for the three formats (alpha 8, 2, 16); 0 for any other value.
    int redBits() const;
    int greenBits() const;
    int blueBits() const;
    int alphaBits() const;
    // Colour format RGBA32_sRGB, the depth format of the depth and stencil
    // bits, the samples; the rest of the record is left as it is.
    void setupGraphicsDesc(GraphicsDesc& desc) const;
};

// "<width>x<height>, <bits per pixel>bpp" and ", <rate>Hz" for a rate of 1 or
// more. A failed write is fatal ("Write error").
TextWriter& operator<<(TextWriter& writer, const DisplayMode& mode);
DynString displayModeToString(const DisplayMode& mode);

// Message "<text>: <mode's text form>", at most 223 bytes.
class DisplayModeException : public Exception {
public:
    // Captures the stack.
    DisplayModeException(const char* text, const DisplayMode& mode);
    // The text formatted first (cut at a character to 223 bytes); no stack.
    DisplayModeException(const DisplayMode& mode, const char* format, ...) __attribute__((format(printf, 3, 4)));
};

} // namespace yorla
