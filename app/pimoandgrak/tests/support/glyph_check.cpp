/*
 * Scores drawn glyphs against their font coverage, and moves a glyph layout through a file.
 * scoreGlyph maps the pixel centres inside a quad to coverage texels, correlates the two
 * brightnesses, and thresholds the quad into a small mask. glyphCheck_score runs it on each quad,
 * then keeps the lowest correlation and compares the masks of differing code points pair by pair.
 * The layout writer and reader share one format, text lines followed by raw bytes, so a change to
 * one has to be made in the other.
 */
#include "glyph_check.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace glyphcheck {

namespace {

double brightness(const Image& image, int x, int y) {
    // Unchecked: both places that call this keep x and y inside the picture first.
    const uint8_t* p = image.pixels + size_t(y) * size_t(image.stride) + size_t(x) * size_t(image.channels);
    return image.channels >= 3 ? (double(p[0]) + p[1] + p[2]) / 3.0 : double(p[0]);
}

// Nothing is covered outside the image.
double channelAt(const Image& image, int channel, int x, int y) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) {
        return 0.0;
    }
    return image.pixels[size_t(y) * size_t(image.stride) + size_t(x) * size_t(image.channels) + size_t(channel)];
}

// Bilinear, at texel coordinates with texel centres at half units, as a
// GPU's linear filter reads without mipmaps.
double sampleCoverage(const Image& coverage, int channel, double s, double t) {
    // A texel's centre reads that texel alone: s = 2.5 gives x = 2 and ax = 0, while s = 3.0 gives
    // x = 2.5, an even mix of texels 2 and 3.
    const double x = s - 0.5, y = t - 0.5;
    // Floor, not a cast: s = 0.25 gives x = -0.25, which has to become texel -1 with ax = 0.75; a
    // cast would give texel 0 and a negative weight.
    const double fx = std::floor(x), fy = std::floor(y);
    const int ix = int(fx), iy = int(fy);
    const double ax = x - fx, ay = y - fy;
    const double top = channelAt(coverage, channel, ix, iy) * (1.0 - ax) + channelAt(coverage, channel, ix + 1, iy) * ax;
    const double bottom =
        channelAt(coverage, channel, ix, iy + 1) * (1.0 - ax) + channelAt(coverage, channel, ix + 1, iy + 1) * ax;
    return top * (1.0 - ay) + bottom * ay;
}

GlyphScore scoreGlyph(const Image& picture, const Image& coverage, int channel, const GlyphQuad& q) {
    GlyphScore score;
    score.mask.assign(size_t(k_maskSide) * k_maskSide, 0);
    const float left = std::min(q.x0, q.x1), right = std::max(q.x0, q.x1);
    const float top = std::min(q.y0, q.y1), bottom = std::max(q.y0, q.y1);
    // Takes pixels whose centres lie in [left, right): 10 to 58 gives 10 up to 57, so quads
    // sharing an edge don't both count a pixel.
    const int xBegin = std::max(0, int(std::ceil(left - 0.5f))), xEnd = std::min(picture.width, int(std::ceil(right - 0.5f)));
    const int yBegin = std::max(0, int(std::ceil(top - 0.5f))), yEnd = std::min(picture.height, int(std::ceil(bottom - 0.5f)));
    // Has to come before the divisions by the quad's size. The mask already has its full size,
    // which the comparison of masks relies on.
    if (right - left <= 0.0f || bottom - top <= 0.0f) {
        return score;
    }
    double sumA = 0, sumB = 0, sumAA = 0, sumBB = 0, sumAB = 0;
    double darkest = 255.0, brightest = 0.0;
    for (int y = yBegin; y < yEnd; ++y) {
        for (int x = xBegin; x < xEnd; ++x) {
            // Measured from x0 rather than left, so s0 stays at x0 even when x1 < x0; both
            // differences are then negative and fx still runs from 0 to 1.
            const double fx = (x + 0.5 - q.x0) / double(q.x1 - q.x0);
            const double fy = (y + 0.5 - q.y0) / double(q.y1 - q.y0);
            const double a = brightness(picture, x, y);
            const double b = sampleCoverage(coverage, channel, q.s0 + fx * (q.s1 - q.s0), q.t0 + fy * (q.t1 - q.t0));
            sumA += a;
            sumB += b;
            sumAA += a * a;
            sumBB += b * b;
            sumAB += a * b;
            darkest = std::min(darkest, a);
            brightest = std::max(brightest, a);
            ++score.samples;
        }
    }
    if (score.samples < 4) {
        return score;
    }
    const double n = score.samples;
    // These sums are n times the variances and the covariance; the n cancels in the correlation,
    // and varA > n asks for a variance above 1.
    const double varA = sumAA - sumA * sumA / n, varB = sumBB - sumB * sumB / n;
    const double cov = sumAB - sumA * sumB / n;
    // Less than a grey level of spread is flat: a box, or an empty quad.
    if (varA > n && varB > n) {
        score.correlation = cov / std::sqrt(varA * varB);
    }
    // With so little contrast the middle would turn noise into a pattern, so the mask stays all 0.
    if (brightest - darkest < 8.0) {
        return score;
    }
    const double middle = (darkest + brightest) / 2.0;
    for (int j = 0; j < k_maskSide; ++j) {
        for (int i = 0; i < k_maskSide; ++i) {
            // Samples the cell's centre: a quad from 10 to 58 has cells 4 wide, read at 12, 16 and
            // so on up to 56. Cells outside the picture stay 0.
            const int x = int(left + (i + 0.5f) * (right - left) / k_maskSide);
            const int y = int(top + (j + 0.5f) * (bottom - top) / k_maskSide);
            if (x >= 0 && y >= 0 && x < picture.width && y < picture.height) {
                score.mask[size_t(j) * k_maskSide + size_t(i)] = brightness(picture, x, y) > middle ? 1 : 0;
            }
        }
    }
    return score;
}

} // namespace

