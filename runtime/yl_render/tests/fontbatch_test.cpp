// The font batch on the recording device: what it creates, what one flush
// sends, the colour bytes, the upload sizes, the vertex limit of the buffers
// and the teardown.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fatal_capture.h"
#include "log_test_support.h"
#include "memory_test_support.h"
#include "render_support/recording_device.h"
#include "glyph_test_font.h"
#include "yl_core/yl_math_types.h"
#include "yl_graphics/builtin_shader.h"
#include "yl_graphics/font.h"
#include "yl_render/builtin_shader_fontbatch.h"
#include "yl_render/fontbatch.h"

namespace {

using namespace yorla;
using rendertest::handleText;
using rendertest::RecordingDevice;

// A device that makes no shader, as back ends without built-in shader code do.
class ShaderlessDevice : public RecordingDevice {
public:
    // Runs the recording version first so that the description is still kept for inspection, then
    // drops its handle and reports a null one.
    ShaderHandle implCreateShader(const ShaderDesc& desc) override {
        RecordingDevice::implCreateShader(desc);
        return ShaderHandle{};
    }
};

// Holds the loaded font as a member, so it outlives the batches that the test bodies create and
// that are given its address.
class FontBatchTest : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // font that has no data.
        ASSERT_FALSE(testFontBytes().empty()) << k_testFontPath << " is missing: install fonts-dejavu-core";
        // allocateTTF returns the room for the given number of bytes, and the font has its data
        // only once the copy is done.
        memcpy(m_font.allocateTTF(testFontBytes().size()), testFontBytes().data(), testFontBytes().size());
    }

    // A batch over `device` with the test font as font 0.
    std::unique_ptr<FontBatch> make(RecordingDevice& device, int width = 512, int height = 512) {
        // Passes no allocator and expects index 0 because this is the first font added. The checks
        // are EXPECT and not ASSERT, since ASSERT can only be used in functions returning void.
        auto batch = std::make_unique<FontBatch>();
        batch->init(width, height, &device, nullptr);
        EXPECT_NE(batch->context, nullptr);
        EXPECT_EQ(batch->addFont("sans", &m_font), 0);
        batch->setSize(24.0f);
        return batch;
    }

    // The calls of the one flush that follows.
    static std::vector<std::string> flushCalls(FontBatch& batch, RecordingDevice& device) {
        // Remembers how many calls there were, so that those of init and of earlier flushes are
        // left out of the result.
        size_t mark = device.calls.size();
        batch.flush();
        return device.callsSince(mark);
    }

    // Spaces produce no vertices, so only the other characters count, at 6 vertices each. It works
    // byte by byte, which fits the plain ASCII texts used here.
    static int visibleGlyphs(const std::string& text) {
        int n = 0;
        for (char c : text) {
            n += c != ' ';
        }
        return n;
    }

    Font m_font;
};

