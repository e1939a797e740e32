// Rasterising and packing the 95 printable ASCII glyphs of DejaVu Sans (the
// installed fonts-dejavu-core) at 16, 32 and 64 px: through the glyph atlas,
// into a fresh atlas each time, beside stb_truetype called directly with each
// bitmap placed row by row in a plain buffer of the same size.
#include <benchmark/benchmark.h>

#include <stb_truetype.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "../bench_main.h"
#include "yl_render/glyphatlas.h"

namespace {

using namespace yorla;

constexpr int k_atlasSide = 1024;

const std::vector<uint8_t>& fontBytes() {
    static const std::vector<uint8_t> bytes = [] {
        std::ifstream file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

const char* printableAscii() {
    static char text[96] = {};
    for (int i = 0; i < 95; ++i) {
        text[i] = char(32 + i);
    }
    return text;
}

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
    desc.callbacks.draw = [](void*, const float* p, const float*, const uint32_t*, int n) {
        benchmark::DoNotOptimize(p[2 * n - 1]);
    };
    for (auto _ : state) {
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
        std::vector<uint8_t> texels(size_t(k_atlasSide) * k_atlasSide);
        stbtt_fontinfo info;
        stbtt_InitFont(&info, fontBytes().data(), 0);
        float scale = stbtt_ScaleForPixelHeight(&info, float(state.range(0)));
        int x = 1, y = 1, rowHeight = 0;
        for (const char* c = printableAscii(); *c; ++c) {
            int glyph = stbtt_FindGlyphIndex(&info, *c);
            int x0, y0, x1, y1;
            stbtt_GetGlyphBitmapBox(&info, glyph, scale, scale, &x0, &y0, &x1, &y1);
            int w = x1 - x0, h = y1 - y0;
            if (x + w + 1 > k_atlasSide) {
                x = 1;
                y += rowHeight + 1;
                rowHeight = 0;
            }
            stbtt_MakeGlyphBitmap(&info, &texels[size_t(y) * k_atlasSide + size_t(x)], w, h, k_atlasSide, scale, scale,
                                  glyph);
            x += w + 1;
            rowHeight = h > rowHeight ? h : rowHeight;
        }
        benchmark::DoNotOptimize(texels.data());
    }
}

BENCHMARK(BM_GlyphAtlasRasterise)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StbTrueTypeRowByRow)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv);
}