LabelScore glyphCheck_score(const Image& picture, const Image& coverage, int coverageChannel,
                            const std::vector<GlyphQuad>& quads) {
    LabelScore label;
    for (const GlyphQuad& quad : quads) {
        label.glyphs.push_back(scoreGlyph(picture, coverage, coverageChannel, quad));
    }
    if (label.glyphs.empty()) {
        return label;
    }
    label.lowest = 1.0;
    for (const GlyphScore& g : label.glyphs) {
        label.lowest = std::min(label.lowest, g.correlation);
    }
    int pairs = 0;
    bool distinct = true;
    const double cells = double(k_maskSide) * k_maskSide;
    for (size_t a = 0; a < quads.size(); ++a) {
        for (size_t b = a + 1; b < quads.size(); ++b) {
            // Repeated letters should look alike, so they say nothing about distinctness.
            if (quads[a].codepoint == quads[b].codepoint) {
                continue;
            }
            ++pairs;
            int differ = 0;
            for (size_t c = 0; c < label.glyphs[a].mask.size(); ++c) {
                differ += label.glyphs[a].mask[c] != label.glyphs[b].mask[c] ? 1 : 0;
            }
            // Of 144 cells, 12 have to differ: 11 / 144 is 0.076, 12 / 144 is 0.083.
            distinct = distinct && differ / cells >= k_minMaskDifference;
        }
    }
    label.distinct = pairs > 0 && distinct;
    return label;
}

// A text header ("glyph-layout <quads> <width> <height>"), a line a quad,
// then the coverage's bytes.
bool glyphCheck_writeLayout(const std::string& path, const GlyphLayout& layout) {
    std::ofstream file(path, std::ios::binary);
    file << "glyph-layout " << layout.quads.size() << ' ' << layout.coverageWidth << ' '
         << layout.coverageHeight << '\n';
    // Nine significant digits bring a float back exactly.
    file.precision(9);
    for (const GlyphQuad& q : layout.quads) {
        file << q.x0 << ' ' << q.y0 << ' ' << q.x1 << ' ' << q.y1 << ' ' << q.s0 << ' ' << q.t0 << ' ' << q.s1
             << ' ' << q.t1 << ' ' << q.codepoint << '\n';
    }
    file.write(reinterpret_cast<const char*>(layout.coverage.data()),
               std::streamsize(layout.coverage.size()));
    // Closing flushes what is still buffered, so a write that fails only here still shows in the
    // result.
    file.close();
    return bool(file);
}

bool glyphCheck_readLayout(const std::string& path, GlyphLayout* layout, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    std::string word;
    size_t count = 0;
    // The count is capped before the quads are allocated from it.
    if (!(file >> word >> count >> layout->coverageWidth >> layout->coverageHeight) ||
        word != "glyph-layout" || layout->coverageWidth < 1 || layout->coverageHeight < 1 || count > 4096) {
        *error = path + ": not a glyph layout";
        return false;
    }
    layout->quads.assign(count, GlyphQuad{});
    for (GlyphQuad& q : layout->quads) {
        if (!(file >> q.x0 >> q.y0 >> q.x1 >> q.y1 >> q.s0 >> q.t0 >> q.s1 >> q.t1 >> q.codepoint)) {
            *error = path + ": a quad's line is malformed";
            return false;
        }
    }
    // The last >> leaves the line feed unread; it would otherwise become the first coverage byte
    // and shift the rest.
    file.get(); // the line feed before the bytes
    layout->coverage.assign(size_t(layout->coverageWidth) * size_t(layout->coverageHeight), 0);
    file.read(reinterpret_cast<char*>(layout->coverage.data()), std::streamsize(layout->coverage.size()));
    if (file.gcount() != std::streamsize(layout->coverage.size())) {
        *error = path + ": the coverage is cut short";
        return false;
    }
    return true;
}

} // namespace glyphcheck