TEST_F(FontBatchTest, InitCreatesTheAtlasBuffersShaderAndPipeline) {
    RecordingDevice device;
    std::unique_ptr<FontBatch> batch = make(device, 256, 128);

    // In this order: texture, the three buffers in one call, shader, pipeline.
    std::vector<std::string> creations;
    // Keeps only the calls that start with implCreate, cut at the first space, so handles and
    // arguments do not enter the comparison.
    for (const std::string& call : device.calls) {
        if (call.rfind("implCreate", 0) == 0) {
            creations.push_back(call.substr(0, call.find(' ')));
        }
    }
    EXPECT_EQ(creations, (std::vector<std::string>{"implCreateTexture", "implCreateBuffers", "implCreateShader",
                                                   "implCreatePipeline"}));

    ASSERT_EQ(device.textures.size(), 1u);
    const TextureDesc& texture = device.textures[0].desc;
    EXPECT_EQ(texture.format.type, TextureType::Texture2D);
    EXPECT_EQ(texture.format.width, 256u);
    EXPECT_EQ(texture.format.height, 128u);
    EXPECT_EQ(texture.format.texelFormat, TexelFormat::Luminance8);
    EXPECT_EQ(texture.format.mipCount, 1);
    // One byte per texel, so a row of 256 texels takes 256 bytes.
    EXPECT_EQ(texture.format.rowPitch, 256u);
    EXPECT_EQ(texture.usage, DisplayBufferUsage::Dynamic);
    EXPECT_EQ(texture.minFilter, SamplerFilter::LinearMipLinear);
    EXPECT_EQ(texture.magFilter, SamplerFilter::Linear);
    EXPECT_EQ(texture.wrapU, SamplerWrap::Repeat);
    EXPECT_EQ(texture.wrapV, SamplerWrap::Repeat);
    EXPECT_EQ(texture.wrapW, SamplerWrap::Repeat);
    EXPECT_EQ(texture.samplerMode, 1);
    // The atlas starts without content; glyphs reach it later, through the texture update in
    // flush.
    EXPECT_EQ(texture.contentPtr(), nullptr);
    EXPECT_EQ(batch->atlasTexture, device.textures[0].handle);

    struct BufferCase {
        uint32_t size, stride;
    };
    // All three buffers have room for the same 8,192 vertices: 65536 / 8 for positions and texture
    // coordinates, 32768 / 4 for colours.
    const BufferCase buffers[3] = {{65536, 8}, {65536, 8}, {32768, 4}};
    ASSERT_EQ(device.buffers.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const BufferDesc& desc = device.buffers[size_t(i)].desc;
        EXPECT_EQ(desc.size, buffers[i].size) << i;
        EXPECT_EQ(desc.stride, buffers[i].stride) << i;
        EXPECT_EQ(desc.type, DisplayBufferType::Vertex) << i;
        EXPECT_EQ(desc.usage, DisplayBufferUsage::Dynamic) << i;
        EXPECT_EQ(desc.data, nullptr) << i;
        EXPECT_EQ(batch->vertexBuffers[i], device.buffers[size_t(i)].handle) << i;
    }

    ASSERT_EQ(device.shaders.size(), 1u);
    const RecordingDevice::ShaderCopy& shader = device.shaders[0];
    EXPECT_EQ(shader.stages[0].entryPoint, "vertexMain");
    EXPECT_EQ(shader.stages[1].entryPoint, "fragmentMain");
    const ShaderStageDesc& vertex = shader.desc.stages[0];
    // The 64 bytes are one 4x4 float matrix, the projection that flush sends.
    ASSERT_EQ(vertex.numUniformBlocks, 1);
    EXPECT_EQ(vertex.uniformBlocks[0].size, 64);
    EXPECT_EQ(vertex.uniformBlocks[0].bindingSlot, 0);
    EXPECT_STREQ(vertex.uniformBlocks[0].elementNames[0], "c_mvpMatrix");
    const ShaderStageDesc& fragment = shader.desc.stages[1];
    ASSERT_EQ(fragment.numSamplers, 1);
    EXPECT_STREQ(fragment.samplers[0].name, "textureMap");
    EXPECT_EQ(fragment.samplers[0].type, TextureType::Texture2D);
    EXPECT_EQ(batch->shader, shader.handle);

    ASSERT_EQ(device.pipelines.size(), 1u);
    const PipelineDesc& pipeline = device.pipelines[0].desc;
    struct AttributeCase {
        uint8_t buffer;
        VertexAttributeFormat format;
    };
    // Attributes and buffers are ordered differently: the shader takes position, colour, texture
    // coordinate, while the buffers are position, texture coordinate, colour. The second attribute
    // therefore reads buffer 2 and the third reads buffer 1.
    const AttributeCase attributes[3] = {{0, VertexAttributeFormat::Float2},
                                         {2, VertexAttributeFormat::UNorm8x4},
                                         {1, VertexAttributeFormat::Float2}};
    ASSERT_EQ(pipeline.vertexLayout.attributeCount, 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pipeline.vertexLayout.attributes[i].bufferIndex, attributes[i].buffer) << i;
        EXPECT_EQ(pipeline.vertexLayout.attributes[i].format, attributes[i].format) << i;
        // Each buffer holds a single attribute, so the offsets are zero and the strides below
        // equal the attribute sizes.
        EXPECT_EQ(pipeline.vertexLayout.attributes[i].offset, 0) << i;
    }
    ASSERT_EQ(pipeline.vertexLayout.bufferCount, 3u);
    EXPECT_EQ(pipeline.vertexLayout.buffers[0].stride, 8);
    EXPECT_EQ(pipeline.vertexLayout.buffers[1].stride, 8);
    EXPECT_EQ(pipeline.vertexLayout.buffers[2].stride, 4);
    // The pipeline stores the shader's handle, which is why the shader has to be created first.
    EXPECT_EQ(pipeline.shaderHandle, shader.handle);
    const ColorBlendState& blend = pipeline.blendState.attachments[0].blend;
    EXPECT_EQ(blend.enabled, 1);
    EXPECT_EQ(blend.sourceRGB, BlendFactor::One);
    EXPECT_EQ(blend.destinationRGB, BlendFactor::OneMinusSourceAlpha);
    EXPECT_EQ(pipeline.depthStencilState.depthCompare, CompareFunc::Always);
    EXPECT_FALSE(pipeline.depthStencilState.depthWriteEnabled);
    EXPECT_EQ(pipeline.rasterizerState.cullMode, CullMode::None);
    EXPECT_EQ(pipeline.primitiveType, PrimitiveType::TriangleList);
    EXPECT_EQ(batch->pipeline, device.pipelines[0].handle);

    // The bindings: the three buffers in order and the atlas as fragment texture 0.
    const BindingSet& b = batch->bindings;
    ASSERT_EQ(b.numVertexBuffers, 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(b.vertexBuffers[i], batch->vertexBuffers[i]);
        EXPECT_EQ(b.vertexBufferOffsets[i], 0u);
    }
    ASSERT_EQ(b.textures[int(ShaderStageIndex::Fragment)].count, 1u);
    EXPECT_EQ(b.textures[int(ShaderStageIndex::Fragment)].handles[0], batch->atlasTexture);
}

