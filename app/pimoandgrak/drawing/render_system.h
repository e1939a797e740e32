// The game's picture: each frame the running world's drawable entities are
// recorded, by layer depth, into an immediate-mode renderer; render replays
// them into an off-screen scene target and brings that to the back buffer
// through the level's bloom and post effect or a plain gamma blit. Main
// thread only.
#pragma once

#include <cstdint>
#include <string>

#include "pimoandgrak/drawing/entity_drawing.h"
#include "pimoandgrak/drawing/particle_draw.h"
#include "pimoandgrak/drawing/post_effect.h"
#include "world/system.h"
#include "world/world.h"
#include "yl_assets/resource_cache.h"
#include "yl_core/dynarray.h"
#include "yl_core/yl_math_types.h"
#include "yl_graphics/display.h"
#include "yl_graphics/display_mode.h"
#include "yl_graphics/pipeline_desc.h"
#include "yl_graphics/rendertarget.h"
#include "yl_render/imgfx.h"
#include "yl_render/postprocess.h"

namespace pimoandgrak {

class CameraSystem;
class ParticleSystem;
class RenderSystem;
class VideoSystem;

// One per entity slot; the part from the colour on is the 48-byte fragment
// block of an outlined entity.
struct DrawCall {
    yorla::IMPipelineHandle pipeline; // 0: never drawn
    yorla::Color4 color;
    yorla::Color4 outlineColor;
    float textureSize[2];
    float outlineWidth;
    float textFlag;
};
static_assert(sizeof(DrawCall) - offsetof(DrawCall, color) == 48, "uploaded as one 48-byte block");

// Resizes the render system's targets when the display reports a new size.
class RenderDisplayListener : public yorla::DisplayListener {
public:
    explicit RenderDisplayListener(RenderSystem* system) : system(system) {}
    // Event 2 (resized) resizes; the others are ignored.
    void handleDisplayEvent(const yorla::DisplayEvent& event) override;

    RenderSystem* system;
};

class RenderSystem : public yorla::entity::DefaultSystem {
public:
    static constexpr size_t k_instanceBufferBytes = k_particleInstanceCapacity * 48;

    // The camera is read through its program-wide values; the title starts
    // as the game's.
    RenderSystem(const yorla::ResourceCache* cache, const VideoSystem* video, const ParticleSystem* particles,
                 CameraSystem* camera, yorla::Display* display);
    ~RenderSystem() override;
    RenderSystem(const RenderSystem&) = delete;
    RenderSystem& operator=(const RenderSystem&) = delete;

    // The long-lived GPU objects, the display listener, and the first resize.
    void initialize(YlAllocator* allocator) override;
    void shutdown() override;
    // Tile centres, the post effect, a pipeline per drawable entity, the
    // particles pipeline (when its shader is loaded) and the fade pipeline.
    void awake3(yorla::entity::World& world) override;
    void die(yorla::entity::World& world) override;
    // Records the world into the renderer.
    void frame(const yorla::ComponentPool& pool, yorla::entity::World& world) override;
    void getDescription(yorla::SystemDescription& description) const override;
    // Does nothing.
    void debugUI(yorla::entity::World& world);

    // Replays the recording into the scene target and brings it to the back
    // buffer of that size; only clears the back buffer while no world is awake.
    void render(int32_t width, int32_t height);
    // The scene target to the size, the bloom targets and kernel from it.
    void onResolutionChange(int32_t width, int32_t height);
    // Through the display with the default window flags, then the stored title.
    void changeDisplayMode(const yorla::DisplayMode& mode);
    void setWindowTitle(const char* title);
    // Scene colour format, no depth, depth test and writes off.
    void preparePipeline(yorla::PipelineDesc& desc) const;
    // Releases every draw call's pipeline and empties the array.
    void destroyDrawCalls();

    yorla::GraphicsPlumbing* device;
    const yorla::ResourceCache* resourceCache;
    const ParticleSystem* particleSystem;
    const VideoSystem* videoSystem;
    yorla::DynArray<DrawCall> drawCalls;
    YlAllocator* drawCallAllocator = nullptr;
    yorla::DynArray<ParticleDrawCall> particleDraws;
    YlAllocator* particleDrawAllocator = nullptr;
    yorla::PipelineHandle particlesPipeline;
    yorla::IMPipelineHandle fadePipeline;
    yorla::BufferHandle instanceBuffer;
    yorla::BufferHandle quadBuffer;
    yorla::Matrix4x4 displayProjection;
    yorla::Display* display;
    yorla::BlitPostProcess blit;
    yorla::GaussianBlurPostProcess blur;
    FancyPostProcess postEffect;
    bool postEffectFlag = false;
    yorla::RenderTarget sceneTarget;
    yorla::RenderTarget bloomHorizontal;
    yorla::RenderTarget bloomVertical;
    std::string windowTitle = "Tumbleroot";
    yorla::DynArray<DrawListEntry> drawList;
    yorla::IMGfx imgfx;
    yorla::ShaderHandle spriteShader;
    RenderDisplayListener* listener = nullptr;
    size_t particleInstancesUsed = 0; // this frame's share of the instance buffer

    static yorla::Matrix4x4 s_projectionMatrix;
    static bool s_projectionMatrixUpdateEnabled;

private:
    void recordEntity(yorla::entity::World& world, yorla::Entity entity);
    void recordText(const yorla::entity::World& world, uint32_t slot, const Text& text);
    void recordParticles(const yorla::entity::World& world, uint32_t slot);
};

} // namespace pimoandgrak
