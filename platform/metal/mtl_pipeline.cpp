// Render pipeline states (linked GL programs with their vertex arrays) and
// depth-stencil states.
#include "metal/mtl_pipeline_internal.h"
#include "metal/mtl_core_internal.h"
#include "metal/mtl_formats_internal.h"
#include "metal/mtl_gl_internal.h"
#include "metal/mtl_library_internal.h"
#include "metal/mtl_object_internal.h"
#include "metal/mtl_replay_internal.h"

#include <algorithm>
#include <cstring>

namespace mtl {

using namespace detail;

namespace {

// Turns descriptors into the state that draws need: a linked program with its vertex array,
// formats and blending translated to GL values, and depth-stencil settings. Pipeline creation
// checks the descriptor and gathers the vertex buffer layouts first, then links on the device's
// thread, where the program's active inputs, uniform blocks and samplers are checked in turn. The
// order matters: range checks guard the lookups in the constant tables, and the vertex array is
// built from the gathered layouts. A refused pipeline gives null with an error, while a refused
// depth-stencil state gives null with a report to the message handler.
struct VertexFormatInfo {
    VertexFormat format;
    GLint components;
    GLenum type;
    GLboolean normalized;
    uint32_t bytes;
};

// `bytes` is the component count times the component size, so UShort4Normalized takes 4 x 2 = 8.
// It must stay right for each row, because the bytes needed per layout are worked out from it. A
// format without a row is refused at pipeline creation.
const VertexFormatInfo k_vertexFormats[] = {
    {VertexFormat::UChar4Normalized, 4, GL_UNSIGNED_BYTE, GL_TRUE, 4},
    {VertexFormat::Char4Normalized, 4, GL_BYTE, GL_TRUE, 4},
    {VertexFormat::UShort2Normalized, 2, GL_UNSIGNED_SHORT, GL_TRUE, 4},
    {VertexFormat::UShort4Normalized, 4, GL_UNSIGNED_SHORT, GL_TRUE, 8},
    {VertexFormat::Short2Normalized, 2, GL_SHORT, GL_TRUE, 4},
    {VertexFormat::Short4Normalized, 4, GL_SHORT, GL_TRUE, 8},
    {VertexFormat::Float, 1, GL_FLOAT, GL_FALSE, 4},
    {VertexFormat::Float2, 2, GL_FLOAT, GL_FALSE, 8},
    {VertexFormat::Float3, 3, GL_FLOAT, GL_FALSE, 12},
    {VertexFormat::Float4, 4, GL_FLOAT, GL_FALSE, 16},
};

// Null both for `Invalid` and for a format without a row. Pipeline creation tests for `Invalid`
// first to tell an unused attribute from an unavailable format.
const VertexFormatInfo* vertexFormatInfo(VertexFormat f) {
    for (const VertexFormatInfo& v : k_vertexFormats) {
        if (v.format == f) {
            return &v;
        }
    }
    return nullptr;
}

// Indexed by the numeric value of the blend factor, so the order must match the enum. The creation
// check that lets through 0 to 14 matches these 15 entries; change both together.
const GLenum k_blendFactors[] = {
    GL_ZERO,
    GL_ONE,
    GL_SRC_COLOR,
    GL_ONE_MINUS_SRC_COLOR,
    GL_SRC_ALPHA,
    GL_ONE_MINUS_SRC_ALPHA,
    GL_DST_COLOR,
    GL_ONE_MINUS_DST_COLOR,
    GL_DST_ALPHA,
    GL_ONE_MINUS_DST_ALPHA,
    GL_SRC_ALPHA_SATURATE,
    GL_CONSTANT_COLOR,
    GL_ONE_MINUS_CONSTANT_COLOR,
    GL_CONSTANT_ALPHA,
    GL_ONE_MINUS_CONSTANT_ALPHA,
};
// Indexed by the blend operation's value; the creation check admits 0 to 4.
const GLenum k_blendOperations[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
// Indexed by the compare function's value, 0 to 7, for both the depth test and the stencil test.
const GLenum k_compare[] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                            GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
// Indexed by the stencil operation's value, 0 to 7. Entries 3 and 4 clamp at the ends of the
// range; 6 and 7 wrap round.
const GLenum k_stencilOps[] = {GL_KEEP, GL_ZERO,   GL_REPLACE,   GL_INCR,
                               GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};

// Decides which uniforms outside a block count as textures. A type that is not listed here makes
// the link step refuse the whole pipeline, so a new sampler kind has to be added before shaders
// can use it.
bool isSamplerType(GLenum type) {
    switch (type) {
        case GL_SAMPLER_1D:
        case GL_SAMPLER_2D:
        case GL_SAMPLER_3D:
        case GL_SAMPLER_CUBE:
        case GL_SAMPLER_1D_SHADOW:
        case GL_SAMPLER_2D_SHADOW:
        case GL_SAMPLER_1D_ARRAY:
        case GL_SAMPLER_2D_ARRAY:
        case GL_SAMPLER_2D_ARRAY_SHADOW:
        case GL_SAMPLER_CUBE_SHADOW:
        case GL_SAMPLER_2D_MULTISAMPLE:
        case GL_INT_SAMPLER_2D:
        case GL_INT_SAMPLER_2D_ARRAY:
        case GL_INT_SAMPLER_3D:
        case GL_INT_SAMPLER_CUBE:
        case GL_UNSIGNED_INT_SAMPLER_2D:
        case GL_UNSIGNED_INT_SAMPLER_2D_ARRAY:
        case GL_UNSIGNED_INT_SAMPLER_3D:
        case GL_UNSIGNED_INT_SAMPLER_CUBE:
            return true;
        default:
            return false;
    }
}

// GL cuts a name that does not fit and still ends it with a zero, so a very long name comes back
// as its first 255 characters.
std::string resourceName(GLuint program, GLenum interface, GLuint index) {
    char name[256] = {};
    glGetProgramResourceName(program, interface, index, GLsizei(sizeof name), nullptr, name);
    return name;
}

// Links the program and reads what it expects; fills `problem` on failure.
void linkOnDeviceThread(PipelineImpl& p, const RenderPipelineDescriptor& d, std::string* problem) {
    // A non-empty `problem` is the only sign of failure. Early returns may leave a program in `p`
    // without a vertex array; the destructor of `p` deletes what is there.
    p.program = glCreateProgram();
    GLuint vs = impl(d.vertexFunction.get())->shader->name;
    glAttachShader(p.program, vs);
    GLuint fs = 0;
    if (d.fragmentFunction) {
        fs = impl(d.fragmentFunction.get())->shader->name;
        glAttachShader(p.program, fs);
    }
    glLinkProgram(p.program);
    // The linked program no longer needs the shader objects. Left attached, a shader deleted by
    // its last owner would only be marked for deletion and live on as long as the program.
    glDetachShader(p.program, vs);
    if (fs) {
        glDetachShader(p.program, fs);
    }
    GLint ok = GL_FALSE;
    glGetProgramiv(p.program, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetProgramiv(p.program, GL_INFO_LOG_LENGTH, &length);
        // The reported length counts the closing zero and is 0 when there is no log, so at least
        // one byte is kept for the terminator.
        std::string info(size_t(std::max(length, 1)), '\0');
        glGetProgramInfoLog(p.program, GLsizei(info.size()), nullptr, info.data());
        // Drops the closing zero and any unused tail, so that they do not end up inside the error
        // text.
        info.resize(strlen(info.c_str()));
        *problem = "the functions do not link:\n" + info;
        return;
    }

    GLint count = 0;
    // Only active inputs are listed: an input the linker removed needs no vertex attribute, and a
    // described attribute the shader does not read is no error.
    glGetProgramInterfaceiv(p.program, GL_PROGRAM_INPUT, GL_ACTIVE_RESOURCES, &count);
    for (GLint i = 0; i < count; ++i) {
        const GLenum props[] = {GL_LOCATION};
        GLint location = -1;
        glGetProgramResourceiv(p.program, GL_PROGRAM_INPUT, GLuint(i), 1, props, 1, nullptr, &location);
        if (location < 0) {
            continue; // built-in inputs
        }
        // The range test has to come first, as it keeps the lookup in `attributes` inside the
        // array.
        if (location >= GLint(k_vertexAttributeCount) ||
            d.vertexDescriptor.attributes[location].format == VertexFormat::Invalid) {
            *problem = "vertex input \"" + resourceName(p.program, GL_PROGRAM_INPUT, GLuint(i)) +
                       "\" at location " + std::to_string(location) +
                       " is not described by the vertex descriptor";
            return;
        }
    }

    glGetProgramInterfaceiv(p.program, GL_UNIFORM_BLOCK, GL_ACTIVE_RESOURCES, &count);
    for (GLint i = 0; i < count; ++i) {
        const GLenum props[] = {GL_BUFFER_BINDING, GL_BUFFER_DATA_SIZE};
        GLint values[2] = {};
        glGetProgramResourceiv(p.program, GL_UNIFORM_BLOCK, GLuint(i), 2, props, 2, nullptr, values);
        // The binding comes from the shader's own layout qualifier and serves directly as the
        // buffer index.
        if (values[0] < 0 || values[0] >= GLint(k_bufferIndexCount)) {
            *problem = "uniform block \"" + resourceName(p.program, GL_UNIFORM_BLOCK, GLuint(i)) +
                       "\" uses binding " + std::to_string(values[0]) + "; bindings 0 to 15 exist";
            return;
        }
        // The size is what GL requires of the buffer range behind this block, kept here with the
        // binding it applies to.
        p.blocks.push_back({uint32_t(values[0]), uint32_t(values[1])});
    }

    glGetProgramInterfaceiv(p.program, GL_UNIFORM, GL_ACTIVE_RESOURCES, &count);
    for (GLint i = 0; i < count; ++i) {
        const GLenum props[] = {GL_TYPE, GL_BLOCK_INDEX, GL_LOCATION, GL_ARRAY_SIZE};
        GLint values[4] = {};
        glGetProgramResourceiv(p.program, GL_UNIFORM, GLuint(i), 4, props, 4, nullptr, values);
        // GL gives block index -1 to uniforms of the default block, which is where samplers live.
        // Block members are covered by the loop above.
        if (values[1] != -1) {
            continue; // inside a uniform block
        }
        std::string name = resourceName(p.program, GL_UNIFORM, GLuint(i));
        if (name.starts_with("gl_")) {
            continue;
        }
        if (!isSamplerType(GLenum(values[0]))) {
            *problem = "uniform \"" + name +
                       "\" is outside a uniform block; only uniform blocks and textures "
                       "can be bound";
            return;
        }
        // Elements of a sampler array have consecutive locations and each holds its own unit. An
        // array of 3 at location 5 is read at locations 5, 6 and 7.
        for (GLint j = 0; j < std::max(values[3], 1); ++j) {
            GLint unit = -1;
            // A freshly linked program holds the units given by the shader's binding qualifiers,
            // so reading the uniform back yields the unit to bind to.
            glGetUniformiv(p.program, values[2] + j, &unit);
            if (unit < 0 || unit >= GLint(2 * k_textureIndexCount)) {
                *problem =
                    "texture \"" + name + "\" uses unit " + std::to_string(unit) + "; units 0 to 23 exist";
                return;
            }
            // Several samplers may name the same unit. Two samplers on unit 3 leave one entry, so
            // `units` holds each unit once.
            bool seen = std::any_of(p.units.begin(), p.units.end(),
                                    [&](const TextureUnitUse& u) { return u.unit == uint32_t(unit); });
            if (!seen) {
                p.units.push_back({uint32_t(unit)});
            }
        }
    }

    // Built last, so a program refused above never gets a vertex array.
    glCreateVertexArrays(1, &p.vao);
    for (uint32_t k = 0; k < k_vertexAttributeCount; ++k) {
        const VertexAttributeDescriptor& a = d.vertexDescriptor.attributes[k];
        const VertexFormatInfo* v = vertexFormatInfo(a.format);
        if (!v) {
            continue;
        }
        glEnableVertexArrayAttrib(p.vao, k);
        // This call feeds the shader floating-point values: with `normalized` set, an unsigned
        // byte of 255 arrives as 1.0. The offset is relative to the start of a vertex, not of the
        // buffer.
        glVertexArrayAttribFormat(p.vao, k, v->components, v->type, v->normalized, GLuint(a.offset));
        // The binding point is the descriptor's buffer index, so attributes interleaved in one
        // buffer share one binding and its divisor.
        glVertexArrayAttribBinding(p.vao, k, a.bufferIndex);
    }
    for (const PipelineImpl::Layout& layout : p.layouts) {
        // Divisor 0 advances per vertex. A step rate of 2 with per-instance stepping moves to the
        // next element after every second instance.
        glVertexArrayBindingDivisor(p.vao, layout.bufferIndex,
                                    layout.perInstance ? GLuint(layout.stepRate) : 0);
    }
}

} // namespace

namespace detail {

// Also runs for pipelines that were refused. One refused before linking has neither GL object,
// hence the tests.
PipelineImpl::~PipelineImpl() {
    if (program) {
        glDeleteProgram(program);
    }
    if (vao) {
        glDeleteVertexArrays(1, &vao);
    }
    // The serial identifies the pipeline here because GL may give a deleted program's name to a
    // new one.
    core->replayer().forgetPipeline(serial);
}

} // namespace detail

Ref<RenderPipelineState> Device::newRenderPipelineStateWithDescriptor(const RenderPipelineDescriptor& d,
                                                                      Ref<Error>* error) {
    DeviceImpl* device = impl(this);
    Core* core = device->core();
    auto fail = [&](ErrorCode code, const std::string& why) -> Ref<RenderPipelineState> {
        // The error argument is optional; callers that pass null just get the empty `Ref`.
        if (error) {
            *error = Error::make(code, why);
        }
        return nullptr;
    };
    if (!d.vertexFunction || d.vertexFunction->functionType() != FunctionType::Vertex) {
        return fail(ErrorCode::unsupported, "the pipeline needs a vertex function");
    }
    if (d.fragmentFunction && d.fragmentFunction->functionType() != FunctionType::Fragment) {
        return fail(ErrorCode::unsupported, "the fragment function is not a fragment function");
    }
    // The functions' GL shader names belong to their own device's core and cannot be attached to a
    // program of another.
    if (d.vertexFunction->device() != this || (d.fragmentFunction && d.fragmentFunction->device() != this)) {
        return fail(ErrorCode::unsupported, "the functions belong to another device");
    }
    // `n & (n - 1)` is zero only for powers of two: 4 & 3 is 0, while 6 & 5 is 4 and is refused.
    // Zero would pass that test, so it is checked separately.
    if (d.sampleCount == 0 || d.sampleCount > uint32_t(core->maxSamples) ||
        (d.sampleCount & (d.sampleCount - 1))) {
        return fail(ErrorCode::unsupported,
                    "sample count " + std::to_string(d.sampleCount) + " is not one the device renders");
    }

    Ref<PipelineImpl> p = Ref<PipelineImpl>::adopt(new PipelineImpl(device));
    // The qualified call stores the text without going through an override. There is no program
    // yet; its GL label is set after linking.
    p->Object::setLabel(d.label);
    p->sampleCount = d.sampleCount;
    p->alphaToCoverage = d.alphaToCoverageEnabled;
    p->alphaToOne = d.alphaToOneEnabled;
    p->rasterizationEnabled = d.rasterizationEnabled;

    for (uint32_t i = 0; i < k_colorAttachmentCount; ++i) {
        const RenderPipelineColorAttachmentDescriptor& c = d.colorAttachments[i];
        std::string which = "colour attachment " + std::to_string(i);
        if (c.pixelFormat != PixelFormat::Invalid) {
            const FormatInfo* f = formatInfo(c.pixelFormat);
            if (!f || !f->colorRenderable) {
                return fail(ErrorCode::unsupported, which + ": the pixel format cannot be rendered to");
            }
        }
        // These limits keep the table lookups below in range, so they apply even to an attachment
        // without a pixel format.
        if (uint32_t(c.sourceRGBBlendFactor) > 14 || uint32_t(c.sourceAlphaBlendFactor) > 14 ||
            uint32_t(c.destinationRGBBlendFactor) > 14 || uint32_t(c.destinationAlphaBlendFactor) > 14 ||
            uint32_t(c.rgbBlendOperation) > 4 || uint32_t(c.alphaBlendOperation) > 4 ||
            uint32_t(c.writeMask) > 15) {
            return fail(ErrorCode::unsupported,
                        which + ": a blend factor, operation or write mask is not valid");
        }
        p->colorFormats[i] = c.pixelFormat;
        BlendState& b = p->blend[i];
        b.enabled = c.blendingEnabled;
        b.rgbEquation = k_blendOperations[uint32_t(c.rgbBlendOperation)];
        b.alphaEquation = k_blendOperations[uint32_t(c.alphaBlendOperation)];
        b.srcRGB = k_blendFactors[uint32_t(c.sourceRGBBlendFactor)];
        b.dstRGB = k_blendFactors[uint32_t(c.destinationRGBBlendFactor)];
        b.srcAlpha = k_blendFactors[uint32_t(c.sourceAlphaBlendFactor)];
        b.dstAlpha = k_blendFactors[uint32_t(c.destinationAlphaBlendFactor)];
        // The descriptor's mask has its bits in the opposite order to `b.mask`: bit 8 becomes 1
        // and bit 1 becomes 8, so 12 (8 + 4) turns into 3 (1 + 2).
        uint32_t m = uint32_t(c.writeMask);
        // No format: nothing is written there, whatever the shader outputs.
        b.mask = c.pixelFormat == PixelFormat::Invalid
                     ? 0
                     : uint8_t((m & 8 ? 1 : 0) | (m & 4 ? 2 : 0) | (m & 2 ? 4 : 0) | (m & 1 ? 8 : 0));
    }
    if (d.depthAttachmentPixelFormat != PixelFormat::Invalid) {
        const FormatInfo* f = formatInfo(d.depthAttachmentPixelFormat);
        if (!f || !f->hasDepth) {
            return fail(ErrorCode::unsupported, "the depth attachment pixel format has no depth");
        }
    }
    if (d.stencilAttachmentPixelFormat != PixelFormat::Invalid) {
        const FormatInfo* f = formatInfo(d.stencilAttachmentPixelFormat);
        if (!f || !f->hasStencil) {
            return fail(ErrorCode::unsupported, "the stencil attachment pixel format has no stencil");
        }
        // Either format may be used alone; when both are set they must be the same one.
        if (d.depthAttachmentPixelFormat != PixelFormat::Invalid &&
            d.depthAttachmentPixelFormat != d.stencilAttachmentPixelFormat) {
            return fail(ErrorCode::unsupported, "depth and stencil attachment pixel formats differ");
        }
    }
    p->depthFormat = d.depthAttachmentPixelFormat;
    p->stencilFormat = d.stencilAttachmentPixelFormat;

    for (uint32_t k = 0; k < k_vertexAttributeCount; ++k) {
        const VertexAttributeDescriptor& a = d.vertexDescriptor.attributes[k];
        if (a.format == VertexFormat::Invalid) {
            continue;
        }
        std::string which = "vertex attribute " + std::to_string(k);
        const VertexFormatInfo* v = vertexFormatInfo(a.format);
        if (!v) {
            return fail(ErrorCode::unsupported, which + ": the vertex format is not available");
        }
        if (a.bufferIndex >= k_bufferIndexCount) {
            return fail(ErrorCode::unsupported,
                        which + ": buffer index " + std::to_string(a.bufferIndex) + " is outside 0 to 15");
        }
        // 2047 is the largest relative offset that every GL 4.5 implementation must accept, as
        // 2048 is for the stride below.
        if (a.offset > 2047) {
            return fail(ErrorCode::unsupported, which + ": the offset is above 2047");
        }
        const VertexBufferLayoutDescriptor& l = d.vertexDescriptor.layouts[a.bufferIndex];
        auto layout = std::find_if(p->layouts.begin(), p->layouts.end(), [&](const PipelineImpl::Layout& x) {
            return x.bufferIndex == a.bufferIndex;
        });
        // The first attribute that uses a buffer index checks its layout and adds it. Layouts that
        // no attribute refers to are neither checked nor stored.
        if (layout == p->layouts.end()) {
            std::string layoutName = "vertex buffer layout " + std::to_string(a.bufferIndex);
            if (l.stride == 0 || l.stride > 2048) {
                return fail(ErrorCode::unsupported, layoutName + ": the stride must be 1 to 2048");
            }
            if (l.stepFunction != VertexStepFunction::PerVertex &&
                l.stepFunction != VertexStepFunction::PerInstance) {
                return fail(ErrorCode::unsupported,
                            layoutName + ": only per-vertex and per-instance steps exist");
            }
            if (l.stepFunction == VertexStepFunction::PerInstance && l.stepRate == 0) {
                return fail(ErrorCode::unsupported, layoutName + ": a per-instance step rate is at least 1");
            }
            p->layouts.push_back(
                {a.bufferIndex, l.stride, l.stepFunction == VertexStepFunction::PerInstance, l.stepRate, 0});
            // `push_back` may have moved the elements, so the iterator is taken afresh.
            layout = p->layouts.end() - 1;
        }
        // Keeps the furthest byte an attribute reaches within one element. A Float3 at offset 0
        // and a Float2 at offset 12 end at 12 and 20, so 20 bytes are needed.
        layout->bytesNeeded = std::max<uint64_t>(layout->bytesNeeded, a.offset + v->bytes);
    }

    std::string problem;
    // The lambda borrows `d` and `problem` from this frame, and `problem` is read straight
    // afterwards, so this relies on `run` returning only when the work is done.
    core->run([&] { linkOnDeviceThread(*p, d, &problem); });
    if (!problem.empty()) {
        return fail(ErrorCode::compileFailure, problem);
    }
    if (!d.label.empty()) {
        // Runs later, so it holds its own reference to the pipeline and a copy of the label; `d`
        // may be gone by then.
        core->post([p, label = d.label] {
            glObjectLabel(GL_PROGRAM, p->program, GLsizei(label.size()), label.data());
        });
    }
    return p;
}

Device* RenderPipelineState::device() const {
    return static_cast<const PipelineImpl*>(this)->device.get();
}

Ref<DepthStencilState> Device::newDepthStencilStateWithDescriptor(const DepthStencilDescriptor& d) {
    // A face without a descriptor is valid. The limit of 7 matches the eight entries of
    // `k_compare` and `k_stencilOps`, which are indexed below.
    auto faceValid = [](const std::optional<StencilDescriptor>& s) {
        return !s || (uint32_t(s->stencilCompareFunction) <= 7 && uint32_t(s->stencilFailureOperation) <= 7 &&
                      uint32_t(s->depthFailureOperation) <= 7 && uint32_t(s->depthStencilPassOperation) <= 7);
    };
    if (uint32_t(d.depthCompareFunction) > 7 || !faceValid(d.frontFaceStencil) ||
        !faceValid(d.backFaceStencil)) {
        report("newDepthStencilStateWithDescriptor: a compare function or stencil operation is not valid; no "
               "state "
               "is made");
        return nullptr;
    }
    Ref<DepthStencilImpl> s = Ref<DepthStencilImpl>::adopt(new DepthStencilImpl(impl(this)));
    s->Object::setLabel(d.label);
    s->depthFunc = k_compare[uint32_t(d.depthCompareFunction)];
    s->depthWrite = d.depthWriteEnabled;
    // GL writes depth only with the test on; an always-passing test costs nothing.
    s->depthTest = d.depthCompareFunction != CompareFunction::Always || d.depthWriteEnabled;
    // GL has one stencil switch for both faces, so describing one face turns the test on for the
    // other too.
    s->stencilTest = d.frontFaceStencil.has_value() || d.backFaceStencil.has_value();
    auto face = [](const std::optional<StencilDescriptor>& in, StencilFaceState& out) {
        // A face that is not described keeps the initial values of its `StencilFaceState`.
        if (!in) {
            return;
        }
        out.func = k_compare[uint32_t(in->stencilCompareFunction)];
        out.stencilFail = k_stencilOps[uint32_t(in->stencilFailureOperation)];
        out.depthFail = k_stencilOps[uint32_t(in->depthFailureOperation)];
        out.pass = k_stencilOps[uint32_t(in->depthStencilPassOperation)];
        out.readMask = in->readMask;
        out.writeMask = in->writeMask;
    };
    face(d.frontFaceStencil, s->front);
    face(d.backFaceStencil, s->back);
    return s;
}

// The pointer is lent: the state holds the reference, and the caller must retain the device to
// keep it longer.
Device* DepthStencilState::device() const {
    return static_cast<const DepthStencilImpl*>(this)->device.get();
}

} // namespace mtl
