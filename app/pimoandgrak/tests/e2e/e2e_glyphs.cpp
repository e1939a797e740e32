// The glyph check of a drawn label: its glyphs laid out as the render system
// lays them out, through the same matrices into window pixels, scored
// against the font texture's coverage as the depot holds it.
#include <cstdio>
#include <cstring>
#include <vector>

#include "e2e_driver.h"
#include "glyph_check.h"
#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/drawing/camera_system.h"
#include "pimoandgrak/drawing/entity_drawing.h"
#include "pimoandgrak/drawing/render_system.h"
#include "pimoandgrak/program/game_app.h"
#include "pimoandgrak/program/game_entry.h"
#include "pimoandgrak/program/settings_types.h"
#include "yl_assets/depot.h"
#include "yl_core/dyn_string.h"
#include "yl_graphics/font.h"
#include "yl_render/textmesh.h"

namespace e2e {

using namespace pimoandgrak;

namespace {

struct Point {
    float x, y;
};

// Column-major: the translation in m[12], m[13].
Point apply(const yorla::Matrix4x4& m, float x, float y) {
    // The point is taken at z = 0 and there is no division by w, so this holds only for matrices
    // without perspective.
    return {m.m[0] * x + m.m[4] * y + m.m[12], m.m[1] * x + m.m[5] * y + m.m[13]};
}

// The product applies `b` first and `a` second. Row r of column c is at c * 4 + r, so m[12] is row
// 0 of column 3, the x translation that apply reads.
yorla::Matrix4x4 multiply(const yorla::Matrix4x4& a, const yorla::Matrix4x4& b) {
    yorla::Matrix4x4 out{};
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += a.m[k * 4 + r] * b.m[c * 4 + k];
            }
            out.m[c * 4 + r] = sum;
        }
    }
    return out;
}

// The glyphs' corners in text space with their texture coordinates.
class GlyphCollector : public yorla::DefaultCharacterCallback {
public:
    using DefaultCharacterCallback::DefaultCharacterCallback;
    // Keeps the glyphs in the order the mesh builder hands them over, which expectGlyphs relies on
    // to pair them with characters. Their corners are stored unscaled; toPixels multiplies by the
    // scale kept here.
    void buildGlyph(int, const yorla::TextGlyph& glyph, const yorla::TextDesc& desc) override {
        glyphs.push_back(glyph);
        scale = desc.scale;
    }
    std::vector<yorla::TextGlyph> glyphs;
    float scale = 1.0f;
};

// The engine's texture file: width at 32, height at 36, the texels' offset
// at 52 and size at 56; four bytes a texel, rows top first.
bool readTexture(yorla::AssetID id, std::vector<uint8_t>* texels, int32_t* width, int32_t* height) {
    // Without an entry or a depot the handle stays a default one, and a single test covers both
    // cases and an asset that does not open.
    yorla::Depot* depot = s_entry ? s_entry->assetCache.depot : nullptr;
    yorla::AssetHandle handle = depot ? depot->openAsset(id) : yorla::AssetHandle{};
    if (!depot || handle.isNull()) {
        return false;
    }
    std::vector<uint8_t> bytes(size_t(depot->getAssetSize(handle)));
    const uint64_t read = depot->readFromAsset(handle, bytes.size(), bytes.data());
    depot->closeAsset(handle);
    // The last header field read starts at 56 and is 4 bytes long, so 60 bytes are the least that
    // the copies below need.
    if (read != bytes.size() || bytes.size() < 60) {
        return false;
    }
    uint32_t w, h, offset, size;
    memcpy(&w, &bytes[32], 4);
    memcpy(&h, &bytes[36], 4);
    memcpy(&offset, &bytes[52], 4);
    memcpy(&size, &bytes[56], 4);
    // The size must fit the dimensions exactly: 256 by 128 texels need 131072 bytes. Offset and
    // size are added in 64 bits, so a large pair cannot wrap round and pass as lying within the
    // file.
    if (uint64_t(w) * h * 4 != size || uint64_t(offset) + size > bytes.size()) {
        return false;
    }
    texels->assign(bytes.begin() + offset, bytes.begin() + offset + size);
    *width = int32_t(w);
    *height = int32_t(h);
    return true;
}

} // namespace

