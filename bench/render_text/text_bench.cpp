// Two comparisons on DejaVu Sans (the installed fonts-dejavu-core):
// - rasterising and packing the 95 printable ASCII glyphs at 16, 32 and 64 px
//   through the glyph atlas, into a fresh atlas each time, beside stb_truetype
//   called directly with each bitmap placed row by row in a plain buffer of the
//   same size;
// - laying out 2,000 cached glyphs per call through FontBatch::draw (on the
//   null device) beside stbtt_GetBakedQuad over a stbtt_BakeFontBitmap atlas
//   of the same font and size.
#include <benchmark/benchmark.h>

#include <stb_truetype.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../bench_main.h"
#include "yl_graphics/font.h"
#include "yl_graphics/null_plumbing.h"
#include "yl_render/fontbatch.h"
#include "yl_render/glyphatlas.h"

namespace {

using namespace yorla;

constexpr int k_atlasSide = 1024;

// Read once and kept for the whole program, so pointers into the data stay valid. A file that
// cannot be opened yields an empty vector, which haveFont() tests for.
const std::vector<uint8_t>& fontBytes() {
    static const std::vector<uint8_t> bytes = [] {
        std::ifstream file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

const char* printableAscii() {
    // One element more than the 95 characters 32 to 126; the zero initialisation supplies the
    // terminator.
    static char text[96] = {};
    for (int i = 0; i < 95; ++i) {
        text[i] = char(32 + i);
    }
    return text;
}

// Call before touching the font. On false the benchmark is already marked as skipped and the
// caller must return without running its loop.
bool haveFont(benchmark::State& state) {
    if (fontBytes().empty()) {
        state.SkipWithError("DejaVuSans.ttf missing: install fonts-dejavu-core");
        return false;
    }
    return true;
}

void BM_GlyphAtlasRasterise(benchmark::State& state) {
    if (!haveFont(state)) {
        return;
    }
    GlyphAtlasDesc desc{};
    desc.width = k_atlasSide;
    desc.height = k_atlasSide;
    desc.flags = k_glyphAtlasTopLeft;
    // Reads the last of the n coordinate pairs, so the compiler cannot discard the vertices handed
    // to the callback.
    desc.callbacks.draw = [](void*, const float* p, const float*, const uint32_t*, int n) {
        benchmark::DoNotOptimize(p[2 * n - 1]);
    };
    for (auto _ : state) {
        // Creating and deleting the atlas belongs to the measured time; with a kept atlas, later
        // iterations would find their glyphs cached.
        GlyphAtlas* atlas = glyphAtlas_create(desc);
        glyphAtlas_addFont(atlas, "sans", fontBytes().data(), int(fontBytes().size()));
        glyphAtlas_setSize(atlas, float(state.range(0)));
        benchmark::DoNotOptimize(glyphAtlas_drawText(atlas, 0.0f, 100.0f, printableAscii(), nullptr));
        glyphAtlas_delete(atlas);
    }
}

void BM_StbTrueTypeRowByRow(benchmark::State& state) {
    if (!haveFont(state)) {
        return;
    }
    for (auto _ : state) {
        // Allocated and zeroed anew in each iteration, to match the fresh atlas of the other side.
        std::vector<uint8_t> texels(size_t(k_atlasSide) * k_atlasSide);
        stbtt_fontinfo info;
        stbtt_InitFont(&info, fontBytes().data(), 0);
        float scale = stbtt_ScaleForPixelHeight(&info, float(state.range(0)));
        // Starting at 1 and stepping by w + 1 leaves an empty texel around the glyphs.
        int x = 1, y = 1, rowHeight = 0;
        for (const char* c = printableAscii(); *c; ++c) {
            int glyph = stbtt_FindGlyphIndex(&info, *c);
            int x0, y0, x1, y1;
            stbtt_GetGlyphBitmapBox(&info, glyph, scale, scale, &x0, &y0, &x1, &y1);
            int w = x1 - x0, h = y1 - y0;
            // The 1 keeps the right border free: a glyph 20 wide still fits at x = 1003, as 1003 +
            // 20 + 1 = 1024, but at 1004 it starts a new row.
            if (x + w + 1 > k_atlasSide) {
                x = 1;
                y += rowHeight + 1;
                rowHeight = 0;
            }
            // Passing the atlas width as the stride renders straight into place, without a
            // temporary bitmap. The space has an empty box, so it writes nothing and moves x by 1.
            stbtt_MakeGlyphBitmap(&info, &texels[size_t(y) * k_atlasSide + size_t(x)], w, h, k_atlasSide, scale, scale,
                                  glyph);
            x += w + 1;
            rowHeight = h > rowHeight ? h : rowHeight;
        }
        benchmark::DoNotOptimize(texels.data());
    }
}

constexpr float k_layoutSize = 24.0f;
constexpr int k_layoutGlyphs = 2000;
constexpr int k_layoutAtlasSide = 512;

// 2,000 printable ASCII characters of running text.
const char* layoutText() {
    static const std::string text = [] {
        std::string t;
        while (t.size() < size_t(k_layoutGlyphs)) {
            t += "The quick brown fox jumps over the lazy dog; 0123456789 (PACK MY BOX). ";
        }
        // The phrase has 71 characters, so 29 copies make 2,059 and the excess is cut. Callers
        // index exactly k_layoutGlyphs characters.
        t.resize(size_t(k_layoutGlyphs));
        return t;
    }();
    return text.c_str();
}

void BM_FontBatchDraw(benchmark::State& state) {
    if (!haveFont(state)) {
        return;
    }
    NullGraphicsPlumbing device;
    device.init(GraphicsConfig{});
    // Declared before the batch, which is given its address, and so destroyed after it.
    Font font;
    memcpy(font.allocateTTF(fontBytes().size()), fontBytes().data(), fontBytes().size());
    FontBatch batch;
    batch.init(k_layoutAtlasSide, k_layoutAtlasSide, &device, nullptr);
    batch.addFont("sans", &font);
    batch.setSize(k_layoutSize);
    batch.draw(0.0f, 100.0f, layoutText()); // every glyph cached before timing
    batch.rewind();
    for (auto _ : state) {
        batch.draw(0.0f, 100.0f, layoutText());
        benchmark::DoNotOptimize(batch.positions.data());
        // Inside the timed loop, so resetting the batch counts towards the cost of a call.
        batch.rewind();
    }
    batch.shutdown();
    device.shutdown();
}

void BM_StbTrueTypeBakedQuads(benchmark::State& state) {
    if (!haveFont(state)) {
        return;
    }
    std::vector<uint8_t> texels(size_t(k_layoutAtlasSide) * k_layoutAtlasSide);
    stbtt_bakedchar baked[95];
    // Baking happens once, before timing, so the loop measures quad layout alone. Entry 0 is
    // character 32, hence the - 32 below: 'T' is 84 and uses entry 52.
    stbtt_BakeFontBitmap(fontBytes().data(), 0, k_layoutSize, texels.data(), k_layoutAtlasSide, k_layoutAtlasSide, 32,
                         95, baked);
    std::vector<stbtt_aligned_quad> quads(k_layoutGlyphs);
    const char* text = layoutText();
    for (auto _ : state) {
        // The pen restarts for each pass. stbtt_GetBakedQuad advances x and leaves y alone, so the
        // text forms one long line.
        float x = 0.0f, y = 100.0f;
        for (int i = 0; i < k_layoutGlyphs; ++i) {
            stbtt_GetBakedQuad(baked, k_layoutAtlasSide, k_layoutAtlasSide, text[i] - 32, &x, &y, &quads[size_t(i)],
                               1);
        }
        benchmark::DoNotOptimize(quads.data());
    }
}

// The arguments are the pixel heights that both rasterising benchmarks read through
// state.range(0); keep the two lists equal so the results pair up.
BENCHMARK(BM_GlyphAtlasRasterise)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StbTrueTypeRowByRow)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FontBatchDraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StbTrueTypeBakedQuads)->Unit(benchmark::kMicrosecond);

} // namespace

// The BENCHMARK lines register during static initialisation, so the list is complete before this
// runs.
int main(int argc, char** argv) {
    return ylBench_main(argc, argv);
}
