// Particle emitters' draws on the recording device: the frame's instance
// budget across emitters (what does not fit is left out, nothing is written
// past the buffer), the baked instances, the model from the emitter's place,
// and the callback's calls.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "pimoandgrak/drawing/particle_draw.h"
#include "render_support/recording_device.h"
#include "yl_core/yl_math.h"
#include "yl_render/particle_types.h"

namespace pimoandgrak {
namespace {

using Calls = std::vector<std::string>;
using rendertest::RecordingDevice;

constexpr yorla::PipelineHandle k_pipeline{0x30007};
constexpr yorla::BufferHandle k_quad{0x10001};
constexpr yorla::BufferHandle k_instances{0x10002};
constexpr yorla::TextureHandle k_texture{0x6000A};

// A pool of n live particles at x = 0, 1, 2, ...
struct LivePool {
    explicit LivePool(size_t n) {
        pool.create(n, nullptr, false);
        pool.count = n;
        for (size_t i = 0; i < n; ++i) {
            pool.posX[i] = float(i);
            pool.size[i] = 2;
            pool.colorA[i] = 1;
        }
    }
    ~LivePool() { pool.destroy(); }
    LivePool(const LivePool&) = delete;
    LivePool& operator=(const LivePool&) = delete;
    yorla::ParticlePool pool;
};

class ParticleDrawTest : public testing::Test {
protected:
    ParticleDrawTarget target() {
        return {&device, k_pipeline, k_quad, k_instances, yorla::Matrix4x4_Identity, 1280, 720};
    }
    RecordingDevice device;
};

TEST_F(ParticleDrawTest, AFrameHoldsAtMost4096Instances) {
    // Ten emitters of 500 live particles: 5,000 would be 240,000 bytes.
    std::deque<LivePool> pools;
    for (int i = 0; i < 10; ++i) {
        pools.emplace_back(500);
    }
    size_t used = 0;
    std::vector<uint32_t> counts;
    for (LivePool& p : pools) {
        ParticleDrawCall call{};
        if (particleDraw_prepare(target(), p.pool, {0, 0}, k_texture, used, call)) {
            counts.push_back(call.instanceCount);
            EXPECT_EQ(call.instanceOffset, (counts.size() - 1) * 500 * 48);
        }
    }
    EXPECT_EQ(counts, (std::vector<uint32_t>{500, 500, 500, 500, 500, 500, 500, 500, 96}));
    EXPECT_EQ(used, 4096u);
    size_t bytes = 0;
    for (const auto& append : device.appends) {
        EXPECT_EQ(append.buffer, k_instances);
        bytes += append.bytes.size();
    }
    EXPECT_EQ(bytes, 196608u);

    // One emitter of 5,000 in a fresh frame.
    LivePool big(5000);
    used = 0;
    ParticleDrawCall call{};
    ASSERT_TRUE(particleDraw_prepare(target(), big.pool, {0, 0}, k_texture, used, call));
    EXPECT_EQ(call.instanceCount, 4096u);
    EXPECT_EQ(device.appends.back().bytes.size(), 196608u);
}

TEST_F(ParticleDrawTest, EmptyPoolDrawsNothing) {
    LivePool empty(4);
    empty.pool.count = 0;
    size_t used = 0;
    ParticleDrawCall call{};
    EXPECT_FALSE(particleDraw_prepare(target(), empty.pool, {0, 0}, k_texture, used, call));
    EXPECT_TRUE(device.appends.empty());
}

TEST_F(ParticleDrawTest, RecordAndCallback) {
    LivePool p(6);
    size_t used = 10;
    ParticleDrawCall call{};
    ASSERT_TRUE(particleDraw_prepare(target(), p.pool, {100, 200}, k_texture, used, call));
    EXPECT_EQ(used, 16u);
    EXPECT_EQ(call.instanceCount, 6u);
    EXPECT_EQ(call.vertexCount, 4u);
    // 1280 x 720 pixels for 2560 x 1440 units: half, after moving to (100, 200).
    EXPECT_EQ(call.model.m[0], 0.5f);
    EXPECT_EQ(call.model.m[5], 0.5f);
    EXPECT_EQ(call.model.m[10], 1.0f);
    EXPECT_EQ(call.model.m[12], 50.0f);
    EXPECT_EQ(call.model.m[13], 100.0f);
    EXPECT_EQ(std::memcmp(&call.textureMatrix, &yorla::Matrix4x4_Identity, 64), 0);
    // Six instances appended of the eight baked, positions in slot order.
    const std::vector<uint8_t>& bytes = device.appends.back().bytes;
    ASSERT_EQ(bytes.size(), 6 * sizeof(yorla::ParticleInstance));
    for (size_t i = 0; i < 6; ++i) {
        yorla::ParticleInstance instance;
        std::memcpy(&instance, bytes.data() + i * sizeof(instance), sizeof(instance));
        EXPECT_EQ(instance.x, float(i));
        EXPECT_EQ(instance.scaleRotation[0], 2.0f);
    }

    device.clearRecords();
    particleDraw_execute(device, &call);
    EXPECT_EQ(device.calls,
              (Calls{"setDebugMarker Particles", "applyPipelineState 0x30007", "implApplyUniforms 0 1 64",
                     "bindResources v0=0x10001@0 v1=0x10002@0 fs0=0x6000a", "implApplyUniforms 0 0 128",
                     "implApplyUniforms 1 0 16", "implDraw 0 4 6", "setDebugMarker (null)"}));
    const float white[4] = {1, 1, 1, 1};
    EXPECT_EQ(std::memcmp(device.uniforms.back().bytes.data(), white, 16), 0);
}

} // namespace
} // namespace pimoandgrak