TEST_F(FontBatchTest, ShaderCodeFollowsTheDeviceKind) {
    // The expected code comes from the same arrays as the batch's own, so the Metal case can
    // compare contents as well as sizes.
    const BuiltinShaderCode generated =
        builtinShader_code(k_shader_applea9_fontbatch_vs_bytecode, k_shader_applea9_fontbatch_vs_source_code,
                           k_shader_applea9_fontbatch_fs_bytecode, k_shader_applea9_fontbatch_fs_source_code);
    // With both flags false, the stages carry no pointers at all. That differs from the empty
    // case, where the pointers exist and the size is 0.
    struct Case {
        GraphicsPlumbingType type;
        bool code;  // the generated code
        bool empty; // empty texts of size 0
    };
    for (const Case& c : {Case{GraphicsPlumbingType::Metal, true, false}, Case{GraphicsPlumbingType::Null, false, true},
                          Case{GraphicsPlumbingType::D3D11, false, false}}) {
        SCOPED_TRACE(int(c.type));
        RecordingDevice device;
        // Must come before make, because init runs in there and chooses the code by the device
        // kind.
        device.setCaps(c.type, TexelFormat::BGRA32);
        std::unique_ptr<FontBatch> batch = make(device);
        ASSERT_EQ(device.shaders.size(), 1u);
        const RecordingDevice::StageCopy& vs = device.shaders[0].stages[0];
        const RecordingDevice::StageCopy& fs = device.shaders[0].stages[1];
        // Samples one form per stage, the vertex bytecode and the fragment source text. Both the
        // generated and the empty case count as having code.
        EXPECT_EQ(vs.hasBytecode, c.code || c.empty);
        EXPECT_EQ(fs.hasSourceCode, c.code || c.empty);
        if (c.code) {
            EXPECT_EQ(vs.bytecode.size(), generated.vertexBytecode.size);
            EXPECT_EQ(0, memcmp(vs.bytecode.data(), generated.vertexBytecode.data, vs.bytecode.size()));
            EXPECT_EQ(fs.sourceCode, std::string(generated.fragmentSource.text, generated.fragmentSource.length));
        } else {
            EXPECT_TRUE(vs.bytecode.empty());
            EXPECT_TRUE(fs.sourceCode.empty());
        }
    }
    // A device that makes no shader leaves the pipeline without one, and the batch still draws.
    ShaderlessDevice device;
    std::unique_ptr<FontBatch> batch = make(device);
    ASSERT_EQ(device.pipelines.size(), 1u);
    // The null handle is passed on into the pipeline, and creation carries on instead of stopping.
    EXPECT_TRUE(device.pipelines[0].desc.shaderHandle.isNull());
    batch->draw(10.0f, 50.0f, "x");
    batch->flush();
    EXPECT_EQ(device.callsStartingWith("implDraw"), (std::vector<std::string>{"implDraw 0 6 1"}));
}

