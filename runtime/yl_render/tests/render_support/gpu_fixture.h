// Test support for drawing on the GPU, headless: the Metal back end over the
// layer's EGL device (the fixture of the back end's own tests), off-screen
// targets of at most 64 x 64, passes, and read-back compared with a tolerance.
// Tests that use it are labelled "gpu".
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "metal_test_support.h"
#include "yl_graphics/render_buffer_desc.h"

namespace rendertest {

using metaltest::Rgba;

class GpuFixture : public metaltest::MetalTest {
protected:
    static constexpr int k_maxTargetSize = 64;

    struct Target {
        yorla::TextureHandle texture;
        yorla::RenderBufferHandle renderBuffer;
        int width;
        int height;
    };

    // Drops what the test made through the helpers, then the device.
    void TearDown() override {
        for (const Target& target : m_targets) {
            m_backEnd.implDestroyRenderBuffer(target.renderBuffer);
            m_backEnd.implDestroyTexture(target.texture);
        }
        m_targets.clear();
        MetalTest::TearDown();
    }

    // A colour target of one sample with its render buffer.
    Target renderTarget(int width, int height, yorla::TexelFormat format = yorla::TexelFormat::RGBA32) {
        EXPECT_LE(width, k_maxTargetSize);
        EXPECT_LE(height, k_maxTargetSize);
        Target target{};
        target.width = width;
        target.height = height;
        target.texture =
            m_backEnd.implCreateTexture(yorla::TextureDesc::fromRenderTarget(width, height, format, 1));
        yorla::RenderBufferDesc desc;
        desc.attachColor(target.texture);
        target.renderBuffer = m_backEnd.implCreateRenderBuffer(desc);
        EXPECT_EQ(state(yorla::GraphicsResourceType::RenderBuffer, target.renderBuffer.value),
                  yorla::GraphicsResourceState::Ready);
        m_targets.push_back(target);
        return target;
    }

    // A pass on the target, cleared to the colour (bytes as read back).
    void beginPass(const Target& target, Rgba clear) {
        yorla::RenderTargetCommand command{};
        for (auto& entry : command.color) {
            entry = {yorla::RenderTargetAction::Clear,
                     {clear[0] / 255.0f, clear[1] / 255.0f, clear[2] / 255.0f, clear[3] / 255.0f}};
        }
        command.depthAction = yorla::RenderTargetAction::DontCare;
        command.stencilAction = yorla::RenderTargetAction::DontCare;
        m_backEnd.beginPass(target.renderBuffer, command, target.width, target.height);
        m_backEnd.setViewport(yorla::Viewport{0, 0, target.width, target.height});
    }

    // Ends the pass and commits the frame; the read-back waits for it.
    void endFrame() {
        m_backEnd.endPass();
        m_backEnd.commitFrame();
    }

    // Row 0 is the target's top row.
    std::vector<Rgba> read(const Target& target) { return readRgba(textureObject(target.texture)); }

    static Rgba at(const std::vector<Rgba>& pixels, const Target& target, int x, int y) {
        return pixels[size_t(y) * size_t(target.width) + size_t(x)];
    }

    // Every channel within `tolerance`.
    static bool near(Rgba a, Rgba b, int tolerance = 2) {
        for (int i = 0; i < 4; ++i) {
            if (std::abs(int(a[i]) - int(b[i])) > tolerance) {
                return false;
            }
        }
        return true;
    }

    // The pixels that differ from what `expected(x, y)` gives, as "(x,y)=r,g,b,a"
    // (at most `limit` of them): empty when the picture matches.
    template <class Expected>
    static std::string mismatches(const std::vector<Rgba>& pixels, const Target& target, Expected expected,
                                  int tolerance = 2, int limit = 8) {
        std::string out;
        int shown = 0;
        for (int y = 0; y < target.height; ++y) {
            for (int x = 0; x < target.width; ++x) {
                Rgba got = at(pixels, target, x, y);
                if (!near(got, expected(x, y), tolerance) && shown++ < limit) {
                    out += "(" + std::to_string(x) + "," + std::to_string(y) + ")=" + std::to_string(got[0]) +
                           "," + std::to_string(got[1]) + "," + std::to_string(got[2]) + "," +
                           std::to_string(got[3]) + " ";
                }
            }
        }
        return out;
    }

private:
    std::vector<Target> m_targets;
};

} // namespace rendertest
