// A platform-style display over the back end: a headless device, a view in
// the formats the mode's graphics description asks for, and listeners.
#include "metal_test_support.h"

#include <vector>

#include "yl_graphics/display.h"
#include "yl_graphics/graphics_plumbing.h"

using namespace yorla;
using namespace metaltest;

namespace {

// Opens a display on a headless device, clears one frame to green through the back end, and checks
// the events, caps, pixels and log entries. Opening makes the view, and the graphics description
// then gives the back end the device and two callbacks that reach into that view. The view is
// static because the callbacks capture nothing, so only one display of this type can be open at a
// time. The device is borrowed and has to outlive the display.
class HeadlessMetalDisplay : public Display {
public:
    HeadlessMetalDisplay(MetalBackEnd& backEnd, mtl::Device* device)
        : Display(&backEnd, GraphicsPlumbingType::Metal), m_device(device) {}
    ~HeadlessMetalDisplay() override {
        // Closing comes before the view is dropped, since the callbacks still read it. A test may
        // have closed the display already, so a second close() has to do no harm.
        close();
        s_view = nullptr;
    }

    // The view stands for the window: RGBA32_sRGB colour, and depth with
    // stencil for the mode's bits.
    void implOpen(DisplayMode& mode, const WindowFlags&) override {
        s_view = mtl::View::make(m_device, mtl::PixelFormat::RGBA8Unorm_sRGB, mtl::PixelFormat::Depth32Float_Stencil8,
                                 mode.framebufferWidth, mode.framebufferHeight);
    }
    void queryModes(DynArray<DisplayMode>& modes) const override {
        modes.push_back(DisplayMode(16, 16, DisplayPixelFormat::RGBA32, false, 60, 24, 8));
    }
    void implGetGraphicsDesc(GraphicsDesc* desc) const override {
        // The base class and the mode fill in their parts first, so the device and callbacks set
        // below are the final values.
        Display::implGetGraphicsDesc(desc);
        mode().setupGraphicsDesc(*desc);
        desc->device = m_device;
        desc->currentRenderPassDescriptor = [] { return static_cast<void*>(s_view->currentRenderPassDescriptor()); };
        desc->currentDrawable = [] { return static_cast<void*>(s_view->currentDrawable()); };
    }

    inline static mtl::Ref<mtl::View> s_view;

private:
    mtl::Device* m_device;
};

class EventList : public DisplayListener {
public:
    void handleDisplayEvent(const DisplayEvent& event) override { events.push_back(event); }
    std::vector<DisplayEvent> events;
};

// The display initialises and shuts the back end itself.
class MetalDisplayTest : public MetalTest {
protected:
    // MetalTest::SetUp is not called, or the back end would be initialised twice.
    void SetUp() override {
        std::string error;
        m_device = mtl::createHeadlessDevice({}, &error);
        ASSERT_TRUE(m_device) << "no headless OpenGL 4.5 core context: " << error;
    }
    void TearDown() override { m_device = nullptr; }

    RecordingSlot m_log{0, YL_LOG_DEBUG}; // the display's info entries
};

TEST_F(MetalDisplayTest, OpensOverTheBackEndAndClearsItsDrawable) {
    MetalBackEnd& backEnd = m_backEnd;
    // Declared outside the block so that it outlives the display, which still closes in its
    // destructor when a failed assertion leaves early.
    EventList listener;
    {
        HeadlessMetalDisplay display(backEnd, m_device.get());
        display.addDisplayListener(&listener);
        GraphicsPlumbing* graphics = display.open(display.modes()[0], WindowFlags());
        ASSERT_EQ(graphics, &backEnd);
        ASSERT_EQ(listener.events.size(), 2u);
        // Opening sends type 0, then type 2, so type / 2 gives the indices 0 and 1.
        for (uint32_t type : {0u, 2u}) {
            const DisplayEvent& event = listener.events[type / 2];
            EXPECT_EQ(event.type, type);
            EXPECT_EQ(event.width, 16);
            EXPECT_EQ(event.height, 16);
            EXPECT_EQ(event.pixelScale, 1.0f);
        }
        EXPECT_EQ(display.caps().plumbingType, GraphicsPlumbingType::Metal);
        EXPECT_EQ(display.caps().backBufferColorFormat, TexelFormat::RGBA32_sRGB);
        EXPECT_EQ(display.caps().backBufferDepthFormat, TexelFormat::Depth24Stencil8);

        Graphics_clearBackBuffer(*graphics, 16, 16, Color4{0, 1, 0, 1});
        ASSERT_TRUE(backEnd.drawable);
        // The reference is taken before the commit and keeps the texture readable afterwards. sRGB
        // encoding leaves 0 and 1 at 0 and 255, so the comparison can be exact.
        mtl::Ref<mtl::Texture> texture = backEnd.drawable->texture();
        graphics->commitFrame();
        for (const Rgba& pixel : readRgba(texture.get())) {
            ASSERT_EQ(pixel, (Rgba{0, 255, 0, 255}));
        }
        display.close();
        EXPECT_EQ(listener.events.back().type, 1u);
        EXPECT_EQ(m_log.recorder.messages(),
                  (std::vector<std::string>{"Requested video mode: 16x16, 32bpp, 60Hz", "Closing window"}));
        display.removeDisplayListener(&listener);
    }
}

} // namespace
