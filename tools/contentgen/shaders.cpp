// The three shader assets the game loads: the text and sprite outline, the
// level post effect and the particles. Each stage carries its GLSL in the
// container the GPU back end reads, with the bindings of the engine's
// convention: vertex block n at binding n, fragment block n at 8 + n,
// texture n at binding n.
#include "contentgen/contentgen_internal.h"
#include "yl_core/byte_stream.h"
#include "yl_core/s11n_binary.h"
#include "yl_graphics/builtin_shader_blit.h"
#include "yl_graphics/shader_desc.h"
#include "yl_graphics/shader_loader.h"
#include "yl_render/builtin_shader_spritebatch.h"

namespace pimoandgrak {

namespace {

// A built-in shader's text (its array holds no terminator).
template <size_t N> std::string builtinText(const unsigned char (&text)[N]) {
    // The length has to come from N, as building the string from the pointer alone would read past
    // the array. The string adds the terminator that c_str() later relies on.
    return std::string(reinterpret_cast<const char*>(text), N);
}

// The renderer's sprite vertex shader: IMGfx vertices through its matrices.
const std::string k_outlineVertex = builtinText(yorla::k_shader_applea9_spritebatch_vs_source_code);

// The outline takes the highest alpha of nine samples, the pixel and its neighbours at the outline
// width, and fills only what the picture leaves uncovered: a fill alpha of 0.25 beside a solid
// neighbour gets 0.75 of the outline colour. With width 0 all nine samples fall on the pixel
// itself. The size is held at 1 or more so that the division never meets a zero. The text flag
// takes only alpha from the texture and the colour from the draw call.
const char* const k_outlineFragment = R"(#version 450
// The draw call's block: colour, outline colour, texture size, outline width,
// text flag. The outline is where a neighbour at the width is covered.
layout(std140, binding = 8) uniform DrawCallBlock {
    vec4 drawColor;
    vec4 outlineColor;
    vec4 sizeWidthText;
};
layout(binding = 0) uniform sampler2D textureMap;
layout(location = 0) in vec2 uv;
layout(location = 1) in vec4 color;
layout(location = 0) out vec4 fragmentColor;

void main() {
    vec2 st = vec2(uv.x, 1.0 - uv.y);
    vec2 size = max(sizeWidthText.xy, vec2(1.0));
    vec2 step = vec2(sizeWidthText.z) / size;
    float a = texture(textureMap, st).a;
    float around = 0.0;
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            around = max(around, texture(textureMap, st + vec2(x, y) * step).a);
        }
    }
    vec4 fill = sizeWidthText.w > 0.5 ? drawColor * a : texture(textureMap, st) * drawColor;
    vec4 rim = outlineColor * (around * (1.0 - fill.a));
    fragmentColor = (fill + vec4(rim.rgb, rim.a)) * color.a;
}
)";

// The graphics module's full-screen vertex shader: the triangle through its
// matrix.
const std::string k_postVertex = builtinText(yorla::k_shader_applea9_blit_vs_source_code);

// The part above the threshold is scaled so that luminance 1 passes whole and 0.8 gives nothing;
// 0.9 keeps 0.1 / (0.9 * 0.2), about 0.56. The sample weights, 0.2 for the centre and 0.05 for
// each of 16 ring samples, add up to 1, so a large even bright area keeps its level; a changed
// weight needs the others adjusted. The lower limits on luminance and gamma prevent a division by
// zero.
const char* const k_postFragment = R"(#version 450
// The scene with the glow of its bright parts added at the strength through
// a gamma curve, and the sRGB encoding when the display does not do it. The
// glow is the blurred scene above a threshold, gathered from two rings around
// the pixel so that it reaches past a bright part's edge; what is not bright
// (the board, the HUD, text) gets none and stays sharp. The curve shapes the
// glow alone: outside it the scene keeps the plain blit's tone, so a level
// with the effect is as light as one without.
layout(std140, binding = 8) uniform PostEffectBlock {
    vec4 alphaGammaSrgb;
};
layout(binding = 0) uniform sampler2D sceneMap;
layout(binding = 1) uniform sampler2D bloomMap;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 fragmentColor;

const float threshold = 0.8;

vec3 bright(vec2 at) {
    vec3 b = texture(bloomMap, at).rgb;
    float l = dot(b, vec3(0.2126, 0.7152, 0.0722));
    return b * (max(l - threshold, 0.0) / (max(l, 1e-4) * (1.0 - threshold)));
}