bool Driver::expectGlyphs(const Step& step) {
    yorla::entity::World* world = nullptr;
    uint32_t slot = 0;
    if (!textSlot(step, &world, &slot)) {
        return false;
    }
    // A missing Text is not reported at once: it leaves `font` null, as do a missing render system
    // and a font that is not loaded, and one message below serves them all.
    const Text* text = hasComponent<Text>(*world, slot);
    const RenderSystem* render = nullptr;
    for (const RenderSystem* r : s_app->renderSystems) {
        render = render ? render : r;
    }
    const auto* font = text && render ? static_cast<const yorla::Font*>(render->resourceCache->lookupDataTypeChecked(
                                            text->font.get(), yorla::Font::k_assetType))
                                      : nullptr;
    std::vector<uint8_t> texels;
    int32_t atlasWidth = 0, atlasHeight = 0;
    if (!font || !readTexture(font->textureAsset, &texels, &atlasWidth, &atlasHeight)) {
        fail(step, "\"" + step.text + "\" has no text with a loaded font and its texture");
        return false;
    }
    if (!m_picture || m_picture->pixelFormat() != mtl::PixelFormat::BGRA8Unorm) {
        fail(step, "no drawn picture (a GPU device's picture is needed)");
        return false;
    }

    // As the render system records the text.
    yorla::TextDesc desc;
    // These settings have to match what the renderer uses, or the computed boxes would lie beside
    // the drawn glyphs and the correlations would drop.
    desc.size = text->size;
    desc.alignment = yorla::TextAlignment(text->alignment);
    desc.anchor = yorla::TextAnchor(text->anchor);
    desc.padding = g_rendererSettings.fontOutlineWidth;
    // Wrapping works on this string itself, so it has to come before the mesh is built and the
    // codes are listed, both of which read the wrapped text.
    yorla::DynString string(entityDrawing_textString(*world, *text).c_str());
    const Bounds* bounds = activeComponent<Bounds>(*world, slot);
    if (bounds && text->wrap) {
        yorla::textMesh_wrapString(*font, string, desc, bounds->width);
    }
    GlyphCollector collector(*font);
    yorla::textMesh_build(*font, yorla::StringView(string.data, string.data + string.length), desc, collector);
    // Read from the inside out: the entity's model matrix first, then the view of its layer, then
    // the projection.
    const yorla::Matrix4x4 toClip =
        multiply(RenderSystem::s_projectionMatrix,
                 multiply(CameraSystem::getViewMatrix(hasComponent<Layer>(*world, slot)),
                          entityDrawing_model(*world, slot).matrix));
    const float width = float(m_picture->width()), height = float(m_picture->height());
    // Clip coordinates run from -1 to 1 with y upwards, pixels from the top left with y downwards.
    // On a 640 by 360 picture, clip (0, 0.5) becomes (320, 90).
    auto toPixels = [&](float x, float y) {
        const Point clip = apply(toClip, x * collector.scale, y * collector.scale);
        return Point{(clip.x + 1.0f) * 0.5f * width, (1.0f - clip.y) * 0.5f * height};
    };
    // Line feeds make no glyph; blanks have nothing to show.
    std::vector<uint32_t> codes;
    // Glyphs and codes are paired by index, so only line feeds may be dropped here; blanks stay in
    // the list and are passed over later. The cast keeps bytes above 127 from turning into huge
    // codes through sign extension.
    for (uint32_t i = 0; i < string.length; ++i) {
        if (string.data[i] != '\n') {
            codes.push_back(uint8_t(string.data[i]));
        }
    }
    // Each glyph's own box: the padding around it, where the outline is drawn
    // and the neighbours' quads overlap, is left out.
    const float pad = font->size > 0 ? desc.padding * float(desc.size) / float(font->size) : 0.0f;
    std::vector<glyphcheck::GlyphQuad> quads;
    for (size_t i = 0; i < collector.glyphs.size() && i < codes.size(); ++i) {
        yorla::TextGlyph g = collector.glyphs[i];
        // `pad` is the padding scaled from the font's size to the text's: 4 at text size 24 and
        // font size 48 gives 2. A box no larger than twice that would have nothing left after
        // trimming, and the test also keeps zero widths and heights out of the divisions below.
        if (codes[i] == ' ' || g.x1 - g.x0 <= 2.0f * pad || g.y1 - g.y0 <= 2.0f * pad) {
            continue;
        }
        // The texture box must shrink by the same share as the glyph box, and the shares are taken
        // before the corners move. With a pad of 2 on a width of 20, fx is 0.1, so a tenth of the
        // u span goes from either side.
        const float fx = pad / (g.x1 - g.x0), fy = pad / (g.y1 - g.y0);
        const float du = (g.u1 - g.u0) * fx, dv = (g.v1 - g.v0) * fy;
        g.x0 += pad;
        g.x1 -= pad;
        g.y0 += pad;
        g.y1 -= pad;
        g.u0 += du;
        g.u1 -= du;
        g.v0 += dv;
        g.v1 -= dv;
        // Corner (x0, y1) goes with (u0, v0) and (x1, y0) with (u1, v1). The texture rows are
        // stored top first, so v is turned round before it becomes a texel row.
        const Point a = toPixels(g.x0, g.y1), b = toPixels(g.x1, g.y0);
        quads.push_back({a.x, a.y, b.x, b.y, g.u0 * float(atlasWidth), (1.0f - g.v0) * float(atlasHeight),
                         g.u1 * float(atlasWidth), (1.0f - g.v1) * float(atlasHeight), codes[i]});
    }

    // The layout is written before the scoring, so it is there to look at even when the label
    // fails. The quads are copied and divided by the picture's size, which makes their corners
    // fractions of it; the scoring keeps the ones in pixels.
    if (!m_options.glyphLayout.empty()) {
        glyphcheck::GlyphLayout layout;
        for (glyphcheck::GlyphQuad q : quads) {
            q.x0 /= width;
            q.x1 /= width;
            q.y0 /= height;
            q.y1 /= height;
            layout.quads.push_back(q);
        }
        layout.coverageWidth = atlasWidth;
        layout.coverageHeight = atlasHeight;
        // Takes the fourth byte of each texel, at 3, 7, 11 and so on, which leaves one coverage
        // byte per texel to match the layout's width and height.
        for (size_t i = 3; i < texels.size(); i += 4) {
            layout.coverage.push_back(texels[i]);
        }
        if (!glyphcheck::glyphCheck_writeLayout(m_options.glyphLayout, layout)) {
            fail(step, "cannot write " + m_options.glyphLayout);
            return false;
        }
    }

    // Holds the whole picture with rows packed at four bytes a pixel, the same stride that
    // getBytes and `picture` are given; 640 by 360 takes 921600 bytes.
    std::vector<uint8_t> bgra(size_t(m_picture->width()) * m_picture->height() * 4);
    m_picture->getBytes(bgra.data(), m_picture->width() * 4,
                        mtl::Region::make2D(0, 0, m_picture->width(), m_picture->height()), 0);
    const glyphcheck::Image picture{bgra.data(), int32_t(m_picture->width()), int32_t(m_picture->height()),
                                    int32_t(m_picture->width() * 4), 4};
    const glyphcheck::Image coverage{texels.data(), atlasWidth, atlasHeight, atlasWidth * 4, 4};
    const glyphcheck::LabelScore score = glyphcheck::glyphCheck_score(picture, coverage, 3, quads);
    std::string scores;
    for (const glyphcheck::GlyphScore& g : score.glyphs) {
        char number[32];
        snprintf(number, sizeof(number), " %.3f", g.correlation);
        scores += number;
    }
    // Printed before the verdict, so the correlations appear for labels that pass too.
    printf("e2e: glyphs of \"%s\" (\"%s\"):%s\n", step.text.c_str(), string.data, scores.c_str());
    // No quads means failure, so a label of blanks alone cannot pass unseen. The weakest glyph
    // decides: 0.95 and 0.88 fail on the 0.88. Distinctness is asked for only with more than one
    // glyph, as a single letter has no other to be confused with.
    if (quads.empty() || score.lowest < 0.9 || (!score.distinct && score.glyphs.size() > 1)) {
        fail(step, "\"" + step.text + "\" is not drawn as its glyphs: correlations" + scores +
                       (score.distinct ? "" : ", letters not told apart"));
        return false;
    }
    return true;
}

} // namespace e2e
