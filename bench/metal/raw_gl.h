// Raw OpenGL beside the layer in benchmarks: a GL 4.5 core context of the
// benchmark's own on Mesa's surfaceless EGL display, and the textured
// library's shaders compiled as a plain GL program.
#pragma once

#include "metal/mtl_textured.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <string>

namespace rawgl {

// A GL 4.5 core context on the surfaceless display the layer uses, current on
// the calling thread. The display is left initialised, as the layer leaves it.
class RawContext {
public:
    bool make(std::string* error) {
        m_display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (m_display == EGL_NO_DISPLAY || !eglInitialize(m_display, nullptr, nullptr) ||
            !eglBindAPI(EGL_OPENGL_API)) {
            *error = "no surfaceless EGL display";
            return false;
        }
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     4,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     5,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
        m_context = eglCreateContext(m_display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (m_context == EGL_NO_CONTEXT ||
            !eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context)) {
            *error = "no OpenGL 4.5 core context without a surface";
            return false;
        }
        return true;
    }
    ~RawContext() {
        if (m_context != EGL_NO_CONTEXT) {
            eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(m_display, m_context);
        }
        eglReleaseThread();
    }

private:
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
};

// The stage of the textured library that follows `marker`, up to the next '@'
// line or the end.
inline std::string librarySection(const char* marker) {
    const std::string library = mtl::k_texturedLibrary;
    const size_t start = library.find('\n', library.find(marker)) + 1;
    const size_t end = library.find("\n@", start);
    return library.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
}

// A program of the two GLSL stages; 0, with `*error` filled, when it does not link.
inline GLuint compileProgram(const std::string& vertexSource, const std::string& fragmentSource,
                             std::string* error) {
    const std::string* sources[2] = {&vertexSource, &fragmentSource};
    const GLenum stages[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
    const GLuint program = glCreateProgram();
    for (int i = 0; i < 2; ++i) {
        const GLuint shader = glCreateShader(stages[i]);
        const char* text = sources[i]->c_str();
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        glDeleteShader(shader);
    }
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        char log[1024] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        *error = std::string("the shaders do not link: ") + log;
        return 0;
    }
    return program;
}

// Two frames in flight, paced by fences: begin() waits for the frame two
// back, end() fences and flushes this one; the destructor waits for both.
class FramePacer {
public:
    void begin() { finish(m_fences[m_frame % 2]); }
    void end() {
        m_fences[m_frame % 2] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glFlush();
        ++m_frame;
    }
    ~FramePacer() {
        for (GLsync& fence : m_fences) {
            finish(fence);
        }
    }

private:
    static void finish(GLsync& fence) {
        if (fence) {
            glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, UINT64_MAX);
            glDeleteSync(fence);
            fence = nullptr;
        }
    }

    GLsync m_fences[2] = {};
    uint64_t m_frame = 0;
};

// The textured library's two stages as a plain GL program.
inline GLuint compileProgram(std::string* error) {
    return compileProgram(librarySection("@vertex vertexMain"), librarySection("@fragment fragmentMain"),
                          error);
}

} // namespace rawgl