// Draw calls only collect vertices; flush uploads them together and issues one draw for all of
// them.
TEST_F(FontBatchTest, OneFlushDrawsEveryDrawCallInOneDraw) {
    RecordingDevice device;
    std::unique_ptr<FontBatch> batch = make(device);
    const std::string first = "Hello there", second = "World!";
    batch->draw(100.0f, 100.0f, first.c_str());
    batch->draw(100.0f, 200.0f, second.c_str());
    // The texts have 10 and 6 visible characters, which makes 96 vertices and a position upload of
    // 768 bytes. That is already a multiple of 16, so no rounding shows here.
    int vertices = 6 * (visibleGlyphs(first) + visibleGlyphs(second));

    std::vector<std::string> calls = flushCalls(*batch, device);
    const std::string atlas = handleText(batch->atlasTexture.value);
    std::string bindings = "bindResources";
    for (int i = 0; i < 3; ++i) {
        bindings += " v" + std::to_string(i) + "=" + handleText(batch->vertexBuffers[i].value) + "@0";
    }
    // The atlas, three buffer uploads, the pipeline, the uniforms, the bindings and the draw. The
    // atlas goes up before the draw because the new glyphs are sampled by it.
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(calls[0], "updateTexture " + atlas);
    EXPECT_EQ(calls[1], "implUpdateBuffer " + handleText(batch->vertexBuffers[0].value) + " " +
                            std::to_string(vertices * 8));
    EXPECT_EQ(calls[4], "applyPipelineState " + handleText(batch->pipeline.value));
    EXPECT_EQ(calls[5], "implApplyUniforms 0 0 64");
    // Compares only the start of the text, up to the three vertex buffers at offset 0; the next
    // check looks for the atlas anywhere in the same call.
    EXPECT_EQ(calls[6].rfind(bindings, 0), 0u) << calls[6];
    EXPECT_NE(calls[6].find(atlas), std::string::npos) << calls[6];
    EXPECT_EQ(calls[7], "implDraw 0 " + std::to_string(vertices) + " 1");

    // The canvas projection: (0, 0) at the top left and (1920, 1080) at the bottom right of clip space.
    ASSERT_EQ(device.uniforms.size(), 1u);
    float m[16];
    memcpy(m, device.uniforms[0].bytes.data(), sizeof m);
    struct Point {
        float x, y, clipX, clipY;
    };
    // x maps to 2x / 1920 - 1 and y to 1 - 2y / 1080. For (480, 810) this gives 0.5 - 1 = -0.5 and
    // 1 - 1.5 = -0.5.
    for (const Point& p : {Point{0, 0, -1, 1}, Point{1920, 1080, 1, -1}, Point{960, 540, 0, 0}, Point{480, 810, -0.5f, -0.5f}}) {
        // The matrix is read by columns, with the translation in elements 12 and 13. The z terms
        // are left out because the points lie at z = 0.
        EXPECT_FLOAT_EQ(m[0] * p.x + m[4] * p.y + m[12], p.clipX);
        EXPECT_FLOAT_EQ(m[1] * p.x + m[5] * p.y + m[13], p.clipY);
        EXPECT_FLOAT_EQ(m[3] * p.x + m[7] * p.y + m[15], 1.0f);
    }
    EXPECT_FLOAT_EQ(m[10], -1.0f);

    // Emptied: the next flush sends nothing.
    EXPECT_TRUE(flushCalls(*batch, device).empty());
}

