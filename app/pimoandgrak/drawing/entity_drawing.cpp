/*
 * Works out, slot by slot, what a frame shows: which entities are drawn and in what order, then
 * the matrix, colours, scissor rectangle, texture and string for one of them. A caller builds the
 * sorted list first, then asks for a slot's EntityModel and passes it on to
 * entityDrawing_drawsQuad, which relies on the picture flag set there. The functions keep no state
 * of their own except the loading dots, which textString advances as a side effect. The board
 * projection and scissor read BoardSystem's static rectangle and the outline reads
 * g_rendererSettings, so both must hold current values before a call.
 */
#include "pimoandgrak/drawing/entity_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/drawing/camera_system.h"
#include "pimoandgrak/drawing/sprite_texture.h"
#include "pimoandgrak/program/settings_types.h"
#include "world/sprite_animation.h"
#include "yl_core/yl_math.h"
#include "yl_runtime/yl_allocator.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"

namespace pimoandgrak {

using yorla::Matrix4x4;
using yorla::Vector2;
using yorla::entity::World;

// Four frames of a gap moving right through the dots. Each string is five characters long, so the
// length of the finished text does not change as the frames turn.
const char* const LoadingDots::loadingPoints[4] = {"  ...", " . ..", " .. .", " ... "};
int32_t LoadingDots::pointCount = 0;
// Starting at 0 means the first advance comes once world time has passed one second.
double LoadingDots::lastUpdate = 0.0;

namespace {

constexpr float k_pi = 3.14159265358979f;

// Columns x axis, y axis, z axis (0, 0, 1), translation.
Matrix4x4 planeMatrix(Vector2 xAxis, Vector2 yAxis, Vector2 translation) {
    // Matrices are column-major: elements 0-3 are the x axis and 12-15 the translation. Starting
    // from the identity supplies the z axis and the final 1.
    Matrix4x4 m = yorla::Matrix4x4_Identity;
    m.m[0] = xAxis.x;
    m.m[1] = xAxis.y;
    m.m[4] = yAxis.x;
    m.m[5] = yAxis.y;
    m.m[12] = translation.x;
    m.m[13] = translation.y;
    return m;
}

// Rotation by theta with x axis (cos, -sin) and y axis (sin, cos).
struct Rotation {
    float c, s;
    // For 90 degrees (c = 0, s = 1) this takes (1, 0) to (0, -1), which points up on the board,
    // where y runs down.
    Vector2 operator()(Vector2 v) const { return {c * v.x + s * v.y, -s * v.x + c * v.y}; }
};

Rotation rotationOf(float degrees) {
    const float theta = degrees * k_pi / 180.0f;
    return {std::cos(theta), std::sin(theta)};
}

Vector2 sub(Vector2 a, Vector2 b) {
    return {a.x - b.x, a.y - b.y};
}
Vector2 add(Vector2 a, Vector2 b) {
    return {a.x + b.x, a.y + b.y};
}

EntityModel canvasModel(const World& world, uint32_t slot) {
    const Layer* layer = hasComponent<Layer>(world, slot);
    const float s = layer && layer->parallaxType != Parallax_None ? layer->parallaxZoom : 1.0f;
    // Keeps the zoomed canvas centred on (1280, 720). A zoom of 1.5 gives a 3840 x 2160 canvas
    // starting at (-640, -360), whose middle is still (1280, 720). The layer offset is added
    // afterwards and so is not zoomed.
    Vector2 t{1280.0f - 1280.0f * s, 720.0f - 720.0f * s};
    if (layer) {
        t = add(t, layer->offset);
    }
    return {planeMatrix({2560.0f * s, 0.0f}, {0.0f, 1440.0f * s}, t), true, false, false};
}

} // namespace

bool entityDrawing_buildDrawList(const World& world, yorla::DynArray<DrawListEntry>& list) {
    list.clear();
    bool postEffect = false;
    // The cap keeps the loop below k_invalidIndex, so no entity is made with the index that stands
    // for an invalid one.
    const uint32_t slots = uint32_t(std::min<size_t>(world.slotCount(), yorla::Entity::k_invalidIndex));
    for (uint32_t slot = 0; slot < slots; ++slot) {
        if (!isActiveSlot(world, slot)) {
            continue;
        }
        // One entry per entity, even when several of these components are active on it.
        if (activeComponent<Sprite>(world, slot) || activeComponent<Text>(world, slot) ||
            activeComponent<ParticleEmitter>(world, slot)) {
            const Layer* layer = hasComponent<Layer>(world, slot);
            list.push_back({layer ? layer->depth : 0, yorla::Entity::make(world.generations[slot], slot)});
        }
        // Tested apart from the drawable components: an entity with only a PostEffect sets the
        // result without entering the list.
        if (activeComponent<PostEffect>(world, slot)) {
            postEffect = true;
        }
    }
    // The entries were added in slot order, and the stable sort keeps that order among equal
    // depths.
    entityDrawing_sortByDepth(list.data(), list.count());
    return postEffect;
}

void entityDrawing_sortByDepth(DrawListEntry* entries, size_t n) {
    if (n < 2) {
        return;
    }
    // Bottom-up merge sort through scratch memory: the same stable order as
    // the neighbour-swapping passes, without their quadratic cost.
    YlAllocator* scratch = ylMemory_scratchAllocator();
    const size_t bytes = n * sizeof(DrawListEntry);
    auto* buffer = static_cast<DrawListEntry*>(ylAllocator_alloc(scratch, bytes, alignof(DrawListEntry)));
    if (!buffer) {
        // The merge below writes to the buffer without another check, so it relies on the handler
        // not returning.
        ylErr_callFatalHandler(__FILE__, __LINE__, "Out of memory (failed to allocate %zu bytes)", bytes);
    }
    DrawListEntry* from = entries;
    DrawListEntry* to = buffer;
    // Each pass merges sorted runs of `width` entries into runs twice as long, then the two arrays
    // swap roles. Five entries take three passes, with widths 1, 2 and 4.
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t left = 0; left < n; left += 2 * width) {
            // Clamping to n handles a short tail. With n = 5, width = 2 and left = 4, mid and
            // right are both 5, so the last entry is just copied across.
            const size_t mid = std::min(left + width, n), right = std::min(left + 2 * width, n);
            size_t i = left, j = mid, k = left;
            while (i < mid && j < right) {
                // The strict comparison takes the left entry on a tie, which is what makes the
                // sort stable.
                to[k++] = from[j].depth < from[i].depth ? from[j++] : from[i++];
            }
            while (i < mid) {
                to[k++] = from[i++];
            }
            while (j < right) {
                to[k++] = from[j++];
            }
        }
        std::swap(from, to);
    }
    // After an odd number of passes the sorted data sits in the scratch buffer and must be copied
    // back to the caller's array.
    if (from != entries) {
        std::copy(from, from + n, entries);
    }
    ylAllocator_freeSize(scratch, buffer, bytes);
}

