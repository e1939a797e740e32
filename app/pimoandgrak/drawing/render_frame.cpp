// The render system's per-frame recording of the running world.
#include <algorithm>
#include <string>

#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/drawing/camera_system.h"
#include "pimoandgrak/drawing/particle_system.h"
#include "pimoandgrak/drawing/render_system.h"
#include "pimoandgrak/drawing/sprite_texture.h"
#include "pimoandgrak/gui/fade_system.h"
#include "pimoandgrak/program/settings_types.h"
#include "pimoandgrak/sound/video_system.h"
#include "yl_core/dyn_string.h"
#include "yl_core/yl_math.h"
#include "yl_graphics/color.h"
#include "yl_graphics/font.h"
#include "yl_graphics/texture.h"
#include "yl_render/imgfx_text.h"
#include "yl_render/textmesh.h"

namespace pimoandgrak {

using yorla::entity::World;

// Records into imgfx without drawing; RenderSystem::render replays the recording later. The
// projection is set once, then each entity in draw list order supplies its own model-view matrix,
// so list order decides what covers what.
void RenderSystem::frame(const yorla::ComponentPool&, World& world) {
    // Callbacks recorded last frame point into this array, so that recording must have been
    // replayed before the array is cleared.
    particleDraws.clear();
    particleInstancesUsed = 0;
    // The returned flag is kept for render, which uses it to choose between the post effect and a
    // plain blit.
    postEffectFlag = entityDrawing_buildDrawList(world, drawList);
    // While the switch is off, s_projectionMatrix keeps its last value, so a matrix set from
    // elsewhere survives the frame.
    if (s_projectionMatrixUpdateEnabled) {
        s_projectionMatrix = entityDrawing_boardProjection();
    }
    displayProjection = entityDrawing_displayProjection();
    imgfx.matrixModeProjection();
    imgfx.matrix(s_projectionMatrix);
    imgfx.matrixModeModelView();
    for (const DrawListEntry& entry : drawList) {
        recordEntity(world, entry.entity);
    }
    // Recorded after all entities so the fade covers them; at zero alpha it would change nothing
    // and is skipped.
    if (FadeSystem::s_fadeColor.a != 0.0f) {
        imgfx.loadPipeline(fadePipeline);
        imgfx.textureEnable(false);
        imgfx_fullscreen(imgfx, FadeSystem::s_fadeColor);
        imgfx.matrixModeModelView();
    }
    if (entityDrawing_showsDeveloperTitle(g_developmentSettings) && display->window) {
        // From the stored title every frame: the window's own title would grow.
        display->window->setTitle(entityDrawing_developerTitle(windowTitle, world.deltaTime).c_str());
    }
}

void RenderSystem::recordEntity(World& world, yorla::Entity entity) {
    const uint32_t slot = entity.index();
    // Draw calls are prepared at world start: an entity made later, or a
    // world this system never started, has none and is not drawn.
    if (slot >= drawCalls.count()) {
        return;
    }
    DrawCall& call = drawCalls[slot];
    // awake3 gives a pipeline only to slots with a Sprite, Text or ParticleEmitter, so a Video
    // entity also needs one of these to be drawn.
    if (call.pipeline.isNull()) {
        return;
    }
    Sprite* sprite = hasComponent<Sprite>(world, slot);
    Text* text = hasComponent<Text>(world, slot);
    const Layer* layer = hasComponent<Layer>(world, slot);
    if (const Animation* animation = hasComponent<Animation>(world, slot);
        animation && sprite && animation->spriteAnimation.get().value != 0) {
        entityDrawing_updateAnimationTexture(*animation, *sprite, *resourceCache);
    }
    // When both exist the sprite's flag decides and the text's is ignored. The layer can hide an
    // entity further but cannot show one that hides itself.
    bool hidden = sprite ? sprite->hide : (text && text->hide);
    if (!hidden && layer) {
        hidden = !layer->visible;
    }
    const yorla::Matrix4x4 view = CameraSystem::getViewMatrix(layer);
    EntityModel model = entityDrawing_model(world, slot);
    Outline* outline = activeComponent<Outline>(world, slot);
    if (outline && text) {
        entityDrawing_updateOutline(*outline, *text);
    }
    // Tested only now, so the animation and outline updates above also run for hidden entities.
    if (hidden) {
        return;
    }
    imgfx.loadPipeline(call.pipeline);
    const ScissorRect scissor = entityDrawing_scissor(activeComponent<HUD>(world, slot) != nullptr,
                                                      sceneTarget.width, sceneTarget.height);
    // Set for each drawn entity, so none inherits the rectangle of the one before it.
    imgfx.scissor(scissor.x, scissor.y, scissor.width, scissor.height, true);
    if (sprite) {
        // Refreshes the texture when the sprite has no image id or no texture handle yet, before
        // the handle is bound below.
        if (sprite->image.get().value == 0 || sprite->texture.isNull()) {
            sprite_updateTexture(sprite, *resourceCache, nullptr);
        }
        imgfx.texture(sprite->texture);
        imgfx.textureEnable(true);
    }
    const bool video = activeComponent<Video>(world, slot) != nullptr;
    if (video) {
        const yorla::TextureHandle frameTexture =
            videoSystem ? videoSystem->callback.frameTexture : yorla::TextureHandle{};
        imgfx.texture(frameTexture);
        imgfx.textureEnable(true);
        // The 16:9 picture whole in the window's middle: the window's width,
        // or in a window wider than 16:9 its height, with bars beside it.
        const float w = std::min(BoardSystem::DISPLAY_WIDTH, BoardSystem::DISPLAY_HEIGHT / 0.5625f);
        // Replaces the entity's own placement. The scales are half sizes, 0.28125 being half of
        // 0.5625. For a 21 by 9 display w is min(21, 16) = 16, so the halves are 8 and 4.5, the
        // centre is (10.5, 4.5) and each side bar is 2.5 wide.
        model.matrix = yorla::Matrix4x4_Identity;
        model.matrix.m[0] = w * 0.5f;
        model.matrix.m[5] = w * 0.28125f;
        model.matrix.m[12] = BoardSystem::DISPLAY_WIDTH * 0.5f;
        model.matrix.m[13] = BoardSystem::DISPLAY_HEIGHT * 0.5f;
        call.color = {1.0f, 1.0f, 1.0f, 1.0f};
    }
    // Unlike the update above, this does not ask for an active Outline: the uniforms are sent
    // whenever the component exists.
    if (const Outline* o = hasComponent<Outline>(world, slot)) {
        if (text) {
            const yorla::Color4 linear = text->color.toColor();
            // Alpha comes straight from the byte, 128 giving about 0.502, and not from the
            // converted colour.
            call.color = {linear.r, linear.g, linear.b, float(text->color.a) / 255.0f};
        } else if (!video) {
            call.color = {1.0f, 1.0f, 1.0f, 1.0f};
        }
        call.outlineColor = o->color;
        call.textureSize[0] = float(o->textureSize.x);
        call.textureSize[1] = float(o->textureSize.y);
        call.outlineWidth = o->width;
        call.textFlag = text ? 1.0f : 0.0f;
        // The 48 bytes start at color and run past its end into the outline fields, so this block
        // depends on the member order and packing of DrawCall.
        imgfx.fragmentUniforms(&call.color, 48);
    }
    const yorla::RGBAPixel tint = entityDrawing_tint(layer);
    // The view replaces the previous entity's matrix and the model is multiplied onto it; without
    // the reset, transforms would pile up from entity to entity.
    imgfx.matrix(view);
    imgfx.matrixMultiply(model.matrix);
    // The first match wins, so an entity is drawn as a quad, text, video or particles, but not as
    // two of them. The particle branch checks for a Transform because recordParticles dereferences
    // it.
    if (entityDrawing_drawsQuad(world, slot, model)) {
        entityDrawing_quad(imgfx, model.flipH, model.flipV, tint);
    } else if (text) {
        recordText(world, slot, *text);
    } else if (video) {
        entityDrawing_videoQuad(imgfx, displayProjection);
    } else if (hasComponent<ParticleEmitter>(world, slot) && hasComponent<Transform>(world, slot)) {
        recordParticles(world, slot);
    }
}

void RenderSystem::recordText(const World& world, uint32_t slot, const Text& text) {
    (void)slot;
    // The lookup is checked against the font asset type, which is what makes the cast valid. A
    // font that is not found leaves the text undrawn.
    const auto* font = static_cast<const yorla::Font*>(
        resourceCache->lookupDataTypeChecked(text.font.get(), yorla::Font::k_assetType));
    if (!font) {
        return;
    }
    yorla::TextDesc desc;
    desc.size = text.size;
    desc.alignment = yorla::TextAlignment(text.alignment);
    desc.anchor = yorla::TextAnchor(text.anchor);
    desc.padding = g_rendererSettings.fontOutlineWidth;
    // Wrapping works on this local string, so the Text component keeps its unwrapped text and can
    // be wrapped afresh if the bounds change.
    yorla::DynString string(entityDrawing_textString(world, text).c_str());
    const Bounds* bounds = activeComponent<Bounds>(world, slot);
    if (bounds && text.wrap) {
        yorla::textMesh_wrapString(*font, string, desc, bounds->width);
    }
    imgfx.texture(font->texture);
    imgfx.textureEnable(true);
    yorla::IMGfx_text(imgfx, *font, yorla::StringView(string.data, string.data + string.length), desc);
}

void RenderSystem::recordParticles(const World& world, uint32_t slot) {
    // Null without a particle system, or for an emitter that was not set up at world start.
    const ParticleEmitterState* state = particleSystem ? particleSystem->stateAt(slot) : nullptr;
    if (!state || particlesPipeline.isNull() || particleDraws.count() == particleDraws.capacity()) {
        return; // the records stay where the callbacks point: no growth mid-frame
    }
    const ParticleEmitter* emitter = hasComponent<ParticleEmitter>(world, slot);
    const Transform* transform = hasComponent<Transform>(world, slot);
    const auto* texture = static_cast<const yorla::Texture*>(
        resourceCache->lookupDataTypeChecked(emitter->texture.get(), yorla::Texture::k_assetType));
    const ParticleDrawTarget target{device,
                                    particlesPipeline,
                                    quadBuffer,
                                    instanceBuffer,
                                    displayProjection,
                                    BoardSystem::DISPLAY_WIDTH,
                                    BoardSystem::DISPLAY_HEIGHT};
    ParticleDrawCall call{};
    // particleInstancesUsed starts at 0 each frame and is shared by all emitters, which put their
    // instances in the same buffer.
    if (particleDraw_prepare(target, state->pool, {transform->position.x, transform->position.y},
                             texture ? texture->handle : yorla::TextureHandle{}, particleInstancesUsed,
                             call)) {
        // The callback runs later, inside imgfx.draw, when the local call is gone; it must
        // therefore get the address of the array's element.
        ParticleDrawCall& stored = particleDraws.push_back(call);
        imgfx.callback(particleDraw_execute, &stored);
    }
}

} // namespace pimoandgrak