// An upload can be longer than its vertices: for "a" the 24 bytes of colour are sent as 32. The
// rounded size, not the exact one, is what must fit the buffer.
TEST_F(FontBatchTest, UploadSizesAreRoundedUpTo16) {
    struct Case {
        const char* text;
        uint32_t positions, colors; // bytes, texture coordinates as positions
    };
    // 6 vertices: 48 and 24 -> 32; 12: 96 and 48; 18: 144 and 72 -> 80.
    for (const Case& c : {Case{"a", 48, 32}, Case{"ab", 96, 48}, Case{"abc", 144, 80}}) {
        SCOPED_TRACE(c.text);
        RecordingDevice device;
        std::unique_ptr<FontBatch> batch = make(device);
        batch->draw(0.0f, 40.0f, c.text);
        // Leaves only the updates of the flush that follows, in buffer order.
        device.updates.clear();
        batch->flush();
        ASSERT_EQ(device.updates.size(), 3u);
        EXPECT_EQ(device.updates[0].buffer, batch->vertexBuffers[0]);
        EXPECT_EQ(device.updates[0].bytes.size(), c.positions);
        EXPECT_EQ(device.updates[1].buffer, batch->vertexBuffers[1]);
        EXPECT_EQ(device.updates[1].bytes.size(), c.positions);
        EXPECT_EQ(device.updates[2].buffer, batch->vertexBuffers[2]);
        EXPECT_EQ(device.updates[2].bytes.size(), c.colors);
    }
}

TEST_F(FontBatchTest, FlushWithoutVerticesDoesNothingAndTheAtlasStaysDirty) {
    RecordingDevice device;
    std::unique_ptr<FontBatch> batch = make(device);
    // Adding a font and setting a size put no glyph into the atlas, so there is nothing to upload
    // yet.
    EXPECT_FALSE(batch->atlasDirty);
    EXPECT_TRUE(flushCalls(*batch, device).empty()) << "nothing drawn, clean atlas";

    batch->draw(10.0f, 50.0f, "Text");
    EXPECT_TRUE(batch->atlasDirty);
    // Drops the collected vertices but not the glyphs already placed in the atlas. The dirty flag
    // has to survive, or those glyphs would count as cached without ever having reached the
    // texture.
    batch->rewind();
    EXPECT_TRUE(flushCalls(*batch, device).empty()) << "rewound, dirty atlas";
    EXPECT_TRUE(batch->atlasDirty);

    // The same glyphs again come from the atlas: no new change, yet the earlier one is uploaded.
    batch->draw(10.0f, 50.0f, "Text");
    std::vector<std::string> calls = flushCalls(*batch, device);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], "updateTexture " + handleText(batch->atlasTexture.value));
    // Four glyphs at 6 vertices. The vertices that were rewound are not drawn along with them.
    EXPECT_EQ(calls.back(), "implDraw 0 24 1");
    EXPECT_FALSE(batch->atlasDirty);

    // Cached glyphs later: drawn without an upload.
    batch->draw(10.0f, 50.0f, "Text");
    // The one upload so far is that of the flush above: drawing cached glyphs neither uploads by
    // itself nor makes the next flush do it.
    EXPECT_TRUE(device.callsStartingWith("updateTexture").size() == 1u);
    flushCalls(*batch, device);
    EXPECT_EQ(device.callsStartingWith("updateTexture").size(), 1u);
}

