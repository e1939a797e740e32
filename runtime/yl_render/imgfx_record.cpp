// Recording: frame state, blocks and the quad expansion, the command list.
#include <cmath>
#include <cstring>

#include "yl_core/yl_math.h"
#include "yl_render/imgfx.h"
#include "yl_render/imgfx_internal.h"
#include "yl_runtime/yl_error.h"

namespace yorla {

namespace {

constexpr int32_t k_rectLimit = 16384;

// Works in 64 bits so that appendRect() can pass sums beyond the int range: -10 becomes 0 and
// 20000 becomes 16384.
int64_t clampRect(int64_t value) {
    return value < 0 ? 0 : value > k_rectLimit ? k_rectLimit : value;
}

// x 255, nearest with ties to even (the default rounding mode), clamped; the
// comparison order sends NaN to 0 instead of into an undefined conversion.
uint32_t channelByte(float value) {
    float scaled = std::nearbyint(value * 255.0f);
    return !(scaled > 0.0f) ? 0u : scaled >= 255.0f ? 255u : uint32_t(scaled);
}

} // namespace

// Opaque red packs to 0xFF0000FF. A channel of 0.5 scales to 127.5, a tie that goes to the even
// 128.
uint32_t imgfx_packColor(float r, float g, float b, float a) {
    return channelByte(r) | channelByte(g) << 8 | channelByte(b) << 16 | channelByte(a) << 24;
}

// Leaves the stacks, colour and texture alone. The quad copy positions are cleared because they
// index vertices that no longer count.
void IMGfx::rewind() {
    quadCopyA = quadCopyC = -1;
    blockFirstVertex = 0;
    numVertices = 0;
    numVertexUniforms = 0;
    firstFragmentUniform = 0;
    numFragmentUniforms = 0;
    numCommands = 0;
    // No uniform block exists any more, so the next stored block has to write one even if no
    // matrix was touched.
    matricesChanged = 1;
}

void IMGfx::defaults() {
    currentUV[0] = currentUV[1] = 0.0f;
    currentColor = 0xFFFFFFFF;
    texturing = 0;
    currentTexture = defaultTexture;
    bindings.textures[int(ShaderStageIndex::Fragment)].handles[0] = defaultTexture;
    // One fragment texture is bound; replay swaps handle 0 but never sets this count.
    bindings.textures[int(ShaderStageIndex::Fragment)].count = 1;
    pipelineStack[pipelineStackTop] = defaultPipelineHandle;
    for (int mode = 0; mode < 3; ++mode) {
        // Only the current level of each stack is reset; the levels below come back unchanged when
        // popped.
        matrixStacks[mode][matrixStackTop[mode]] = Matrix4x4_Identity;
    }
    matrixMode = 0;
    matricesChanged = 1;
}

// end() reads this, so the last choice before end() holds for the whole block, and only while
// texturing is enabled.
void IMGfx::texture(TextureHandle handle) {
    currentTexture = handle.value ? handle : defaultTexture;
}

void IMGfx::textureEnable(bool enabled) {
    texturing = enabled;
}

void IMGfx::color3(float r, float g, float b) {
    currentColor = imgfx_packColor(r, g, b, 1.0f);
}

// Only the pointer is stored. begin() does not clear the count, so a record added between blocks
// belongs to the next one closed, and end() never merges a block that has records.
void IMGfx::fragmentUniforms(const void* data, size_t size) {
    if (UniformData* record = nextUniformData()) {
        *record = UniformData{data, uint32_t(size), ShaderStageIndex::Fragment, 0};
    }
}

// Clamps the edges, not the size: x = -10 with w = 100 gives left 0 and right 90, so the width is
// 90. The added command also keeps end() from joining the draws on either side.
void IMGfx::appendRect(IMCommandKind kind, int x, int y, int w, int h, bool flag) {
    IMCommand* command = nextCommand();
    if (!command) {
        return;
    }
    // 64 bits: x + w must not overflow before it is clamped.
    int64_t left = clampRect(x);
    int64_t top = clampRect(y);
    int64_t right = clampRect(int64_t(x) + w);
    int64_t bottom = clampRect(int64_t(y) + h);
    command->kind = kind;
    command->rect =
        IMRectCommand{int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top), flag};
}

void IMGfx::viewport(int x, int y, int w, int h, bool flag) {
    appendRect(IMCommandKind::Viewport, x, y, w, h, flag);
}

void IMGfx::scissor(int x, int y, int w, int h, bool flag) {
    appendRect(IMCommandKind::Scissor, x, y, w, h, flag);
}

void IMGfx::pushDebugMarker(const char*) {} // no marker reaches the device from here

void IMGfx::popDebugMarker() {} // no marker reaches the device from here

