// The textured quad pipeline: its two shaders and its descriptor.
#include "metal/mtl_textured.h"

namespace mtl {

// Supplies the GLSL source of a tinted, textured quad and the pipeline descriptor that goes with
// it, whose function names, attribute numbers and formats must match the shaders.
const char* const k_texturedLibrary = R"(GLSLLIB 1
@vertex vertexMain
#version 450
layout(std140, binding = 0) uniform VertexParams { mat4 c_mvpMatrix; };
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 0) out vec2 v_uv;
void main() {
    v_uv = uv;
    gl_Position = c_mvpMatrix * vec4(position, 0.0, 1.0);
}
@fragment fragmentMain
#version 450
layout(std140, binding = 8) uniform FragmentParams { vec4 tint; };
layout(binding = 0) uniform sampler2D tex;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 color;
void main() { color = texture(tex, v_uv) * tint; }
)";

RenderPipelineDescriptor texturedPipelineDescriptor(Library* library, PixelFormat color) {
    RenderPipelineDescriptor d;
    d.label = "textured";
    // The names are those after the @vertex and @fragment tags.
    d.vertexFunction = library->newFunctionWithName("vertexMain");
    d.fragmentFunction = library->newFunctionWithName("fragmentMain");
    // Each entry gives format, byte offset and buffer index; uv starts at 8, after two 4-byte
    // floats, and the stride is 16.
    d.vertexDescriptor.attributes[0] = {VertexFormat::Float2, 0, 8};
    d.vertexDescriptor.attributes[1] = {VertexFormat::Float2, 8, 8};
    d.vertexDescriptor.layouts[8].stride = sizeof(TexturedVertex);
    d.colorAttachments[0].pixelFormat = color;
    return d;
}

} // namespace mtl