void main() {
    vec2 st = vec2(uv.x, 1.0 - uv.y);
    vec2 texel = 1.0 / vec2(textureSize(bloomMap, 0));
    vec3 glow = bright(st) * 0.2;
    for (int i = 0; i < 8; ++i) {
        float a = float(i) * 0.78539816;
        vec2 d = vec2(cos(a), sin(a)) * texel;
        glow += bright(st + d * 2.0) * 0.05 + bright(st + d * 4.0) * 0.05;
    }
    vec3 added = pow(max(glow * alphaGammaSrgb.x, vec3(0.0)), vec3(1.0 / max(alphaGammaSrgb.y, 0.01)));
    vec3 c = texture(sceneMap, st).rgb + added;
    if (alphaGammaSrgb.z > 0.5) {
        c = mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
    }
    fragmentColor = vec4(c, 1.0);
}
)";

// The last two parts of instanceScaleRotation are the sine and cosine, not an angle. The corner is
// turned first and then scaled: (0.5, 0) with sine 1, cosine 0 and size (2, 4) becomes (0, 2). The
// input locations 0 to 5 follow the order in which contentGen_addShaders declares the attributes.
const char* const k_particleVertex = R"(#version 450
// A quad corner per vertex, one particle per instance.
layout(std140, binding = 0) uniform ModelBlock {
    mat4 modelMatrix;
    mat4 textureMatrix;
};
layout(std140, binding = 1) uniform ProjectionBlock {
    mat4 projectionMatrix;
};
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 texcoord0;
layout(location = 2) in vec3 instancePosition;
layout(location = 3) in vec4 instanceColor;
layout(location = 4) in vec4 instanceUVScaleOffset;
layout(location = 5) in vec4 instanceScaleRotation;
layout(location = 0) out vec2 uv;
layout(location = 1) out vec4 color;

void main() {
    vec2 size = instanceScaleRotation.xy;
    float s = instanceScaleRotation.z, c = instanceScaleRotation.w;
    vec2 corner = vec2(position.x * c - position.y * s, position.x * s + position.y * c) * size;
    gl_Position = projectionMatrix * modelMatrix * vec4(instancePosition.xy + corner, instancePosition.z, 1.0);
    vec2 t = texcoord0 * instanceUVScaleOffset.xy + instanceUVScaleOffset.zw;
    uv = (textureMatrix * vec4(t, 0.0, 1.0)).xy;
    color = instanceColor;
}
)";

// Colour is multiplied by alpha after the tint, so a tint with alpha 0.5 dims the colour as well.
// The vertical coordinate is flipped, as in the other two fragment shaders.
const char* const k_particleFragment = R"(#version 450
// The texture, tinted, premultiplied.
layout(std140, binding = 8) uniform ColorBlock {
    vec4 tint;
};
layout(binding = 0) uniform sampler2D textureMap;
layout(location = 0) in vec2 uv;
layout(location = 1) in vec4 color;
layout(location = 0) out vec4 fragmentColor;

void main() {
    vec4 c = texture(textureMap, vec2(uv.x, 1.0 - uv.y)) * color * tint;
    fragmentColor = vec4(c.rgb * c.a, c.a);
}
)";

// The GPU back end reads a stage as "GLSLLIB 1", the function line, then
// the GLSL.
std::string container(const char* function, const char* glsl) {
    // The GLSL follows the two header lines unchanged. The shader texts open with #version
    // directly after the raw string's parenthesis, as GLSL allows only blanks and comments before
    // it.
    return std::string("GLSLLIB 1\n") + function + "\n" + glsl;
}

struct StageCode {
    std::string vertex, fragment;
};

using ShaderDescFill = void (*)(yorla::ShaderDesc&);