// The function runs during draw(), at its place among the commands, so whatever user points to
// must last until then.
void IMGfx::callback(IMCallbackFn function, void* user) {
    if (IMCommand* command = nextCommand()) {
        command->kind = IMCommandKind::Callback;
        command->callback = IMCallbackCommand{function, user};
    }
}

// ---------------------------------------------------------------- blocks

void IMGfx::appendVertex(const IMVertex& v) {
    if (IMVertex* slot = nextVertex(1)) {
        *slot = v;
    }
}

void IMGfx::appendQuadVertex(const IMVertex& v) {
    if (IMVertex* slot = nextQuadVertex()) {
        *slot = v;
    }
}

// Leaves blockVertexCount alone, since vertex() advances it after this returns.
void IMGfx::vertexNearCapacity(const IMVertex& given) {
    if (blockType == IMPrimitiveType::Quads) {
        appendQuadVertex(given);
    } else {
        appendVertex(given);
    }
}

void IMGfx::vertices(const IMVertex* source, size_t n) {
    if (n == 0) {
        return;
    }
    if (blockType == IMPrimitiveType::Quads) {
        // The count must advance after each vertex, because nextQuadVertex() derives the corner
        // from it. Four source vertices A B C D are stored as six: A B C, A C D.
        for (size_t i = 0; i < n; ++i) {
            appendQuadVertex(source[i]);
            ++blockVertexCount;
        }
        return;
    }
    // nextVertex() takes an int, so a larger n must not be narrowed.
    if (n <= size_t(INT32_MAX)) {
        if (IMVertex* slots = nextVertex(int(n))) {
            memcpy(slots, source, n * sizeof(IMVertex));
        }
    }
    blockVertexCount += int32_t(n);
}

// Runs from end(), so the tops at that moment apply to the whole block. Projection times
// model-view sends a vertex through the model-view matrix first.
void IMGfx::writeVertexUniforms() {
    matricesChanged = 0;
    if (IMVertexUniforms* block = nextVertexUniform()) {
        const Matrix4x4& projection = matrixStacks[1][matrixStackTop[1]];
        const Matrix4x4& modelView = matrixStacks[0][matrixStackTop[0]];
        block->mvpMatrix = imgfx_multiply(projection, modelView);
        block->textureMatrix = matrixStacks[2][matrixStackTop[2]];
    }
}

void IMGfx::stalePipeline(IMPipelineHandle) const {
    ylErr_callFatalHandler("", 0, "Invalid handle");
}

void IMGfx::appendDraw(const IMDrawCommand& draw) {
    if (IMCommand* command = nextCommand()) {
        command->kind = IMCommandKind::Draw;
        command->draw = draw;
    }
}

// ---------------------------------------------------------------- slots

IMVertex* IMGfx::nextVertex(int n) {
    // Compares with the room left instead of adding n to the count, which could overflow.
    if (!vertexArray || n < 0 || n > maxVertices - numVertices) {
        return nullptr;
    }
    IMVertex* first = vertexArray + numVertices;
    numVertices += n;
    return first;
}

IMVertex* IMGfx::nextQuadVertex() {
    // The fourth corner starts the second triangle. With A B C in slots 0 to 2, A is copied to 3
    // (numVertices is then 4, 4 - 4 = 0), C to 4 (5 - 3 = 2), and D gets slot 5.
    if (blockVertexCount % 4 == 3) {
        // Corner A (three back), then corner C (two back once A is in).
        if (IMVertex* a = nextVertex(1)) {
            *a = vertexArray[numVertices - 4];
        }
        if (IMVertex* c = nextVertex(1)) {
            *c = vertexArray[numVertices - 3];
        }
    }
    return nextVertex(1);
}

IMVertexUniforms* IMGfx::nextVertexUniform() {
    if (!vertexUniforms || numVertexUniforms >= maxUniformBlocks) {
        return nullptr;
    }
    // The block handed out last is therefore numVertexUniforms - 1, the index end() stores in its
    // draws.
    return &vertexUniforms[numVertexUniforms++];
}

UniformData* IMGfx::nextUniformData() {
    // firstFragmentUniform already counts the records of closed blocks, so the sum is the next
    // free index; the array holds maxCommands records.
    if (!fragmentUniformRecords || firstFragmentUniform + numFragmentUniforms >= maxCommands) {
        return nullptr;
    }
    return &fragmentUniformRecords[firstFragmentUniform + numFragmentUniforms++];
}

IMCommand* IMGfx::nextCommand() {
    if (!commands || numCommands >= maxCommands) {
        return nullptr;
    }
    // The slot counts at once and may still hold an earlier frame's command, so the caller must
    // fill in the kind and its data before draw() runs.
    return &commands[numCommands++];
}

} // namespace yorla
