/*
 * Owns the GPU resources for drawing the world and turns each frame's recording into the picture
 * on the back buffer. initialize builds what lasts for the whole run, while awake3 builds the
 * pipelines that depend on a world's entities and die releases them. Between those two, frame
 * fills imgfx and render replays it into the scene target, then copies that to the back buffer
 * through the post effect or a plain blit. The scene target's format is shared by all the entity
 * pipelines, and its size drives the bloom targets and blur kernel.
 */
#include "pimoandgrak/drawing/render_system.h"

#include <cstring>

#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/drawing/entity_pipeline.h"
#include "pimoandgrak/program/settings_types.h"
#include "yl_core/yl_math.h"
#include "pimoandgrak/builtin_shader_sprite.h"
#include "yl_graphics/buffer_desc.h"
#include "yl_graphics/builtin_shader.h"
#include "yl_graphics/graphics_plumbing.h"
#include "yl_graphics/render_states.h"
#include "yl_graphics/shader_loader.h"
#include "yl_graphics/window_flags.h"
#include "yl_render/particle_pool.h"
#include "yl_render/particle_types.h"
#include "yl_shell/display_factory.h"

namespace pimoandgrak {

using yorla::entity::World;

yorla::Matrix4x4 RenderSystem::s_projectionMatrix = yorla::Matrix4x4_Identity;
bool RenderSystem::s_projectionMatrixUpdateEnabled = true;

namespace {

// Only alpha is set, leaving opaque black; depth is cleared to 1, the far end of the usual range.
yorla::RenderTargetCommand clearToBlack() {
    yorla::RenderTargetCommand command{};
    for (auto& entry : command.color) {
        entry.action = yorla::RenderTargetAction::Clear;
        entry.clearColor[3] = 1.0f;
    }
    command.depthAction = yorla::RenderTargetAction::Clear;
    command.clearDepth = 1.0f;
    command.stencilAction = yorla::RenderTargetAction::Clear;
    return command;
}

// For back buffer passes whose full-screen draw replaces every pixel, so loading or clearing the
// old contents would be wasted work.
yorla::RenderTargetCommand dontCare() {
    yorla::RenderTargetCommand command{};
    for (auto& entry : command.color) {
        entry.action = yorla::RenderTargetAction::DontCare;
    }
    command.depthAction = yorla::RenderTargetAction::DontCare;
    command.stencilAction = yorla::RenderTargetAction::DontCare;
    return command;
}

// The type check in the lookup is what makes the cast valid. Callers test for null before using
// the shader.
const yorla::ShaderResourceWrapper* shaderAsset(const yorla::ResourceCache& cache, yorla::AssetID id) {
    return static_cast<const yorla::ShaderResourceWrapper*>(
        cache.lookupDataTypeChecked(id, yorla::k_shaderAssetType));
}

// Texture times vertex colour under the 128-byte block of the two matrices.
yorla::ShaderDesc spriteShaderDesc(yorla::GraphicsPlumbingType type) {
    yorla::ShaderDesc desc{};
    desc.position("vertex_position").uv("vertex_texcoord0", 0).color("vertex_color", 0);
    desc.stages[int(yorla::ShaderStageIndex::Vertex)].entryPoint = "vertexMain";
    // Eight Float4 values of 16 bytes make the 128 bytes, 64 for each matrix.
    yorla::UniformBlock block =
        yorla::UniformBlock::fromUniform("_VertexParams", yorla::UniformType::Float4, 8);
    block.bindingSlot = 0;
    desc.vertexUniformBlock(block);
    desc.stages[int(yorla::ShaderStageIndex::Fragment)].entryPoint = "fragmentMain";
    desc.fragmentSampler("tex", yorla::TextureType::Texture2D);
    yorla::builtinShader_setCode(desc, type,
                                 yorla::builtinShader_code(yorla::k_shader_applea9_sprite_vs_bytecode,
                                                           yorla::k_shader_applea9_sprite_vs_source_code,
                                                           yorla::k_shader_applea9_sprite_fs_bytecode,
                                                           yorla::k_shader_applea9_sprite_fs_source_code));
    return desc;
}

// If this asset is not in the cache, particlesPipeline stays null and recordParticles skips every
// emitter.
constexpr uint64_t k_particleShader = 0x8e03cb81eccde960ull;

} // namespace

void RenderDisplayListener::handleDisplayEvent(const yorla::DisplayEvent& event) {
    if (event.type == yorla::DisplayEvent_Resized) {
        system->onResolutionChange(event.width, event.height);
    }
}

// Creates no GPU resources, only keeps pointers; the display must already exist because its device
// is read here.
RenderSystem::RenderSystem(const yorla::ResourceCache* cache, const VideoSystem* video,
                           const ParticleSystem* particles, CameraSystem*, yorla::Display* display_)
    : device(display_->device), resourceCache(cache), particleSystem(particles), videoSystem(video),
      displayProjection(yorla::Matrix4x4_Identity), display(display_) {
    // The cast assigns only the kernel part of blur and leaves its other members alone.
    // onResolutionChange does the same.
    static_cast<yorla::GaussKernel&>(blur) = k_initialBloomKernel;
}

RenderSystem::~RenderSystem() = default;

void RenderSystem::getDescription(yorla::SystemDescription& description) const {
    description.name = "RenderSystem";
}

void RenderSystem::debugUI(World&) {}

void RenderSystem::initialize(YlAllocator* allocator) {
    drawCallAllocator = allocator;
    particleDrawAllocator = allocator;
    drawCalls = yorla::DynArray<DrawCall>(allocator);
    particleDraws = yorla::DynArray<ParticleDrawCall>(allocator);
    drawList = yorla::DynArray<DrawListEntry>(allocator);
    // The targets start at the display's current size; render corrects them later if the size it
    // is given differs.
    const int32_t width = display->width(), height = display->height();
    sceneTarget = yorla::RenderTarget::from(
        *device, yorla::RenderTargetDesc::fromColor(width, height, yorla::TexelFormat::RGBA32_sRGB, 1));
    yorla::IMGfxDesc desc;
    desc.maxVertices = 65536;
    desc.maxCommands = 16384;
    desc.maxPipelines = 64;
    desc.numSamples = 1;
    // Taken from the scene target because a pipeline's colour format must match that of the pass
    // it draws in.
    desc.colorFormat = sceneTarget.colorAttachments[0].format;
    desc.depthFormat = yorla::TexelFormat::None;
    imgfx.init(desc, device);
    blit.create(device);
    // Built for the scene's format but used to draw into the bloom targets, which take
    // g_tempBufferColorFormat. Both are RGBA32_sRGB here and have to be changed together.
    blur.create(device,
                {yorla::BlendState::from(desc.colorFormat, 1, yorla::TexelFormat::None), 1, {}, nullptr});
    // Only the Metal back end takes it; elsewhere the device's defaults apply.
    const yorla::GraphicsPlumbingType type = device->getCaps()->plumbingType;
    if (type == yorla::GraphicsPlumbingType::Metal) {
        spriteShader = device->implCreateShader(spriteShaderDesc(type));
    }
    bloom_createTargets(*device, bloom_layout(width, height, g_rendererSettings), bloomHorizontal,
                        bloomVertical);
    // One streamed buffer shared by the particle instances of all emitters in a frame, hence no
    // initial data.
    yorla::BufferDesc instances(yorla::DisplayBufferType::Vertex, yorla::DisplayBufferUsage::Stream,
                                uint32_t(k_instanceBufferBytes), nullptr, sizeof(yorla::ParticleInstance));
    device->implCreateBuffers(&instances, 1, &instanceBuffer);
    // Ordered for the triangle strip of the particle pipeline: top left, bottom left, top right,
    // bottom right. Another order would fold the quad. It is one unit wide and centred on the
    // origin.
    static const yorla::ParticleVertex k_quad[4] = {{-0.5f, 0.5f, 0.0f, 0.0f, 1.0f},
                                                    {-0.5f, -0.5f, 0.0f, 0.0f, 0.0f},
                                                    {0.5f, 0.5f, 0.0f, 1.0f, 1.0f},
                                                    {0.5f, -0.5f, 0.0f, 1.0f, 0.0f}};
    yorla::BufferDesc quad(yorla::DisplayBufferType::Vertex, yorla::DisplayBufferUsage::Immutable,
                           sizeof(k_quad), k_quad, sizeof(yorla::ParticleVertex));
    device->implCreateBuffers(&quad, 1, &quadBuffer);
    // Registered only once the targets exist, because a resize event goes straight to
    // onResolutionChange, which resizes them.
    listener = new RenderDisplayListener(this);
    display->addDisplayListener(listener);
    // Replaces the initial blur kernel with the one for the real size.
    onResolutionChange(width, height);
}

void RenderSystem::shutdown() {
    // The listener goes first, so that no resize event can reach targets that are being destroyed.
    if (listener) {
        display->removeDisplayListener(listener); // under the display's lock
        delete listener;
        listener = nullptr;
    }
    blit.destroy();
    blur.destroy();
    if (!spriteShader.isNull()) {
        device->implDestroyShader(spriteShader);
        spriteShader = {};
    }
    const yorla::BufferHandle buffers[2] = {instanceBuffer, quadBuffer};
    device->implDestroyBuffers(buffers, 2);
    instanceBuffer = quadBuffer = {};
    sceneTarget.destroy(*device);
    bloomHorizontal.destroy(*device);
    bloomVertical.destroy(*device);
    // Has to come before imgfx.shutdown, since the entity pipelines are destroyed through imgfx.
    destroyDrawCalls();
    drawCalls.dispose();
    particleDraws.dispose();
    drawList.dispose();
    imgfx.shutdown();
}

void RenderSystem::onResolutionChange(int32_t width, int32_t height) {
    sceneTarget.resize(*device, width, height);
    // Computed from the size the scene target has after its resize, so the bloom targets and the
    // kernel always follow the scene.
    const BloomLayout layout = bloom_layout(sceneTarget.width, sceneTarget.height, g_rendererSettings);
    bloomHorizontal.resize(*device, layout.horizontal.x, layout.horizontal.y);
    bloomVertical.resize(*device, layout.vertical.x, layout.vertical.y);
    static_cast<yorla::GaussKernel&>(blur) = layout.kernel;
}

void RenderSystem::changeDisplayMode(const yorla::DisplayMode& mode) {
    yorla::display_changeDisplayMode(*display, mode, yorla::WindowFlags{}, *resourceCache);
    if (display->window) {
        display->window->setTitle(windowTitle.c_str());
    }
}

void RenderSystem::setWindowTitle(const char* title) {
    // Stored even without a window, so changeDisplayMode can apply it later. It is also the base
    // from which frame builds the developer title.
    windowTitle = title;
    if (display->window) {
        display->window->setTitle(title);
    }
}

void RenderSystem::preparePipeline(yorla::PipelineDesc& desc) const {
    entityPipeline_prepare(desc, sceneTarget.colorAttachments[0].format);
}

// Leaves the array empty as well. With a count of 0, recordEntity draws nothing and render only
// clears the back buffer.
void RenderSystem::destroyDrawCalls() {
    for (DrawCall& call : drawCalls) {
        if (!call.pipeline.isNull()) {
            imgfx.destroyPipeline(call.pipeline);
        }
    }
    drawCalls.clear();
}

// Needs initialize to have run, for the scene format and the sprite shader. The particle and fade
// pipelines are overwritten without a check, so die must run between two calls.
void RenderSystem::awake3(World& world) {
    destroyDrawCalls();
    const DrawCall none{};
    // One entry per slot, indexed by entity slot; entries that get no pipeline below stay null and
    // are skipped when recording.
    drawCalls.resize(uint32_t(world.slotCount()), none);
    uint32_t emitters = 0;
    for (uint32_t slot = 0; slot < world.slotCount(); ++slot) {
        emitters += hasComponent<ParticleEmitter>(world, slot) ? 1 : 0;
    }
    // Room for one record per emitter. recordParticles stops at this capacity, because growth
    // would move records that callbacks already point to.
    particleDraws.reserve(emitters);
    drawList.reserve(uint32_t(world.capacity()));
    const yorla::TexelFormat format = sceneTarget.colorAttachments[0].format;
    for (uint32_t slot = 0; slot < world.slotCount(); ++slot) {
        Transform* transform = hasComponent<Transform>(world, slot);
        const BoardPosition* board = hasComponent<BoardPosition>(world, slot);
        if (transform && board) {
            // Puts the entity at the centre of its cell on a 32 by 18 board spanning 0 to 1: the
            // factors are 1/32 and 1/18, the offsets half a cell. Column 0 gives 0.015625, column
            // 31 gives 0.984375, and row 17 gives about 0.972.
            transform->position.x = float(board->x) * 0.03125f + 0.015625f;
            transform->position.y = float(board->y) * 0.055555556f + 0.027777778f;
        }
        if (const PostEffect* post = hasComponent<PostEffect>(world, slot)) {
            const yorla::ShaderResourceWrapper* shader = shaderAsset(*resourceCache, post->shader.get());
            // The first PostEffect in slot order whose shader is found wins; later ones are
            // ignored while its pipeline exists.
            if (shader && postEffect.pipeline.isNull()) {
                postEffect.create(device, shader->shader);
            }
        }
        if (hasComponent<Sprite>(world, slot) || hasComponent<Text>(world, slot) ||
            hasComponent<ParticleEmitter>(world, slot)) {
            const yorla::PipelineDesc desc =
                entityPipeline_desc(world, slot, *resourceCache, format, spriteShader);
            drawCalls[slot].pipeline = imgfx.createPipeline(desc);
        }
    }
    // Created on the device and not through imgfx, as particles are drawn from a callback with
    // their own buffers; die must therefore destroy it on the device too.
    if (const yorla::ShaderResourceWrapper* shader =
            shaderAsset(*resourceCache, yorla::AssetID(k_particleShader))) {
        yorla::PipelineDesc desc;
        entityPipeline_prepare(desc, format);
        entityPipeline_premultiplied(desc);
        desc.shader(shader->shader);
        desc.primitive(yorla::PrimitiveType::TriangleStrip);
        // Derived from the shader's own attribute list, so the vertex layout matches the inputs
        // the shader declares.
        desc.vertexLayout = yorla::particlePool_vertexBufferLayout(
            yorla::Span<const yorla::ShaderAttributeDesc>(shader->attributes, shader->numAttributes));
        desc.label = "Particles";
        particlesPipeline = device->implCreatePipeline(desc);
    }
    yorla::PipelineDesc fade;
    entityPipeline_prepare(fade, format);
    entityPipeline_premultiplied(fade);
    // Uses the sprite shader, although frame turns texturing off before it records the fade.
    fade.shader(spriteShader);
    fadePipeline = imgfx.createPipeline(fade);
}

// Releases only what awake3 made; the targets, buffers and shaders of initialize stay for the next
// world. The particle and fade handles are reset so they are not destroyed twice.
void RenderSystem::die(World&) {
    destroyDrawCalls();
    if (!postEffect.pipeline.isNull()) {
        postEffect.destroy();
    }
    if (!particlesPipeline.isNull()) {
        device->implDestroyPipeline(particlesPipeline);
        particlesPipeline = {};
    }
    if (!fadePipeline.isNull()) {
        imgfx.destroyPipeline(fadePipeline);
        fadePipeline = {};
    }
}

void RenderSystem::render(int32_t width, int32_t height) {
    // True before the first awake3 and after die. The back buffer is still cleared, so the window
    // shows black and not old contents.
    if (drawCalls.empty()) {
        device->beginPass(yorla::k_backBufferHandle, clearToBlack(), width, height);
        device->setDebugMarker("Clear back buffer");
        device->setDebugMarker(nullptr);
        device->endPass();
        return;
    }
    // Catches a size that no resize event has delivered yet, before the scene pass is opened on
    // the target.
    if (sceneTarget.width != width || sceneTarget.height != height) {
        onResolutionChange(width, height);
    }
    device->beginPass(sceneTarget.renderBuffer, clearToBlack(), sceneTarget.width, sceneTarget.height);
    device->setDebugMarker("Game");
    // Also runs the particle callbacks, which therefore draw inside this pass. The rewind then
    // empties the recording for the next frame; without it, frames would add up.
    imgfx.draw();
    imgfx.rewind();
    device->setDebugMarker(nullptr);
    device->endPass();
    const yorla::TextureHandle scene = sceneTarget.colorAttachments[0].texture;
    // Needs the setting, the flag from this frame's draw list and a pipeline made in awake3. If
    // one is missing, the scene is blitted unchanged.
    if (g_rendererSettings.postEffectEnabled && postEffectFlag && !postEffect.pipeline.isNull()) {
        // Done before the back buffer pass begins, because the blur opens two passes of its own
        // and passes do not nest.
        if (g_rendererSettings.bloomEnabled) {
            bloom_run(*device, blur, scene, sceneTarget.width, bloomHorizontal, bloomVertical);
        }
        device->beginPass(yorla::k_backBufferHandle, dontCare(), width, height);
        postEffect.postProcess(scene, bloomVertical.colorAttachments[0].texture);
    } else {
        device->beginPass(yorla::k_backBufferHandle, dontCare(), width, height);
        blit.postProcess(scene);
    }
    device->endPass();
}

} // namespace pimoandgrak
