// The pieces of the per-frame entity pass that decide what is drawn, in which
// order, where and in which colours: the depth-sorted draw list, the board
// and display projections, each entity's model matrix, outline and tint
// colours, its scissor, the animation frame's texture, its text and the
// share of the frame's particle instances it may take. The render system
// records with them. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pimoandgrak/components/components.h"
#include "pimoandgrak/program/settings_types.h"
#include "world/entity.h"
#include "world/world.h"
#include "yl_assets/resource_cache.h"
#include "yl_core/dynarray.h"
#include "yl_core/yl_math_types.h"

namespace yorla {
class IMGfx;
}

namespace pimoandgrak {

struct DrawListEntry {
    int32_t depth;
    yorla::Entity entity;
};

struct EntityModel {
    yorla::Matrix4x4 matrix;
    bool picture; // the full-board or the centred-picture rule made it
    bool flipH;
    bool flipV;
};

struct ScissorRect {
    int32_t x, y, width, height;
};

// The particle instance buffer holds 196,608 bytes of 48-byte instances.
constexpr size_t k_particleInstanceCapacity = 4096;

// Replaces the list with the live, active entities whose Sprite, Text or
// ParticleEmitter is active, at their Layer depth (0 without a Layer),
// sorted by depth with equal depths in slot order. Returns whether any
// entity's PostEffect is active.
bool entityDrawing_buildDrawList(const yorla::entity::World& world, yorla::DynArray<DrawListEntry>& list);
// Ascending and stable: equal depths keep their order. Works through
// scratch memory; running out of it is fatal.
void entityDrawing_sortByDepth(DrawListEntry* entries, size_t n);

// The visible board rectangle (board units, y down) onto clip space, top up.
yorla::Matrix4x4 entityDrawing_boardProjection();
// Display pixels with the origin at the bottom-left.
yorla::Matrix4x4 entityDrawing_displayProjection();

// The anchor's (ax, ay); 9 or more stops the program (fatal assertion).
yorla::Vector2 entityDrawing_textAnchor(int32_t anchor);
// The slot's model: the full-board canvas, the text, the centred picture,
// the board position or the identity, with the flips to draw with.
EntityModel entityDrawing_model(const yorla::entity::World& world, uint32_t slot);
// Whether the entity draws as a quad rather than as a text, video or emitter.
bool entityDrawing_drawsQuad(const yorla::entity::World& world, uint32_t slot, const EntityModel& model);

// Outline colour from the font outline setting (linear of sRGB) and the
// width from the text size.
void entityDrawing_updateOutline(Outline& outline, const Text& text);
// Opaque white without a layer; else its tint with the alpha scaled by the
// opacity, rounded half to even and clamped to 0..255.
yorla::RGBAPixel entityDrawing_tint(const Layer* layer);
// The whole scene for a HUD entity, else the board scissor; each value
// clamped to 0..16,384.
ScissorRect entityDrawing_scissor(bool hud, int32_t sceneWidth, int32_t sceneHeight);

// Sets the sprite's texture to the one of the animation's current frame. A
// frame outside the asset's frame list (a finished animation) keeps the
// current texture; an asset that is not loaded changes nothing.
void entityDrawing_updateAnimationTexture(const Animation& animation, Sprite& sprite,
                                          const yorla::ResourceCache& cache);

// The string a text shows: its key's translation in the world's language,
// else the world's text of that key, else empty; a "Level" text gains its
// number and a "Loading" text the dots, which advance once per second of
// world time (program-wide, as every loading screen shares them).
std::string entityDrawing_textString(const yorla::entity::World& world, const Text& text);

// One quads block over the unit square: corners (0, 1), (0, 0), (1, 0),
// (1, 1) with texture coordinates (0, 0), (0, 1), (1, 1), (1, 0), u mirrored
// by flipH and v by flipV.
void entityDrawing_quad(yorla::IMGfx& gfx, bool flipH, bool flipV, yorla::RGBAPixel color);
// The video frame: (-1, 1) to (1, -1) in white under the display projection,
// the renderer's projection kept.
void entityDrawing_videoQuad(yorla::IMGfx& gfx, const yorla::Matrix4x4& displayProjection);

// Whether the window title shows the time step: in a development run, or
// in one that is not a retail build.
bool entityDrawing_showsDeveloperTitle(const DevelopmentSettings& settings);
// The development build's window title: "<base> - <time step in ms>" with
// one decimal, always from the stored base title so it never grows.
std::string entityDrawing_developerTitle(const std::string& baseTitle, float timestepSeconds);

// The loading dots every "Loading" text shares.
struct LoadingDots {
    static const char* const loadingPoints[4];
    static int32_t pointCount;
    static double lastUpdate; // seconds of world time
};

// How many of `live` particles fit after `used` instances of this frame.
size_t entityDrawing_particleInstancesToAppend(size_t live, size_t used);

} // namespace pimoandgrak