Matrix4x4 entityDrawing_boardProjection() {
    const float l = BoardSystem::s_boardLeft, r = BoardSystem::s_boardRight;
    const float t = BoardSystem::s_boardTop, b = BoardSystem::s_boardBottom;
    Matrix4x4 m{};
    // Maps left to -1, right to 1, top to 1 and bottom to -1. For a board of 0..2560 by 0..1440, x
    // is scaled by 2/2560 and shifted by -1, while y is scaled by -2/1440 and shifted by 1. Left
    // and right, and top and bottom, must differ, as their differences are divisors.
    m.m[0] = 2.0f / (r - l);
    m.m[5] = 2.0f / (t - b);
    m.m[10] = -1.0f;
    m.m[12] = -(r + l) / (r - l);
    m.m[13] = -(t + b) / (t - b);
    m.m[15] = 1.0f;
    return m;
}

Matrix4x4 entityDrawing_displayProjection() {
    Matrix4x4 m{};
    // Takes x from 0..DISPLAY_WIDTH and y from 0..DISPLAY_HEIGHT to -1..1. Neither axis is
    // flipped, so y = 0 lands at the bottom.
    m.m[0] = 2.0f / BoardSystem::DISPLAY_WIDTH;
    m.m[5] = 2.0f / BoardSystem::DISPLAY_HEIGHT;
    m.m[10] = -0.2f;
    m.m[12] = -1.0f;
    m.m[13] = -1.0f;
    m.m[15] = 1.0f;
    return m;
}

Vector2 entityDrawing_textAnchor(int32_t anchor) {
    // Laid out in rows of three: anchor % 3 picks x from 1, 0, -1 and anchor / 3 picks y from -1,
    // 0, 1. Anchor 4 is therefore the centre, (0, 0).
    static const Vector2 k_anchors[9] = {{1, -1}, {0, -1}, {-1, -1}, {1, 0}, {0, 0},
                                         {-1, 0}, {1, 1},  {0, 1},   {-1, 1}};
    if (anchor < 0 || anchor >= 9) {
        ylAssert_terminate();
    }
    return k_anchors[anchor];
}

