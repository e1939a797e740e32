// The asset list, the pictures and the sprite animations.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "contentgen/contentgen_internal.h"
#include "depotpack/animation_writer.h"
#include "world/sprite_animation.h"
#include "yl_core/byte_stream.h"
#include "yl_core/s11n_binary.h"
#include "yl_graphics/texture.h"
#include "yl_graphics/texture_format.h"

namespace pimoandgrak {

void AssetSet::add(ContentAsset asset) {
    if (m_index.count(asset.path) != 0) {
        return;
    }
    // The size before the push is the position the new asset will take. The path must be read
    // here, before the move below empties it.
    m_index[asset.path] = m_content.assets.size();
    m_content.assets.push_back(std::move(asset));
}

// Works for a path not listed yet, which gets the id derived from the path. An asset with an id of
// its own must be added before this is asked, or the answer changes afterwards.
yorla::AssetID AssetSet::idOf(const std::string& path) const {
    auto found = m_index.find(path);
    if (found != m_index.end() && m_content.assets[found->second].id != 0) {
        return yorla::AssetID(m_content.assets[found->second].id);
    }
    return contentGen_id(path);
}

// Depends on nothing but the path's characters, so the level script and the animations can name
// assets that are added later or not at all.
yorla::AssetID contentGen_id(const std::string& path) {
    return yorla::AssetID::fromPath(path.data(), path.data() + path.size());
}

namespace {

// Writes the low byte first, whatever the host's byte order. The caller must have sized the vector
// to at least at + 4.
void putU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = uint8_t(value >> (8 * i));
    }
}

// Whether the texel at (x, y) of a side-n square lies inside the shape, and
// whether it lies on its rim (the outline).
bool inside(Shape shape, int n, int detail, float x, float y, bool* rim) {
    // The radius stops one texel short of the side: n = 32 gives centre 16 and r = 15. From here
    // on, edge is roughly the distance to the outline in texels, negative outside the shape.
    float cx = n * 0.5f, cy = n * 0.5f, r = n * 0.5f - 1.0f;
    float dx = x - cx, dy = y - cy, d = std::sqrt(dx * dx + dy * dy);
    float edge = 0;
    bool in = false;
    switch (shape) {
    case Shape::Box:
        in = true;
        edge = std::min(std::min(x, y), std::min(n - x, n - y));
        break;
    case Shape::Disc:
        in = d <= r;
        edge = r - d;
        break;
    case Shape::Blob: {
        // A body that leans with the detail, so frames differ.
        float lean = (detail % 4 - 1.5f) * n * 0.04f;
        // An ellipse 0.8 times as wide as it is high, its centre moved towards row 0. With n = 64,
        // details 0 to 3 shift it sideways by -3.84, -1.28, 1.28 and 3.84 texels. No other shape
        // uses the detail, so their four frames look alike.
        float ex = (dx - lean) / (r * 0.8f), ey = (dy + n * 0.05f) / r;
        float q = ex * ex + ey * ey;
        in = q <= 1.0f;
        // Near the outline 1 - q is about twice the relative distance to it, so half of r turns it
        // into texels.
        edge = (1.0f - q) * r * 0.5f;
        break;
    }
    case Shape::Diamond:
        in = std::fabs(dx) + std::fabs(dy) <= r;
        edge = r - std::fabs(dx) - std::fabs(dy);
        break;
    case Shape::Ring:
        in = d <= r && d >= r * 0.55f;
        // The smaller of the distances to the outer and inner circles, so both borders are
        // darkened.
        edge = std::min(r - d, d - r * 0.55f);
        break;
    }
    *rim = edge < n / 16.0f + 1.0f;
    // The rim is n / 16 + 1 wide: 5 texels for 64, 3 for 32, 2 for 16. It is also set outside the
    // shape, so it means something only when the result is true.
    return in;
}

} // namespace

// A 60-byte header followed by the texels. The size of rgba isn't checked against the dimensions,
// so the caller must pass width * height * 4 bytes.
std::vector<uint8_t> contentGen_textureFile(int width, int height, const std::vector<uint8_t>& rgba) {
    bool blend = false;
    for (size_t i = 3; i < rgba.size(); i += 4) {
        blend = blend || rgba[i] < 255;
    }
    std::vector<uint8_t> bytes(60 + rgba.size(), 0);
    putU32(bytes, 0, 0xA7E47C8E);
    putU32(bytes, 4, 3);
    yorla::TextureFormat format =
        yorla::TextureFormat::from2D(uint32_t(width), uint32_t(height), yorla::TexelFormat::RGBA32_sRGB, 1);
    // The format is copied raw into bytes 8 to 31, and the width follows at 32. Another size would
    // shift or overwrite the header's fields.
    static_assert(sizeof(yorla::TextureFormat) == 24);
    memcpy(&bytes[8], &format, sizeof(format));
    putU32(bytes, 32, uint32_t(width));
    putU32(bytes, 36, uint32_t(height));
    bytes[41] = blend ? 1 : 0; // premultiplied alpha: drawn with one, one minus source alpha
    const uint8_t sampler[7] = {1, 5, 1, 0, 0, 0, 1};
    memcpy(&bytes[44], sampler, sizeof(sampler));
    // The start and length of the texel data. The 60 must agree with the vector's size and the
    // last copy.
    putU32(bytes, 52, 60);
    putU32(bytes, 56, uint32_t(rgba.size()));
    memcpy(&bytes[60], rgba.data(), rgba.size());
    return bytes;
}

