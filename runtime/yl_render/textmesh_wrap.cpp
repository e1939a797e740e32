// Greedy word wrap over the glyph step: breaks go at spaces only.
#include "yl_core/allocator_adaptors.h"
#include "yl_render/textmesh.h"
#include "yl_render/textmesh_internal.h"
#include "yl_runtime/yl_str.h"

namespace yorla {

namespace {

// The glyph step, then the wrap step: every code point goes to the output,
// and a space whose line reaches maxWidth breaks the line at the space
// remembered before it, or at itself.
class WrapTextMeshCallback : public DefaultCharacterCallback {
public:
    WrapTextMeshCallback(const Font& font, YlAllocator* allocator, float maxWidth)
        : DefaultCharacterCallback(font), output(allocator), maxWidth(maxWidth) {}

    TextGlyph nextGlyph(TextState& state, const TextDesc& desc) override {
        const TextGlyph glyph = DefaultCharacterCallback::nextGlyph(state, desc);
        if (state.decoderState != YL_UTF8_ACCEPT) {
            return glyph;
        }
        output.append(state.codepoint);
        lineWidth += state.penX - lastPenX;
        lastPenX = state.penX;
        if (state.codepoint != ' ') {
            return glyph;
        }
        if (desc.scale * lineWidth >= maxWidth) {
            if (lastSpace >= 0) {
                output[uint64_t(lastSpace)] = '\n';
                lineWidth -= widthAtSpace;
            } else {
                output[output.length - 1] = '\n';
                lineWidth = 0.0f;
            }
            ++lineCount;
            lastSpace = -1;
            widthAtSpace = 0.0f;
        } else {
            lastSpace = int32_t(output.length - 1);
            widthAtSpace = lineWidth;
        }
        return glyph;
    }

    void buildGlyph(int, const TextGlyph&, const TextDesc&) override {}

    // A line feed of the text: kept, and the next line starts empty.
    void lineFeed() {
        output.append(StringView("\n", 1));
        ++lineCount;
        lineWidth = 0.0f;
        lastPenX = 0.0f;
        lastSpace = -1;
        widthAtSpace = 0.0f;
    }

    DynString output;
    float maxWidth;
    float lineWidth = 0.0f;
    float lastPenX = 0.0f;
    int32_t lastSpace = -1;
    float widthAtSpace = 0.0f;
    int32_t lineCount = 1;
};

} // namespace

int textMesh_wrapString(const Font& font, DynString& text, const TextDesc& desc, float maxWidth) {
    BufferedAllocator<1024, TempAllocator> buffer;
    WrapTextMeshCallback callback(font, buffer.allocator(), maxWidth);
    ylString_reserve(&callback.output, text.length);

    const TextMetrics metrics = textMesh_metrics(font, desc);
    const char* end = text.data + text.length;
    TextState state = textMesh_state(text.data, end, 0.0f, metrics.firstBaseline);
    while (state.cursor < end) {
        if (*state.cursor == '\n') {
            ++state.cursor;
            state.penX = 0.0f;
            state.penY -= metrics.lineAdvance;
            callback.lineFeed();
            continue;
        }
        const char* sequence = state.cursor;
        callback.nextGlyph(state, desc);
        if (state.decoderState != YL_UTF8_ACCEPT) {
            // The glyphs end here; the bytes stay as they were.
            callback.output.append(StringView(sequence, end));
            break;
        }
        state.penX += desc.letterSpacing;
    }
    text = StringView(callback.output);
    return callback.lineCount;
}

} // namespace yorla