// The first matching case wins: canvas or identity without a Transform, then text, picture and
// board position. A Text that also has a BoardPosition is thus placed as text. When no case
// matches, the matrix stays the identity but the Transform's flips are still returned.
EntityModel entityDrawing_model(const World& world, uint32_t slot) {
    const Transform* transform = hasComponent<Transform>(world, slot);
    if (!transform) {
        if (activeComponent<Canvas>(world, slot)) {
            return canvasModel(world, slot);
        }
        return {yorla::Matrix4x4_Identity, false, false, false};
    }
    const float scale = transform->scale;
    Vector2 size{1.0f, 1.0f};
    if (const Bounds* bounds = hasComponent<Bounds>(world, slot)) {
        size = {bounds->width, bounds->height};
    } else if (const Sprite* sprite = hasComponent<Sprite>(world, slot)) {
        size = {float(sprite->width), float(sprite->height)};
        if (activeComponent<ColdOneLaser>(world, slot)) {
            // Cancels the multiplication by scale below, so the laser's height ignores the scale
            // while its width follows it. A height of 100 at scale 2 becomes 50 here and 100 again
            // in h.
            size.y /= scale;
        }
    }
    // Used by the text and picture cases; the board case measures in 80-unit cells instead.
    const float w = size.x * scale, h = size.y * scale;
    const BoardPosition* board = hasComponent<BoardPosition>(world, slot);
    // The origin is a fraction of the size: board entities hang from their corner and others from
    // their centre, unless an Origin component says otherwise.
    Vector2 origin = board ? Vector2{0.0f, 0.0f} : Vector2{0.5f, 0.5f};
    if (const Origin* o = hasComponent<Origin>(world, slot)) {
        origin = o->position;
    }
    const Vector2 position{transform->position.x, transform->position.y};
    EntityModel model{yorla::Matrix4x4_Identity, false, transform->flipH, transform->flipV};
    Rotation rotate = rotationOf(transform->rotation.value);

    if (const Text* text = hasComponent<Text>(world, slot)) {
        const Vector2 a = entityDrawing_textAnchor(text->anchor);
        // Offset from the position to where the text starts, before rotation. With a centred
        // origin, anchor 0 at (1, -1), w = 200 and h = 100, it is (-100, 50).
        const Vector2 d{(0.5f - origin.x) * w - w * 0.5f * a.x, (0.5f - origin.y) * h - h * 0.5f * a.y};
        // Text is laid out y up: its y axis is flipped into the board's y down.
        model.matrix = planeMatrix(rotate({scale, 0.0f}), rotate({0.0f, -scale}), add(position, rotate(d)));
    } else if ((activeComponent<MenuElement>(world, slot) && !activeComponent<HUD>(world, slot)) ||
               activeComponent<Decoration>(world, slot)) {
        // Steps back by half the rotated size so that the picture's centre lands on the position.
        // The origin has no part in this case.
        model.matrix =
            planeMatrix(rotate({w, 0.0f}), rotate({0.0f, h}), sub(position, rotate({w * 0.5f, h * 0.5f})));
        model.picture = true;
    } else if (board) {
        // The position is a fraction of the board with y up, and names the centre of a one-cell
        // entity. For (0.5, 0.5), height 1 and no margin, e is 0 and p is (1240, 680), so the
        // 80-unit cell is centred on (1280, 720). Each further row of height raises e by 80 and
        // moves the top edge up.
        float m1 = float(board->margin.x);
        float e = 80.0f * float(board->height + board->margin.y) - 80.0f;
        if (transform->flipD) {
            // Mirroring u and adding a quarter turn together swap the picture's two axes. The flip
            // is toggled rather than set, so a flipH from the Transform still counts. The turned
            // quad extends upward from its corner, so e drops p to the lower edge: 760 instead of
            // 680 in the one-cell case.
            model.flipH = !model.flipH;
            rotate = rotationOf(transform->rotation.value + 90.0f);
            m1 = float(board->margin.y);
            e = -(80.0f * float(board->margin.x) + 80.0f);
        }
        const Vector2 p{2560.0f * position.x - 40.0f - 80.0f * m1, 1400.0f - 1440.0f * position.y - e};
        // The margin is added on both sides: a width of 1 with a margin of 1 covers three cells,
        // 240 units at scale 1.
        const float sx = scale * 80.0f * float(board->width + 2 * board->margin.x);
        const float sy = scale * 80.0f * float(board->height + 2 * board->margin.y);
        model.matrix = planeMatrix(rotate({sx, 0.0f}), rotate({0.0f, sy}),
                                   sub(p, rotate({origin.x * sx, origin.y * sy})));
    }
    return model;
}

bool entityDrawing_drawsQuad(const World& world, uint32_t slot, const EntityModel& model) {
    // The model must be the one built for the same slot, since its picture flag already covers the
    // canvas and centred pictures. The Decoration test matters for those that got another matrix,
    // such as one with a Text.
    return model.picture || activeComponent<BoardPosition>(world, slot) ||
           (activeComponent<Decoration>(world, slot) && !activeComponent<Rotate>(world, slot));
}