// The name alone decides: a second call with another picture returns the path of the first.
std::string contentGen_texture(AssetSet& assets, const std::string& name, const Picture& picture) {
    std::string path = "textures/" + name + ".tex";
    if (assets.has(path)) {
        return path;
    }
    int n = picture.size;
    std::vector<uint8_t> rgba(size_t(n) * n * 4, 0);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            bool rim = false;
            // Sampled at the texel's centre. Texels outside keep the zeros of the vector, which is
            // transparent in premultiplied form.
            if (!inside(picture.shape, n, picture.detail, x + 0.5f, y + 0.5f, &rim)) {
                continue;
            }
            uint8_t* t = &rgba[(size_t(y) * n + x) * 4];
            for (int c = 0; c < 3; ++c) {
                uint32_t v = (picture.rgba >> (8 * c)) & 0xFF;
                // Halving darkens the rim, 230 becoming 115. With alpha at 255 the colour needs no
                // premultiplying.
                t[c] = uint8_t(rim ? v / 2 : v);
            }
            t[3] = 255;
        }
    }
    assets.add({path, yorla::Texture::k_assetType, contentGen_textureFile(n, n, rgba), {}, "textures"});
    return path;
}

// Only builds the path; it must match the kind + "_0" that contentGen_spriteAnimation uses.
std::string contentGen_firstFrame(const std::string& kind) {
    return "textures/" + kind + "_0.tex";
}

std::string contentGen_spriteAnimation(AssetSet& assets, const std::string& kind, const Picture& picture,
                                       const std::vector<AnimationSpec>& animations,
                                       const std::vector<SoundEventSpec>& events) {
    std::string path = "animations/" + kind + ".anim";
    if (assets.has(path)) {
        return path;
    }
    // Four pictures per kind; the frames cycle through them.
    constexpr int k_pictures = 4;
    yorla::SpriteAnimation animation;
    std::vector<std::string> dependencies;
    for (int i = 0; i < k_pictures; ++i) {
        Picture frame = picture;
        frame.detail = i;
        std::string texture = contentGen_texture(assets, kind + "_" + std::to_string(i), frame);
        animation.addSprite(contentGen_id(texture));
        dependencies.push_back(texture);
    }
    int absolute = 0;
    for (const AnimationSpec& spec : animations) {
        yorla::SpriteAnimation::AnimationIndex index = animation.addAnimation(yorla::StringView(spec.name));
        for (int f = 0; f < spec.frames; ++f) {
            // Sprites cycle over the whole asset, not per animation: in "blowingone", walk follows
            // the 6 frames of blow and so starts at sprite 6 % 4 = 2.
            animation.addFrame(index, (absolute + f) % k_pictures);
        }
        absolute += spec.frames;
    }
    for (const SoundEventSpec& event : events) {
        yorla::SpriteAnimation::AnimationIndex index = animation.getAnimationIndex(event.animation);
        if (index < 0) {
            continue;
        }
        // {u32 n, 4 bytes, n words}: the sounds, then 0.
        std::vector<uint64_t> payload(event.sounds.size() + 2, 0);
        // The count includes the closing 0, so one sound gives the words 2, id, 0.
        payload[0] = event.sounds.size() + 1;
        for (size_t s = 0; s < event.sounds.size(); ++s) {
            payload[1 + s] = contentGen_id(event.sounds[s]).value;
            // The sound system plays only what the world's load brought.
            if (std::find(dependencies.begin(), dependencies.end(), event.sounds[s]) == dependencies.end()) {
                dependencies.push_back(event.sounds[s]);
            }
        }
        uint32_t count = animation.getLength(index);
        // Type 0 steps by the whole length and fires once, on frame 0. Otherwise a walk of 8
        // frames fires on 0, 3 and 6. An animation without frames gets no event.
        for (uint32_t f = 0; f < count; f += event.type == 0 ? count : 3) {
            animation.addEvent(animation.getFrameIndex(index, int(f)), event.type, payload.data(),
                               payload.size() * 8, 8);
        }
    }
    yorla::StringSink sink;
    yorla::BinaryS11nToken token;
    yorla::saveSpriteAnimation(sink, token, animation);
    yorla::StringView bytes = sink.string();
    assets.add({path, yorla::SpriteAnimation::k_assetType,
                std::vector<uint8_t>(bytes.data, bytes.data + bytes.size), dependencies, "animations"});
    return path;
}

} // namespace pimoandgrak
