#version 450

layout(std140, binding = 0) uniform _VertexParams {
    mat4 c_projectionMatrix;
};

layout(location = 0) in vec2 vertex_position;
layout(location = 1) in vec2 vertex_texcoord0;
layout(location = 2) in vec4 vertex_color;

layout(location = 0) out vec2 uv;
layout(location = 1) out vec4 color;

// ImGui's colours are sRGB bytes; blending happens on linear values.
vec3 toLinear(vec3 c) {
    vec3 low = c * 0.0773993805;
    vec3 high = pow(max((c + 0.055) * 0.947867334, vec3(1.1920929e-7)), vec3(2.4));
    return mix(high, low, lessThanEqual(c, vec3(0.04045)));
}

void main() {
    gl_Position = c_projectionMatrix * vec4(vertex_position, 0.0, 1.0);
    uv = vertex_texcoord0;
    color = vec4(toLinear(vertex_color.rgb), vertex_color.a);
}