// Builds the description in a fixed order: fill declares attributes, blocks and samplers, then the
// sampler slots and the code are set, and the whole is serialised into one asset. As fill is a
// plain function pointer, the lambdas passed in cannot capture anything.
void addShader(AssetSet& assets, const std::string& path, uint64_t id, ShaderDescFill fill, const char* vertex,
               const char* fragment) {
    // Lives until the function returns, so the pointers given to setBytecode stay valid through
    // the serialising.
    StageCode code{container("@vertex vertexMain", vertex), container("@fragment fragmentMain", fragment)};
    yorla::ShaderDesc desc{};
    fill(desc);
    for (yorla::ShaderStageDesc& stage : desc.stages) {
        // Needs the sampler counts that fill has set. Slots follow the order of declaration within
        // a stage: sceneMap gets 0 and bloomMap 1, the bindings written in the GLSL.
        for (uint8_t i = 0; i < stage.numSamplers; ++i) {
            stage.samplers[i].bindingSlot = i;
        }
    }
    yorla::ShaderStageDesc& v = desc.stages[int(yorla::ShaderStageIndex::Vertex)];
    yorla::ShaderStageDesc& f = desc.stages[int(yorla::ShaderStageIndex::Fragment)];
    v.entryPoint = "vertexMain";
    f.entryPoint = "fragmentMain";
    // Each stage carries its text twice: the container with its header as bytecode and the bare
    // GLSL as source code.
    v.setBytecode(code.vertex.data(), code.vertex.size());
    v.setSourceCode(vertex);
    f.setBytecode(code.fragment.data(), code.fragment.size());
    f.setSourceCode(fragment);
    yorla::StringSink sink;
    yorla::BinaryS11nToken token;
    yorla::S11n s11n{&sink, nullptr, &token, nullptr, nullptr, nullptr};
    yorla::s11n_shaderDesc(s11n, desc);
    yorla::StringView bytes = sink.string();
    // The bytes are copied into a vector, since the view refers to a sink that ends with this
    // function.
    assets.add({path, yorla::k_shaderAssetType, std::vector<uint8_t>(bytes.data, bytes.data + bytes.size), {},
                "shaders", id});
}

// The size counts four-float vectors, so a mat4 takes 4 and the two matrices of ModelBlock take 8.
// The slot counts within its stage: a fragment block with slot 0 is binding 8 in the GLSL. A size
// that differs from the block in the shader text would describe the wrong amount of data.
yorla::UniformBlock block(const char* name, uint16_t vectors, uint8_t slot) {
    yorla::UniformBlock b = yorla::UniformBlock::fromUniform(name, yorla::UniformType::Float4, vectors);
    b.bindingSlot = slot;
    return b;
}

} // namespace

void contentGen_addShaders(AssetSet& assets) {
    const CommonAssets& common = contentGen_common();
    addShader(
        assets, common.outlineShader, 0,
        [](yorla::ShaderDesc& desc) {
            desc.position("vertex_position").uv("vertex_texcoord0", 0).color("vertex_color", 0);
            desc.vertexUniformBlock(block("IMGfx", 8, 0));
            // Three vectors: drawColor, outlineColor and sizeWidthText.
            desc.fragmentUniformBlock(block("DrawCallBlock", 3, 0));
            desc.fragmentSampler("textureMap", yorla::TextureType::Texture2D);
        },
        k_outlineVertex.c_str(), k_outlineFragment);
    addShader(
        assets, common.postEffectShader, 0,
        [](yorla::ShaderDesc& desc) {
            desc.attributes[0] = {"vertex_position", yorla::VertexAttributeSemantic::TextureCoord, 0, 7};
            desc.attributes[1] = {"vertex_texcoord0", yorla::VertexAttributeSemantic::TextureCoord, 1, 7};
            // The attributes above are written straight into the array, so their count has to be
            // set by hand; a third one would need 3 here.
            desc.numAttributes = 2;
            desc.vertexUniformBlock(block("TriangleBlock", 4, 0));
            desc.fragmentUniformBlock(block("PostEffectBlock", 1, 0));
            desc.fragmentSampler("sceneMap", yorla::TextureType::Texture2D);
            desc.fragmentSampler("bloomMap", yorla::TextureType::Texture2D);
        },
        k_postVertex.c_str(), k_postFragment);
    // Unlike the other two, which pass 0, this shader is added under a fixed id.
    addShader(
        assets, common.particleShader, k_particleShaderId,
        [](yorla::ShaderDesc& desc) {
            desc.position("position").uv("texcoord0", 0);
            // The per-particle values are declared as texture coordinate sets 1 to 4, the colour
            // among them, in the order of the shader's locations 2 to 5.
            desc.uv("instancePosition", 1).uv("instanceColor", 2).uv("instanceUVScaleOffset", 3);
            desc.uv("instanceScaleRotation", 4);
            desc.vertexUniformBlock(block("ModelBlock", 8, 0));
            // Slot 1 matches binding 1 of the vertex shader, beside ModelBlock at 0; its single
            // matrix takes 4 vectors.
            desc.vertexUniformBlock(block("ProjectionBlock", 4, 1));
            desc.fragmentUniformBlock(block("ColorBlock", 1, 0));
            desc.fragmentSampler("textureMap", yorla::TextureType::Texture2D);
        },
        k_particleVertex, k_particleFragment);
}

} // namespace pimoandgrak