void entityDrawing_updateOutline(Outline& outline, const Text& text) {
    // Cubic approximation of the sRGB curve that avoids a power function. It keeps 0 and 1 in
    // place and takes 0.5 to about 0.215.
    const auto linear = [](float c) { return c * (c * (c * 0.305306011f + 0.682171111f) + 0.012522878f); };
    const yorla::Vector3 rgb = g_rendererSettings.fontOutlineColor;
    outline.color = {linear(rgb.x), linear(rgb.y), linear(rgb.z), 1.0f};
    outline.width = float(text.size) * 0.01f * g_rendererSettings.fontOutlineWidth;
}

yorla::RGBAPixel entityDrawing_tint(const Layer* layer) {
    if (!layer) {
        return {255, 255, 255, 255};
    }
    const float a = std::nearbyint(layer->opacity * float(layer->tintColor.a)); // ties to even
    // NaN is caught first because std::clamp would pass it through, and converting it to uint8_t
    // is undefined. For ordinary input, opacity 0.5 with alpha 255 gives 127.5, which rounds to
    // 128.
    const float clamped = std::isnan(a) ? 0.0f : std::clamp(a, 0.0f, 255.0f);
    return {layer->tintColor.r, layer->tintColor.g, layer->tintColor.b, uint8_t(clamped)};
}

ScissorRect entityDrawing_scissor(bool hud, int32_t sceneWidth, int32_t sceneHeight) {
    ScissorRect r = hud ? ScissorRect{0, 0, sceneWidth, sceneHeight}
                        : ScissorRect{BoardSystem::s_boardScissorX, BoardSystem::s_boardScissorY,
                                      BoardSystem::s_boardScissorWidth, BoardSystem::s_boardScissorHeight};
    const auto clamp = [](int32_t v) { return std::clamp(v, 0, 16384); };
    return {clamp(r.x), clamp(r.y), clamp(r.width), clamp(r.height)};
}

void entityDrawing_updateAnimationTexture(const Animation& animation, Sprite& sprite,
                                          const yorla::ResourceCache& cache) {
    const auto* asset = static_cast<const yorla::SpriteAnimation*>(
        cache.lookupDataTypeChecked(animation.spriteAnimation.get(), yorla::SpriteAnimation::k_assetType));
    // Only the low 16 bits select the frame, so an index of 0x10002 reads frame 2.
    const uint32_t frame = uint32_t(animation.imageIndex) & 0xFFFF;
    if (asset && frame < asset->frames.count()) {
        sprite.texture = asset->getSpriteTexture(frame);
    }
}

std::string entityDrawing_textString(const World& world, const Text& text) {
    std::string out;
    // A key of 0 means the text has none, so the lookup is skipped and the string starts empty.
    if (text.text.get().value != 0) {
        if (const char* found = yorla::world_lookupL10nString(world, text.text.get())) {
            out = found;
        }
    }
    switch (loadingScreen_getTextType(&text, world)) {
        case LoadingText_Level:
            out += ' ';
            out += std::to_string(text.data);
            break;
        case LoadingText_Loading: {
            // Appended before the advance below, so a new frame of dots first shows on the next
            // call.
            out += LoadingDots::loadingPoints[LoadingDots::pointCount];
            // World time is in microseconds.
            const double now = double(world.currentTime) * 1e-6;
            if (now > LoadingDots::lastUpdate + 1.0) {
                // Storing the current time, not the old one plus a second, means a long pause
                // moves the dots by one frame only. It also stops a second loading text in the
                // same frame from advancing them again.
                LoadingDots::lastUpdate = now;
                LoadingDots::pointCount = (LoadingDots::pointCount + 1) % 4;
            }
            break;
        }
        default:
            break;
    }
    return out;
}

bool entityDrawing_showsDeveloperTitle(const DevelopmentSettings& settings) {
    return settings.enabled || !settings.retail;
}

std::string entityDrawing_developerTitle(const std::string& baseTitle, float timestepSeconds) {
    char step[32];
    // A time step of 0.0167 s gives " - 16.7". snprintf cuts anything that would overrun the 32
    // bytes.
    std::snprintf(step, sizeof(step), " - %2.1f", double(timestepSeconds) * 1000.0);
    std::string title = baseTitle;
    title += step;
    return title;
}

size_t entityDrawing_particleInstancesToAppend(size_t live, size_t used) {
    // The comparison comes first because the unsigned subtraction would wrap once used exceeds the
    // capacity. With 4000 used and 200 live, 96 still fit.
    return used >= k_particleInstanceCapacity ? 0 : std::min(live, k_particleInstanceCapacity - used);
}

} // namespace pimoandgrak
