// 2,000 glyphs of printable ASCII laid out into 4 vertices and 6 indices per
// glyph, two sides in one program over one 512 x 512 atlas baked from DejaVu
// Sans (the installed fonts-dejavu-core) at 24 px:
//   layout: textMesh_build with a TextMeshCharacterCallback over a Font whose
//           glyphs are the baked ones (its measuring pass included);
//   stb:    stbtt_GetBakedQuad per character, each quad written as the same
//           vertices and indices.
// Compare time per call; the goal is layout at most 2 x stb.
#include <benchmark/benchmark.h>

#include <stb_truetype.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../bench_main.h"
#include "yl_graphics/font.h"
#include "yl_render/textmesh.h"

using namespace yorla;

namespace {

constexpr int k_size = 24;
constexpr int k_glyphs = 2000;
constexpr int k_atlasSide = 512;

struct Baked {
    std::vector<uint8_t> ttf;
    std::vector<uint8_t> texels;
    stbtt_bakedchar chars[95];
    int ascent, descent, lineGap; // pixels at k_size
};

// Null when the font file is missing.
const Baked* baked() {
    static const Baked* const result = []() -> const Baked* {
        std::ifstream file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        auto* b = new Baked;
        b->ttf.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (b->ttf.empty()) {
            return nullptr;
        }
        b->texels.resize(size_t(k_atlasSide) * k_atlasSide);
        stbtt_BakeFontBitmap(b->ttf.data(), 0, float(k_size), b->texels.data(), k_atlasSide, k_atlasSide, 32,
                             95, b->chars);
        stbtt_fontinfo info;
        stbtt_InitFont(&info, b->ttf.data(), 0);
        const float scale = stbtt_ScaleForPixelHeight(&info, float(k_size));
        int ascent, descent, lineGap;
        stbtt_GetFontVMetrics(&info, &ascent, &descent, &lineGap);
        b->ascent = int(ascent * scale + 0.5f);
        b->descent = int(descent * scale - 0.5f);
        b->lineGap = int(lineGap * scale + 0.5f);
        return b;
    }();
    return result;
}

const char* text() {
    static const std::string t = [] {
        std::string s;
        while (s.size() < size_t(k_glyphs)) {
            s += "The quick brown fox jumps over the lazy dog; 0123456789 (PACK MY BOX). ";
        }
        s.resize(size_t(k_glyphs));
        return s;
    }();
    return t.c_str();
}

// The baked glyphs as font entries of size k_size (v counts up from the bottom).
void buildFont(Font& font, const Baked& b) {
    font.ascent = b.ascent;
    font.descent = b.descent;
    font.lineGap = b.lineGap;
    for (int i = 0; i < 95; ++i) {
        const stbtt_bakedchar& c = b.chars[i];
        const char character[2] = {char(32 + i), 0};
        font.addCharacters(k_size, character, nullptr);
        const float side = float(k_atlasSide);
        font.addGlyph(32 + i, k_size,
                      FontGlyph{c.x0 / side, 1.0f - c.y0 / side, c.x1 / side, 1.0f - c.y1 / side,
                                uint32_t(c.x1 - c.x0), uint32_t(c.y1 - c.y0), c.xoff, c.yoff, c.xadvance});
    }
}

void layout(benchmark::State& state) {
    const Baked* b = baked();
    if (!b) {
        state.SkipWithError("DejaVuSans.ttf missing: install fonts-dejavu-core");
        return;
    }
    Font font;
    buildFont(font, *b);
    TextDesc desc;
    desc.size = k_size;
    std::vector<TextVertex> vertices(size_t(4 * k_glyphs));
    std::vector<uint16_t> indices(size_t(6 * k_glyphs));
    for (auto _ : state) {
        textMesh_build(font, text(), desc, vertices.data(), indices.data(), nullptr, nullptr);
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
    }
    state.SetItemsProcessed(state.iterations() * k_glyphs);
}

void stbBakedQuads(benchmark::State& state) {
    const Baked* b = baked();
    if (!b) {
        state.SkipWithError("DejaVuSans.ttf missing: install fonts-dejavu-core");
        return;
    }
    std::vector<TextVertex> vertices(size_t(4 * k_glyphs));
    std::vector<uint16_t> indices(size_t(6 * k_glyphs));
    const char* t = text();
    for (auto _ : state) {
        float x = 0.0f, y = 0.0f;
        for (int i = 0; i < k_glyphs; ++i) {
            stbtt_aligned_quad q;
            stbtt_GetBakedQuad(b->chars, k_atlasSide, k_atlasSide, t[i] - 32, &x, &y, &q, 1);
            TextVertex* v = &vertices[size_t(4 * i)];
            v[0] = {q.x0, -q.y0, 0.0f, q.s0, q.t0};
            v[1] = {q.x0, -q.y1, 0.0f, q.s0, q.t1};
            v[2] = {q.x1, -q.y1, 0.0f, q.s1, q.t1};
            v[3] = {q.x1, -q.y0, 0.0f, q.s1, q.t0};
            uint16_t* n = &indices[size_t(6 * i)];
            const uint16_t first = uint16_t(4 * i);
            n[0] = first;
            n[1] = uint16_t(first + 1);
            n[2] = uint16_t(first + 2);
            n[3] = uint16_t(first + 3);
            n[4] = first;
            n[5] = uint16_t(first + 2);
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
    }
    state.SetItemsProcessed(state.iterations() * k_glyphs);
}

BENCHMARK(layout)->Name("text2000/layout")->Unit(benchmark::kMicrosecond);
BENCHMARK(stbBakedQuads)->Name("text2000/stb_baked_quads")->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv);
}
