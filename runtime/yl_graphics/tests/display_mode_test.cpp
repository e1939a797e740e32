/*
 * Checks DisplayMode as a value type: its text, validity, constructors, channel sizes, ordering
 * and transfer into a GraphicsDesc. Most cases come from one small helper that takes the pixel
 * format as a plain number. The text form is shared: the stream operator must produce the same
 * string as displayModeToString, and DisplayModeException appends it to its message. The last test
 * also covers how an overlong message is cut.
 */
#include <gtest/gtest.h>

#include <string>

#include "yl_core/byte_stream.h"
#include "yl_core/text_writer.h"
#include "yl_graphics/display_mode.h"
#include "yl_graphics/window_flags.h"
#include "yl_runtime/yl_str.h"

using namespace yorla;

namespace {

using Format = DisplayPixelFormat;

// Takes the format as an int so that cases can pass values outside the valid range. Depth and
// stencil stay at -1, and the mode is not fullscreen.
DisplayMode mode(int32_t width, int32_t height, int format, int32_t refresh) {
    return DisplayMode(width, height, Format(format), false, refresh, -1, -1);
}

TEST(DisplayModeTest, TextForm) {
    struct Case {
        DisplayMode mode;
        const char* text;
    };
    // The bpp figure agrees with the channel sizes tested further down: format 34 has 10+10+10+2 =
    // 32. A refresh rate of -1 or 0 drops the Hz part.
    const Case cases[] = {
        {mode(1024, 768, 33, -1), "1024x768, 32bpp"},
        {mode(1024, 768, 33, 60), "1024x768, 32bpp, 60Hz"},
        {mode(1024, 768, 67, -1), "1024x768, 64bpp"},
        {mode(1242, 2688, 34, 120), "1242x2688, 32bpp, 120Hz"},
        {mode(1, 1, 33, 1), "1x1, 32bpp, 1Hz"},
        {mode(640, 480, 33, 0), "640x480, 32bpp"},
        {DisplayMode(), "0x0, 0bpp"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(displayModeToString(c.mode).data), c.text);
        StringSink sink;
        TextWriter writer(sink);
        // The brackets show that the operator adds just the mode's text and leaves the writer
        // usable afterwards.
        writer.write("[");
        writer << c.mode;
        writer.write("]");
        EXPECT_EQ(std::string(sink.string().data, sink.string().size), std::string("[") + c.text + "]");
    }
}

TEST(DisplayModeTest, Validity) {
    struct Case {
        DisplayMode mode;
        bool valid;
    };
    // Both sizes must be positive. Formats 33 and 67 pass while their outer neighbours 32 and 68
    // fail. A refresh rate of -1 is accepted as unspecified, but 0 is not, although both print
    // alike.
    const Case cases[] = {
        {mode(1024, 768, 33, -1), true},
        {mode(1024, 768, 33, 60), true},
        {mode(1024, 768, 33, 1), true},
        {mode(1024, 768, 33, 0), false},
        {mode(1024, 768, 33, -2), false},
        {mode(1024, 768, 67, -1), true},
        {mode(1024, 768, 68, -1), false},
        {mode(1024, 768, 32, -1), false},
        {mode(0, 768, 33, -1), false},
        {mode(1024, -1, 33, -1), false},
        {DisplayMode(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.mode.isValid(), c.valid) << displayModeToString(c.mode).data;
    }
}

TEST(DisplayModeTest, ConstructorsAndTheEmptyMode) {
    DisplayMode empty;
    EXPECT_EQ(int(empty.pixelFormat), 0);
    EXPECT_EQ(empty.width + empty.height + empty.framebufferWidth + empty.framebufferHeight, 0);
    EXPECT_EQ(empty.refreshRate, -1);
    EXPECT_EQ(empty.depthBits, -1);
    EXPECT_EQ(empty.stencilBits, -1);
    EXPECT_EQ(empty.samples, 1);
    EXPECT_FALSE(empty.fullscreen);
    // The width is 0 here, so a plain division would give NaN, which compares unequal to 0.
    EXPECT_EQ(empty.pixelScale(), 0.0f);

    DisplayMode full(800, 600, Format::RGB10A2, true, 60, 24, 8);
    EXPECT_EQ(full.framebufferWidth, 800);
    EXPECT_EQ(full.framebufferHeight, 600);
    EXPECT_EQ(full.samples, 1);
    EXPECT_TRUE(full.fullscreen);
    EXPECT_EQ(full.pixelScale(), 1.0f);

    // Samples and framebuffer width now differ from what the constructor sets, which shows what
    // the next two constructors copy and what they reset.
    DisplayMode base = full;
    base.samples = 4;
    base.framebufferWidth = 1600;
    // Only the size is replaced. The framebuffer follows the new size, 320x200, instead of keeping
    // the 1600 from base.
    DisplayMode resized(320, 200, base);
    EXPECT_EQ(resized.width, 320);
    EXPECT_EQ(resized.framebufferWidth, 320);
    EXPECT_EQ(resized.framebufferHeight, 200);
    EXPECT_EQ(resized.refreshRate, 60);
    EXPECT_TRUE(resized.fullscreen);
    EXPECT_EQ(resized.samples, 4);

    // This form also replaces fullscreen and refresh rate; format, depth, stencil and samples
    // still come from base.
    DisplayMode windowed(640, 480, false, 30, base);
    EXPECT_EQ(windowed.pixelFormat, Format::RGB10A2);
    EXPECT_EQ(windowed.depthBits, 24);
    EXPECT_EQ(windowed.stencilBits, 8);
    EXPECT_EQ(windowed.samples, 4);
    EXPECT_EQ(windowed.framebufferWidth, 640);
    EXPECT_EQ(windowed.refreshRate, 30);
    EXPECT_FALSE(windowed.fullscreen);

    // 1920 / 640 = 3. The framebuffer height is still 480, so the scale is taken from the width.
    windowed.framebufferWidth = 1920; // a 3x drawable
    EXPECT_EQ(windowed.pixelScale(), 3.0f);
}

TEST(DisplayModeTest, ChannelBits) {
    struct Case {
        int format;
        int red, alpha;
    };
    // Formats 35 and 66 lie between 33 and 67 but report no bits, so being inside that range is
    // not enough.
    const Case cases[] = {{33, 8, 8}, {34, 10, 2}, {67, 16, 16}, {0, 0, 0}, {35, 0, 0}, {66, 0, 0}};
    for (const Case& c : cases) {
        DisplayMode m = mode(1, 1, c.format, -1);
        EXPECT_EQ(m.redBits(), c.red) << c.format;
        EXPECT_EQ(m.greenBits(), c.red) << c.format;
        EXPECT_EQ(m.blueBits(), c.red) << c.format;
        EXPECT_EQ(m.alphaBits(), c.alpha) << c.format;
    }
}

TEST(DisplayModeTest, OrderAndEquality) {
    // Width decides first, then height, format and refresh rate. In the first three cases the
    // later fields point the other way, so comparing them too early would fail.
    EXPECT_TRUE(mode(640, 480, 67, 120) < mode(800, 100, 33, 30));
    EXPECT_TRUE(mode(800, 100, 67, 120) < mode(800, 600, 33, 30));
    EXPECT_TRUE(mode(800, 600, 33, 120) < mode(800, 600, 34, 30));
    EXPECT_TRUE(mode(800, 600, 33, 30) < mode(800, 600, 33, 60));
    // Equal modes must not be less than each other, as sorting requires.
    EXPECT_FALSE(mode(800, 600, 33, 60) < mode(800, 600, 33, 60));
    EXPECT_FALSE(mode(800, 600, 33, 60) < mode(640, 600, 67, 120));

    EXPECT_TRUE(mode(800, 600, 33, 60).equalsExceptForResolution(mode(1, 2, 33, 60)));
    EXPECT_FALSE(mode(800, 600, 33, 60).equalsExceptForResolution(mode(800, 600, 34, 60)));
    // A refresh rate of -1 is compared like any other value; it does not match 60 as a wildcard.
    EXPECT_FALSE(mode(800, 600, 33, 60).equalsExceptForResolution(mode(800, 600, 33, -1)));
}

TEST(DisplayModeTest, GraphicsDescTakesFormatsAndSamples) {
    struct Case {
        int depth, stencil;
        TexelFormat expected;
    };
    // Unspecified depth and stencil (-1/-1) give the same format as 24/8. Zero depth means None,
    // while a depth without a matching format, such as 12, gives Undefined.
    const Case cases[] = {
        {24, 8, TexelFormat::Depth24Stencil8}, {-1, -1, TexelFormat::Depth24Stencil8},
        {16, 0, TexelFormat::Depth16},         {32, 0, TexelFormat::Depth32},
        {0, 0, TexelFormat::None},             {12, 0, TexelFormat::Undefined},
    };
    for (const Case& c : cases) {
        DisplayMode m(640, 480, Format::RGBA32, false, 60, c.depth, c.stencil);
        m.samples = 4;
        GraphicsDesc desc{};
        // Only its address is used, as a recognisable device pointer, so it needs no value.
        int marker;
        desc.device = &marker;
        m.setupGraphicsDesc(desc);
        EXPECT_EQ(desc.colorFormat, TexelFormat::RGBA32_sRGB);
        EXPECT_EQ(desc.depthFormat, c.expected) << c.depth << "/" << c.stencil;
        EXPECT_EQ(desc.samples, 4);
        EXPECT_EQ(desc.device, &marker); // the rest is left alone
    }
}

TEST(DisplayModeExceptionTest, MessageNamesTheMode) {
    DisplayMode m = mode(1024, 768, 33, 60);
    DisplayModeException plain("Unsupported mode", m);
    EXPECT_STREQ(plain.message, "Unsupported mode: 1024x768, 32bpp, 60Hz");
    EXPECT_GT(plain.frameCount, 0u);

    // The printf-style constructor takes the mode first and leaves frameCount at 0, unlike the
    // plain one above.
    DisplayModeException formatted(m, "Mode %d of %s", 3, "the list");
    EXPECT_STREQ(formatted.message, "Mode 3 of the list: 1024x768, 32bpp, 60Hz");
    EXPECT_EQ(formatted.frameCount, 0u);

    // A long text is cut to what fits, never inside a character.
    std::string longText(150, 'a');
    // Adds 60 two-byte characters, 270 bytes in all. They start at even offsets from 150 on, so a
    // cut at an odd length would split one.
    for (int i = 0; i < 60; ++i) {
        longText += "\xC3\xA9";
    }
    DisplayModeException cut(m, "%s", longText.c_str());
    std::string message = cut.message;
    EXPECT_LT(message.size(), size_t(Exception::k_messageSize));
    // Guards against dropping the whole two-byte tail: more than 200 bytes must survive.
    EXPECT_GT(message.size(), size_t(200));
    EXPECT_TRUE(message.starts_with(std::string(150, 'a') + "\xC3\xA9"));
    // A lead byte left without its continuation byte would fail here.
    EXPECT_TRUE(ylUTF8_isValidString(message.data(), message.data() + message.size()));
}

} // namespace