TEST_F(FontBatchTest, ColoursBecomeBytesWithoutSRGB) {
    struct Case {
        float rgba[4];
        uint8_t bytes[4];
    };
    // A channel is clamped to 0..1, multiplied by 255 and rounded. In the second row 63.75 becomes
    // 64, 191.25 becomes 191, 0.51 becomes 1 and 130.05 becomes 130.
    const Case cases[] = {
        {{1.2f, 0.5f, -1.0f, 1.0f}, {255, 128, 0, 255}},    // clamped; 127.5 rounds to even
        {{0.25f, 0.75f, 0.002f, 0.51f}, {64, 191, 1, 130}}, // linear, not sRGB-encoded (0.25 would give 137)
    };
    for (const Case& c : cases) {
        // setColor takes a Color4 or an array of four floats, and both ways must end in the same
        // bytes.
        for (bool asColor4 : {true, false}) {
            RecordingDevice device;
            std::unique_ptr<FontBatch> batch = make(device);
            if (asColor4) {
                batch->setColor(Color4{c.rgba[0], c.rgba[1], c.rgba[2], c.rgba[3]});
            } else {
                batch->setColor(c.rgba);
            }
            batch->draw(0.0f, 40.0f, "i");
            device.updates.clear();
            batch->flush();
            ASSERT_EQ(device.updates.size(), 3u);
            const std::vector<uint8_t>& colors = device.updates[2].bytes;
            // One glyph has 6 vertices, each with its own copy of the colour. That is 24 bytes of
            // a 32-byte upload, so the loop stops before the padding.
            for (int v = 0; v < 6; ++v) {
                EXPECT_EQ(0, memcmp(&colors[size_t(v) * 4], c.bytes, 4)) << c.rgba[0] << " vertex " << v;
            }
        }
    }
}

// A glyph drawn at size 64 does not fit into a 32 by 32 atlas. The draw call itself ends in the
// fatal error; the atlas does not grow and the glyph is not skipped.
TEST_F(FontBatchTest, AFullAtlasIsNotSupported) {
    RecordingDevice device;
    std::unique_ptr<FontBatch> batch = make(device, 32, 32);
    batch->setSize(64.0f);
    EXPECT_FATAL(batch->draw(0.0f, 64.0f, "W"), "Not supported");
}

TEST_F(FontBatchTest, OneFlushDrawsAtMostTheBuffersRoom) {
    RecordingDevice device;
    std::unique_ptr<FontBatch> batch = make(device);
    batch->setSize(8.0f);
    // No spaces, so each line adds exactly 100 glyphs, or 600 vertices.
    const std::string line(100, 'e');
    // Installed before the first flush and kept to the end of the test, so it sees the warnings of
    // all the flushes below.
    RecordingSlot slot(0, YL_LOG_WARNING);

    // 1,400 glyphs, 8,400 vertices: the first 1,365 glyphs fill 8,190 of the 8,192 places.
    for (int i = 0; i < 14; ++i) {
        batch->draw(0.0f, 10.0f * float(i + 1), line.c_str());
    }
    device.updates.clear();
    std::vector<std::string> calls = flushCalls(*batch, device);
    // The draw stops at a whole glyph: 8192 / 6 is 1,365 with 2 places left over, and 1,365 * 6 =
    // 8,190.
    EXPECT_EQ(calls.back(), "implDraw 0 8190 1");
    ASSERT_EQ(device.updates.size(), 3u);
    // 8,190 * 8 = 65,520 is a multiple of 16 already. The colours, 8,190 * 4 = 32,760, round up to
    // 32,768, which is exactly the size of their buffer.
    EXPECT_EQ(device.updates[0].bytes.size(), 65520u);
    EXPECT_EQ(device.updates[1].bytes.size(), 65520u);
    EXPECT_EQ(device.updates[2].bytes.size(), 32768u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_LE(device.updates[i].bytes.size(), device.buffers[i].desc.size);
    }
    // The 35 glyphs over the limit are dropped with the rest and do not carry over into the next
    // flush.
    EXPECT_TRUE(batch->positions.empty());

    // Over the limit again: drawn the same way, with no second warning; below it, all of it.
    for (int i = 0; i < 14; ++i) {
        batch->draw(0.0f, 10.0f * float(i + 1), line.c_str());
    }
    EXPECT_EQ(flushCalls(*batch, device).back(), "implDraw 0 8190 1");
    batch->draw(0.0f, 10.0f, line.c_str());
    EXPECT_EQ(flushCalls(*batch, device).back(), "implDraw 0 600 1");

    std::vector<RecordedEntry> entries = slot.recorder.entries();
    // Two flushes went over the limit but only one entry is there. Its message names the 8,400
    // vertices that were asked for, not the 8,190 drawn.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, YL_LOG_WARNING);
    EXPECT_NE(entries[0].message.find("8400"), std::string::npos) << entries[0].message;
}

