// Private to the layer: the replay of recorded commands as GL calls on the
// device thread.
#pragma once

#include "metal/mtl_device.h"
#include "metal/mtl_gl_internal.h"
#include "metal/mtl_pipeline_internal.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace mtl::detail {

class Core;
class BufferImpl;
class CommandBufferImpl;
class TextureImpl;
struct PassInfo;

// Lives on the device thread: turns recorded commands into GL calls, with a
// cache of the GL state so that repeated state costs nothing.
class Replayer {
public:
    explicit Replayer(Core& core);
    ~Replayer();

    void execute(CommandBufferImpl& commandBuffer);
    void present(TextureImpl& texture);
    void releaseChunks(std::vector<uint32_t>& chunks);

    void forgetTexture(uint64_t serial);
    void forgetBuffer(uint64_t serial);
    void forgetSampler(uint64_t serial);
    void forgetPipeline(uint64_t serial);

private:
    struct FboKey {
        std::array<uint64_t, 10> serial{};
        std::array<uint64_t, 10> where{}; // level << 32 | layer + 1 (0: whole level)
        bool operator==(const FboKey&) const = default;
    };
    struct FboKeyHash {
        size_t operator()(const FboKey& k) const;
    };
    struct Attachment {
        TextureImpl* texture = nullptr;
        uint64_t level = 0;
        uint64_t layer = 0;
    };

    struct State; // the encoder state being replayed

    void resetGl();
    GLuint framebufferFor(const Attachment* colors, uint32_t colorCount, const Attachment& depth,
                          const Attachment& stencil);
    void bindDrawFramebuffer(GLuint fbo);
    void beginPass(State& s, PassInfo& pass);
    void endPass(State& s);
    bool prepareDraw(State& s, CommandBufferImpl& cb);
    void applyPipeline(PipelineImpl& p);
    void applyDepthStencil(State& s);
    void applyRaster(State& s);
    void setRasterDiscard(bool on);
    void setScissorTest(bool on);
    void setColorMask(uint32_t attachment, uint8_t mask);
    void setDepthMask(bool on);
    void setStencilWriteMasks(GLuint front, GLuint back);
    bool bindUniforms(State& s, PipelineImpl& p, CommandBufferImpl& cb);
    void copyUniform(CommandBufferImpl& cb, const BufferImpl& source, uint64_t offset, uint32_t size,
                     uint32_t binding);

    Core& m_core;

    // GL state as last set.
    uint64_t m_pipeline = 0; // serial of the pipeline whose program and vertex array are bound
    GLuint m_drawFbo = 0;
    uint64_t m_unitTexture[2 * k_textureIndexCount] = {};
    uint64_t m_unitSampler[2 * k_textureIndexCount] = {};
    struct UboBinding {
        uint64_t serial = 0;
        uint64_t offset = 0;
        uint64_t size = 0;
    } m_ubo[k_bufferIndexCount];
    BlendState m_blend[k_colorAttachmentCount];
    float m_blendColor[4] = {0, 0, 0, 0};
    bool m_cull = false;
    GLenum m_cullFace = GL_BACK;
    GLenum m_frontFace = GL_CCW;
    bool m_depthTest = false;
    GLenum m_depthFunc = GL_LESS;
    bool m_depthMask = true;
    bool m_stencilTest = false;
    StencilFaceState m_stencilFront;
    StencilFaceState m_stencilBack;
    GLint m_stencilRef = 0;
    bool m_polygonOffset = false;
    float m_bias[3] = {0, 0, 0};
    float m_viewport[4] = {-1, -1, -1, -1};
    double m_depthRange[2] = {0, 1};
    bool m_scissorTest = false;
    int m_scissor[4] = {-1, -1, -1, -1};
    bool m_alphaToCoverage = false;
    bool m_alphaToOne = false;
    bool m_rasterDiscard = false;

    std::unordered_map<FboKey, GLuint, FboKeyHash> m_fbos;

    // Uniform data whose offset GL cannot bind is copied into these chunks.
    struct Chunk {
        GLuint name = 0;
        uint64_t serial = 0;
    };
    std::vector<Chunk> m_chunks;
    std::vector<uint32_t> m_freeChunks;
    uint32_t m_currentChunk = UINT32_MAX;
    uint64_t m_chunkUsed = 0;
};

} // namespace mtl::detail
