/*
 * Builds, orders, checks and prints display modes, and fills a graphics description from one. Two
 * of the constructors copy another mode and then overwrite fields, and the four bit getters share
 * one table of channel widths. The stream operator makes the text form; displayModeToString runs
 * it into a string, which both exception constructors put after their own text.
 */
#include "yl_graphics/display_mode.h"

#include <cstdarg>

#include "yl_core/byte_stream.h"
#include "yl_core/text_writer.h"
#include "yl_graphics/texel_format.h"
#include "yl_graphics/window_flags.h"
#include "yl_runtime/yl_str.h"

namespace yorla {

namespace {

struct ChannelBits {
    int red, green, blue, alpha;
};

ChannelBits channelBits(DisplayPixelFormat format) {
    switch (format) {
    case DisplayPixelFormat::RGBA32:
        return {8, 8, 8, 8};
    case DisplayPixelFormat::RGB10A2:
        return {10, 10, 10, 2};
    case DisplayPixelFormat::RGBA64:
        return {16, 16, 16, 16};
    }
    // Reached by a value outside the three formats, such as the empty mode's 0, so the getters
    // then report zero bits.
    return {0, 0, 0, 0};
}

} // namespace

DisplayMode::DisplayMode()
    : pixelFormat(DisplayPixelFormat(0)), width(0), height(0), framebufferWidth(0), framebufferHeight(0),
      refreshRate(-1), depthBits(-1), stencilBits(-1), samples(1), fullscreen(false) {}

DisplayMode::DisplayMode(int32_t width_, int32_t height_, DisplayPixelFormat pixelFormat_, bool fullscreen_,
                         int32_t refreshRate_, int32_t depthBits_, int32_t stencilBits_)
    : pixelFormat(pixelFormat_), width(width_), height(height_), framebufferWidth(width_),
      framebufferHeight(height_), refreshRate(refreshRate_), depthBits(depthBits_), stencilBits(stencilBits_),
      samples(1), fullscreen(fullscreen_) {}

// The framebuffer takes the given size too: a copy of a mode 800 wide with a 1600 wide framebuffer
// has pixel scale 1, not 2.
DisplayMode::DisplayMode(int32_t width_, int32_t height_, const DisplayMode& other) : DisplayMode(other) {
    width = framebufferWidth = width_;
    height = framebufferHeight = height_;
}

DisplayMode::DisplayMode(int32_t width_, int32_t height_, bool fullscreen_, int32_t refreshRate_,
                         const DisplayMode& other)
    : DisplayMode(width_, height_, other) {
    fullscreen = fullscreen_;
    refreshRate = refreshRate_;
}

bool DisplayMode::operator<(const DisplayMode& other) const {
    if (width != other.width) {
        return width < other.width;
    }
    if (height != other.height) {
        return height < other.height;
    }
    if (pixelFormat != other.pixelFormat) {
        return pixelFormat < other.pixelFormat;
    }
    // Modes that differ just in framebuffer size, depth, stencil, samples or fullscreen are
    // equivalent here: neither is less than the other.
    return refreshRate < other.refreshRate;
}

bool DisplayMode::equalsExceptForResolution(const DisplayMode& other) const {
    return pixelFormat == other.pixelFormat && refreshRate == other.refreshRate;
}

bool DisplayMode::isValid() const {
    // The format range runs from RGBA32 (33) to RGBA64 (67), so the empty mode's 0 fails, as does
    // a rate of 0.
    return width > 0 && height > 0 && uint8_t(pixelFormat) >= 33 && uint8_t(pixelFormat) <= 67 &&
           (refreshRate > 0 || refreshRate == -1);
}

float DisplayMode::pixelScale() const {
    return width == 0 ? 0.0f : float(framebufferWidth) / float(width);
}

int DisplayMode::redBits() const {
    return channelBits(pixelFormat).red;
}

int DisplayMode::greenBits() const {
    return channelBits(pixelFormat).green;
}

int DisplayMode::blueBits() const {
    return channelBits(pixelFormat).blue;
}

int DisplayMode::alphaBits() const {
    return channelBits(pixelFormat).alpha;
}

void DisplayMode::setupGraphicsDesc(GraphicsDesc& desc) const {
    // Fixed: the colour format does not follow pixelFormat.
    desc.colorFormat = TexelFormat::RGBA32_sRGB;
    desc.depthFormat = texelFormat_fromDepthStencilBits(depthBits, stencilBits);
    desc.samples = samples;
}

TextWriter& operator<<(TextWriter& writer, const DisplayMode& mode) {
    writer.format("%i", mode.width);
    writer.write("x");
    writer.format("%i", mode.height);
    writer.write(", ");
    // The high four bits, left in place, are the number itself: 0x21 and 0x22 give 32, 0x43 gives
    // 64.
    writer.format("%i", int(uint8_t(mode.pixelFormat) & 0xF0));
    writer.write("bpp");
    if (mode.refreshRate >= 1) {
        writer.write(", ");
        writer.format("%i", mode.refreshRate);
        writer.write("Hz");
    }
    return writer;
}

DynString displayModeToString(const DisplayMode& mode) {
    StringSink sink;
    TextWriter writer(sink);
    writer << mode;
    return DynString(sink.string());
}

// The temporary string lives until the base constructor returns, so its data pointer holds while
// the message is formatted.
DisplayModeException::DisplayModeException(const char* text, const DisplayMode& mode)
    : Exception("%s: %s", text, displayModeToString(mode).data) {}

DisplayModeException::DisplayModeException(const DisplayMode& mode, const char* format, ...) {
    char text[k_messageSize];
    va_list args;
    va_start(args, format);
    ylStr_formatTruncateVarArgs(text, k_messageSize, format, args);
    va_end(args);
    // The caller's text comes first, so a long one pushes out the end of the mode's text.
    ylStr_formatTruncate(message, k_messageSize, "%s: %s", text, displayModeToString(mode).data);
}

} // namespace yorla