TEST_F(FontBatchTest, ShutdownDestroysEverythingOnce) {
    const std::vector<std::string> destroys = {"implDestroyBuffers", "implDestroyPipeline", "implDestroyShader",
                                               "implDestroyTexture"};
    {
        // Declared before the batch so that it is destroyed after it, since the batch's destructor
        // also calls shutdown work on the device.
        RecordingDevice device;
        std::unique_ptr<FontBatch> batch = make(device);
        // The three buffers go in a single call that lists their handles in order, matching the
        // way they were created.
        std::string buffers = "implDestroyBuffers 3";
        for (BufferHandle b : batch->vertexBuffers) {
            buffers += " " + handleText(b.value);
        }
        batch->shutdown();
        // The context becomes null, but the pipeline, shader and texture handles keep their
        // values: the comparisons below read them after the shutdown.
        EXPECT_EQ(batch->context, nullptr);
        EXPECT_EQ(device.callsStartingWith("implDestroyBuffers"), std::vector<std::string>{buffers});
        EXPECT_EQ(device.callsStartingWith("implDestroyPipeline"),
                  std::vector<std::string>{"implDestroyPipeline " + handleText(batch->pipeline.value)});
        EXPECT_EQ(device.callsStartingWith("implDestroyShader"),
                  std::vector<std::string>{"implDestroyShader " + handleText(batch->shader.value)});
        EXPECT_EQ(device.callsStartingWith("implDestroyTexture"),
                  std::vector<std::string>{"implDestroyTexture " + handleText(batch->atlasTexture.value)});
        size_t after = device.calls.size();
        batch->shutdown();
        batch.reset();
        EXPECT_EQ(device.calls.size(), after) << "a second shutdown and the destructor destroy nothing more";
    }
    {
        // The destructor alone does the same.
        RecordingDevice device;
        // The batch is dropped as soon as it is made, without a call to shutdown.
        make(device).reset();
        for (const std::string& call : destroys) {
            EXPECT_EQ(device.callsStartingWith(call).size(), 1u) << call;
        }
    }
}

TEST_F(FontBatchTest, FontsAndArrays) {
    RecordingDevice device;
    // Lives outside the inner block so that the count of live allocations can still be read after
    // the batch is gone.
    BumpBacking backing;
    {
        FontBatch batch;
        batch.init(256, 256, &device, &backing.allocator);
        // The arrays' room comes from the given allocator; the atlas's own memory does not.
        EXPECT_EQ(backing.live, 3);
        for (const DynArray<float>* array : {&batch.positions, &batch.texcoords}) {
            EXPECT_EQ(array->allocator(), &backing.allocator);
            // The capacity counts floats and a vertex takes two, so 8,192 floats cover 4,096
            // vertices before the array has to grow.
            EXPECT_GE(array->capacity(), 8192u);
        }
        EXPECT_EQ(batch.colors.allocator(), &backing.allocator);
        EXPECT_GE(batch.colors.capacity(), 8192u);

        Font empty;
        // A font without data is refused with -1 and uses up no index: the next font still gets 0.
        EXPECT_EQ(batch.addFont("empty", &empty), -1);
        std::string name(80, 'n');
        EXPECT_EQ(batch.addFont(name.c_str(), &m_font), 0);
        // A long name does not make addFont fail; of the 80 characters the first 63 are kept.
        EXPECT_EQ(std::string(glyphAtlas_fontName(batch.context, 0)), name.substr(0, 63));
    }
    EXPECT_EQ(backing.live, 0) << "the destructor releases the arrays";
}

} // namespace
