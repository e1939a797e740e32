// The GL and EGL functions the layer calls, each passing the call on to the
// system's library, which is loaded at the first call. A program that draws
// nothing (the null graphics device) then never maps the GL libraries, whose
// load-time relocations were a tenth of its start. Every function is looked
// up when its library loads: a library without one of them (an older one)
// does not count as loaded, and the loader's first reason names all it lacks,
// before a context asks the driver anything. The functions found still pass
// their calls on; the missing ones return zero.
#include "metal/mtl_gl_internal.h"

#include <EGL/egl.h>

#include <dlfcn.h>

#include "log/yl_load_reason.h"

#include <cstdio>
#include <mutex>

namespace mtl::detail {
namespace {

// Declared ahead because the two types need each other: a library holds a list of functions, and a
// function's constructor takes its library.
struct Function;

// One system library and everything learned from loading it. The list is filled by the
// constructors of the forwarded functions; the handle, the flag and the reason are written once,
// inside `once`, and only read after that. The list must be complete before the first call,
// because it is walked a single time: a function registered later would keep its null address.
struct Library {
    // Being constexpr, it lets the two libraries below be initialised at compile time, so their
    // lists are empty and valid before the first function registers itself.
    constexpr explicit Library(const char* name) : file(name) {}
    const char* file;
    std::once_flag once;
    void* handle = nullptr;
    // Kept apart from `handle`, which stays set when functions are missing: the library then
    // counts as not loaded for the load calls, while the functions it does have can still be
    // called.
    bool lacksFunction = false;
    Function* first = nullptr; // the forwarded functions, in the order of this file
    // The tail of the list, so that appending keeps the order without walking it.
    Function* last = nullptr;
    std::mutex errorMutex; // for the shared reason helper: the reason is written once, when the library loads
    // Empty as long as nothing failed. It takes one of two forms, never both: the loader's message
    // when the library did not open, or the names it lacks, since a library that did not open is
    // not searched. A longer text is cut to fit and stays terminated.
    char error[4096] = {};
};

// Names without a slash, so the dynamic linker looks for them along its usual search path. Each
// library has its own list, flag and reason: GL can fail while EGL loads, and a call to one does
// not load the other.
Library s_gl{"libOpenGL.so.0"};
Library s_egl{"libEGL.so.1"};

// One forwarded function: registered with its library before main, found
// when the library loads.
struct Function {
    // Appends this function to its library's list. The conditional picks the pointer to fill: the
    // previous function's `next`, or `first` when the list is empty. For EGL, eglBindAPI finds no
    // `last` and becomes `first`; eglCreateContext is then stored in eglBindAPI's `next`. The list
    // owns nothing and keeps the object's own address, so a Function has to be a static object
    // that is neither copied nor moved.
    Function(Library& library, const char* functionName) : name(functionName) {
        (library.last ? library.last->next : library.first) = this;
        library.last = this;
    }
    // Points at the string literal the forwarding macros make from the function's name, so it
    // lives as long as the program.
    const char* name;
    // Stays null until the library loads, and after that too if the library did not open or lacks
    // the function.
    void* address = nullptr;
    Function* next = nullptr;
};

// Loads the library at the first call, whichever function or load call makes it, and returns its
// handle, or null when it did not open. Threads arriving meanwhile wait in call_once until the
// lookups are done, and then see everything written there, so the fields need no lock when read
// after this returns. A failure is final: the body returned normally, so later calls do not try
// again and find the same reason.
void* open(Library& library) {
    std::call_once(library.once, [&library] {
        // RTLD_NOW resolves the library's own undefined functions here, so one that cannot be
        // resolved is a load failure with a reason and not a crash at some later call. RTLD_LOCAL
        // keeps its symbols out of the global scope, where they would share their names with the
        // functions defined below. Nothing closes the handle, as the addresses found through it
        // stay in use until the program ends.
        library.handle = dlopen(library.file, RTLD_NOW | RTLD_LOCAL);
        if (!library.handle) {
            // Asked for right after the failure, since another call of the dl family could replace
            // the message. It may be null, which must not reach the `%s` below.
            const char* reason = dlerror();
            std::snprintf(library.error, sizeof(library.error), "%s could not be loaded: %s", library.file,
                          reason ? reason : "unknown reason");
            return;
        }
        // Goes on after a miss, so that one run names them all. With glBlitNamedFramebuffer and
        // glClipControl absent, the reason reads "libOpenGL.so.0 lacks glBlitNamedFramebuffer,
        // glClipControl", in the order of the list at the end of this file.
        for (Function* function = library.first; function; function = function->next) {
            // Searched through the handle and not in the global scope: there the same name could
            // find the forwarding function below, which would then call itself without end.
            function->address = dlsym(library.handle, function->name);
            if (!function->address) {
                ylLoadReason_addMissing(library.errorMutex, library.error, sizeof(library.error),
                                        library.file, function->name);
                library.lacksFunction = true;
            }
        }
    });
    return library.handle;
}

// The strict test, for callers that need the whole library: true only if it opened and has every
// function registered for it. `open` comes first in the condition because the flag means nothing
// until the lookups have run.
bool load(Library& library, std::string* error) {
    if (open(library) && !library.lacksFunction) {
        return true;
    }
    // `error` may be null, and is left as it was on success. The reason is read without its mutex
    // because it no longer changes once `open` has returned.
    if (error) {
        *error = library.error;
    }
    return false;
}

// The function's address once its library has loaded; null when it lacks it.
void* address(const Function& function, Library& library) {
    // Must come before the address is read, as the lookup fills it in. The handle is not checked:
    // if the library did not open, the address is simply still null. Functions missing elsewhere
    // in the library do not matter here, unlike in `load`.
    open(library);
    return function.address;
}

} // namespace

// Can be called before there is a context, since it only opens the library and looks up names. The
// forwarded functions load the library themselves, so this call is not needed for them to work,
// but they have no way to say why nothing happens: calling this first gives the answer and the
// reason.
bool glLibrary_load(std::string* error) {
    return load(s_gl, error);
}

// Says nothing about GL, whose library is loaded and judged separately; a program that needs both
// asks both.
bool eglLibrary_load(std::string* error) {
    return load(s_egl, error);
}

} // namespace mtl::detail

// Makes a static Function, which registers the name before main, and the public function itself.
// The pointer's type comes from the header's declaration through decltype, and a signature
// differing from the header's in its parameters does not compile. `real` is set once, at the
// function's first call, and keeps a null too. `return {}` gives zero or null for any result type:
// glCreateShader returns 0 and glGetString null, but glGetError returns GL_NO_ERROR, so a missing
// library does not show there.
#define YL_LIB_FORWARD(library, Result, name, parameters, arguments)                                         \
    static mtl::detail::Function s_##name{mtl::detail::library, #name};                                      \
    extern "C" Result name parameters {                                                                      \
        using Function = decltype(&name);                                                                    \
        static const Function real =                                                                         \
            reinterpret_cast<Function>(mtl::detail::address(s_##name, mtl::detail::library));                \
        if (!real) {                                                                                         \
            return {};                                                                                       \
        }                                                                                                    \
        return real arguments;                                                                               \
    }

// A form of its own because `return {}` does not compile in a void function. When the function is
// missing the call does nothing, so what it would have written stays as it was: after
// glCreateBuffers or glGetIntegerv, the caller's array still holds its earlier contents. In both
// forms the parameters must not be called `real` or `Function`, which are names the body declares
// for itself.
#define YL_LIB_FORWARD_VOID(library, name, parameters, arguments)                                            \
    static mtl::detail::Function s_##name{mtl::detail::library, #name};                                      \
    extern "C" void name parameters {                                                                        \
        using Function = decltype(&name);                                                                    \
        static const Function real =                                                                         \
            reinterpret_cast<Function>(mtl::detail::address(s_##name, mtl::detail::library));                \
        if (real) {                                                                                          \
            real arguments;                                                                                  \
        }                                                                                                    \
    }

// Binds the library by its bare name; the macros above put `mtl::detail::` before it, since the
// functions are defined outside the namespace. The parameter and argument lists come with their
// own parentheses, so their commas do not split them into further macro arguments.
#define YL_GL_FORWARD(Result, name, parameters, arguments) YL_LIB_FORWARD(s_gl, Result, name, parameters, arguments)
#define YL_GL_FORWARD_VOID(name, parameters, arguments) YL_LIB_FORWARD_VOID(s_gl, name, parameters, arguments)
// The EGL forms differ only in the library searched. A function listed under the wrong one is
// looked up there and, when absent, makes that library count as not loaded.
#define YL_EGL_FORWARD(Result, name, parameters, arguments)                                             \
    YL_LIB_FORWARD(s_egl, Result, name, parameters, arguments)
#define YL_EGL_FORWARD_VOID(name, parameters, arguments) YL_LIB_FORWARD_VOID(s_egl, name, parameters, arguments)

// The order here is the order of lookup and of the names in the reason. A line added makes its
// function required: a library without it fails its load call. The second list must repeat the
// parameters in order, and the compiler catches a swap only where the types differ: `program` and
// `shader` of glAttachShader are both GLuint, and glBlitNamedFramebuffer takes eight GLint in a
// row. A function without parameters is written `(void), ()`. What eglGetProcAddress returns is
// called directly by whoever asked, and is not checked when the library loads.
YL_EGL_FORWARD(EGLBoolean, eglBindAPI, (EGLenum api), (api))
YL_EGL_FORWARD(EGLContext, eglCreateContext, (EGLDisplay dpy, EGLConfig config, EGLContext share_context, const EGLint *attrib_list), (dpy, config, share_context, attrib_list))
YL_EGL_FORWARD(EGLBoolean, eglDestroyContext, (EGLDisplay dpy, EGLContext ctx), (dpy, ctx))
YL_EGL_FORWARD(EGLint, eglGetError, (void), ())
YL_EGL_FORWARD(EGLDisplay, eglGetPlatformDisplay, (EGLenum platform, void *native_display, const EGLAttrib *attrib_list), (platform, native_display, attrib_list))
YL_EGL_FORWARD(__eglMustCastToProperFunctionPointerType, eglGetProcAddress, (const char *procname), (procname))
YL_EGL_FORWARD(EGLBoolean, eglInitialize, (EGLDisplay dpy, EGLint *major, EGLint *minor), (dpy, major, minor))
YL_EGL_FORWARD(EGLBoolean, eglMakeCurrent, (EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext ctx), (dpy, draw, read, ctx))
YL_EGL_FORWARD(const char *, eglQueryString, (EGLDisplay dpy, EGLint name), (dpy, name))
YL_EGL_FORWARD(EGLBoolean, eglReleaseThread, (void), ())
YL_GL_FORWARD_VOID(glAttachShader, (GLuint program, GLuint shader), (program, shader))
YL_GL_FORWARD_VOID(glBindBufferRange, (GLenum target, GLuint index, GLuint buffer, GLintptr offset, GLsizeiptr size), (target, index, buffer, offset, size))
YL_GL_FORWARD_VOID(glBindFramebuffer, (GLenum target, GLuint framebuffer), (target, framebuffer))
YL_GL_FORWARD_VOID(glBindSampler, (GLuint unit, GLuint sampler), (unit, sampler))
YL_GL_FORWARD_VOID(glBindTextureUnit, (GLuint unit, GLuint texture), (unit, texture))
YL_GL_FORWARD_VOID(glBindVertexArray, (GLuint array), (array))
YL_GL_FORWARD_VOID(glBlendColor, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha), (red, green, blue, alpha))
YL_GL_FORWARD_VOID(glBlendEquationSeparatei, (GLuint buf, GLenum modeRGB, GLenum modeAlpha), (buf, modeRGB, modeAlpha))
YL_GL_FORWARD_VOID(glBlendFuncSeparatei, (GLuint buf, GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha, GLenum dstAlpha), (buf, srcRGB, dstRGB, srcAlpha, dstAlpha))
YL_GL_FORWARD_VOID(glBlitNamedFramebuffer, (GLuint readFramebuffer, GLuint drawFramebuffer, GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0, GLint dstY0, GLint dstX1, GLint dstY1, GLbitfield mask, GLenum filter), (readFramebuffer, drawFramebuffer, srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, filter))
YL_GL_FORWARD(GLenum, glCheckNamedFramebufferStatus, (GLuint framebuffer, GLenum target), (framebuffer, target))
YL_GL_FORWARD_VOID(glClearNamedBufferData, (GLuint buffer, GLenum internalformat, GLenum format, GLenum type, const void *data), (buffer, internalformat, format, type, data))
YL_GL_FORWARD_VOID(glClearNamedFramebufferfi, (GLuint framebuffer, GLenum buffer, GLint drawbuffer, GLfloat depth, GLint stencil), (framebuffer, buffer, drawbuffer, depth, stencil))
YL_GL_FORWARD_VOID(glClearNamedFramebufferfv, (GLuint framebuffer, GLenum buffer, GLint drawbuffer, const GLfloat *value), (framebuffer, buffer, drawbuffer, value))
YL_GL_FORWARD_VOID(glClearNamedFramebufferiv, (GLuint framebuffer, GLenum buffer, GLint drawbuffer, const GLint *value), (framebuffer, buffer, drawbuffer, value))
YL_GL_FORWARD(GLenum, glClientWaitSync, (GLsync sync, GLbitfield flags, GLuint64 timeout), (sync, flags, timeout))
YL_GL_FORWARD_VOID(glClipControl, (GLenum origin, GLenum depth), (origin, depth))
YL_GL_FORWARD_VOID(glColorMaski, (GLuint index, GLboolean r, GLboolean g, GLboolean b, GLboolean a), (index, r, g, b, a))
YL_GL_FORWARD_VOID(glCompileShader, (GLuint shader), (shader))
YL_GL_FORWARD_VOID(glCompressedTextureSubImage2D, (GLuint texture, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format, GLsizei imageSize, const void *data), (texture, level, xoffset, yoffset, width, height, format, imageSize, data))
YL_GL_FORWARD_VOID(glCompressedTextureSubImage3D, (GLuint texture, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLsizei imageSize, const void *data), (texture, level, xoffset, yoffset, zoffset, width, height, depth, format, imageSize, data))
YL_GL_FORWARD_VOID(glCopyNamedBufferSubData, (GLuint readBuffer, GLuint writeBuffer, GLintptr readOffset, GLintptr writeOffset, GLsizeiptr size), (readBuffer, writeBuffer, readOffset, writeOffset, size))
YL_GL_FORWARD_VOID(glCreateBuffers, (GLsizei n, GLuint *buffers), (n, buffers))
YL_GL_FORWARD_VOID(glCreateFramebuffers, (GLsizei n, GLuint *framebuffers), (n, framebuffers))
YL_GL_FORWARD(GLuint, glCreateProgram, (void), ())
YL_GL_FORWARD_VOID(glCreateSamplers, (GLsizei n, GLuint *samplers), (n, samplers))
YL_GL_FORWARD(GLuint, glCreateShader, (GLenum type), (type))
YL_GL_FORWARD_VOID(glCreateTextures, (GLenum target, GLsizei n, GLuint *textures), (target, n, textures))
YL_GL_FORWARD_VOID(glCreateVertexArrays, (GLsizei n, GLuint *arrays), (n, arrays))
YL_GL_FORWARD_VOID(glCullFace, (GLenum mode), (mode))
YL_GL_FORWARD_VOID(glDebugMessageCallback, (GLDEBUGPROC callback, const void *userParam), (callback, userParam))
YL_GL_FORWARD_VOID(glDebugMessageControl, (GLenum source, GLenum type, GLenum severity, GLsizei count, const GLuint *ids, GLboolean enabled), (source, type, severity, count, ids, enabled))
YL_GL_FORWARD_VOID(glDeleteBuffers, (GLsizei n, const GLuint *buffers), (n, buffers))
YL_GL_FORWARD_VOID(glDeleteFramebuffers, (GLsizei n, const GLuint *framebuffers), (n, framebuffers))
YL_GL_FORWARD_VOID(glDeleteProgram, (GLuint program), (program))
YL_GL_FORWARD_VOID(glDeleteSamplers, (GLsizei count, const GLuint *samplers), (count, samplers))
YL_GL_FORWARD_VOID(glDeleteShader, (GLuint shader), (shader))
YL_GL_FORWARD_VOID(glDeleteSync, (GLsync sync), (sync))
YL_GL_FORWARD_VOID(glDeleteTextures, (GLsizei n, const GLuint *textures), (n, textures))
YL_GL_FORWARD_VOID(glDeleteVertexArrays, (GLsizei n, const GLuint *arrays), (n, arrays))
YL_GL_FORWARD_VOID(glDepthFunc, (GLenum func), (func))
YL_GL_FORWARD_VOID(glDepthMask, (GLboolean flag), (flag))
YL_GL_FORWARD_VOID(glDepthRangeIndexed, (GLuint index, GLdouble n, GLdouble f), (index, n, f))
YL_GL_FORWARD_VOID(glDetachShader, (GLuint program, GLuint shader), (program, shader))
YL_GL_FORWARD_VOID(glDisable, (GLenum cap), (cap))
YL_GL_FORWARD_VOID(glDisablei, (GLenum target, GLuint index), (target, index))
YL_GL_FORWARD_VOID(glDrawArraysInstanced, (GLenum mode, GLint first, GLsizei count, GLsizei instancecount), (mode, first, count, instancecount))
YL_GL_FORWARD_VOID(glDrawElementsInstanced, (GLenum mode, GLsizei count, GLenum type, const void *indices, GLsizei instancecount), (mode, count, type, indices, instancecount))
YL_GL_FORWARD_VOID(glEnable, (GLenum cap), (cap))
YL_GL_FORWARD_VOID(glEnableVertexArrayAttrib, (GLuint vaobj, GLuint index), (vaobj, index))
YL_GL_FORWARD_VOID(glEnablei, (GLenum target, GLuint index), (target, index))
YL_GL_FORWARD(GLsync, glFenceSync, (GLenum condition, GLbitfield flags), (condition, flags))
YL_GL_FORWARD_VOID(glFlush, (void), ())
YL_GL_FORWARD_VOID(glFrontFace, (GLenum mode), (mode))
YL_GL_FORWARD(GLenum, glGetError, (void), ())
YL_GL_FORWARD_VOID(glGetFloatv, (GLenum pname, GLfloat *data), (pname, data))
YL_GL_FORWARD_VOID(glGetIntegerv, (GLenum pname, GLint *data), (pname, data))
YL_GL_FORWARD_VOID(glGetProgramInfoLog, (GLuint program, GLsizei bufSize, GLsizei *length, GLchar *infoLog), (program, bufSize, length, infoLog))
YL_GL_FORWARD_VOID(glGetProgramInterfaceiv, (GLuint program, GLenum programInterface, GLenum pname, GLint *params), (program, programInterface, pname, params))
YL_GL_FORWARD_VOID(glGetProgramResourceName, (GLuint program, GLenum programInterface, GLuint index, GLsizei bufSize, GLsizei *length, GLchar *name), (program, programInterface, index, bufSize, length, name))
YL_GL_FORWARD_VOID(glGetProgramResourceiv, (GLuint program, GLenum programInterface, GLuint index, GLsizei propCount, const GLenum *props, GLsizei count, GLsizei *length, GLint *params), (program, programInterface, index, propCount, props, count, length, params))
YL_GL_FORWARD_VOID(glGetProgramiv, (GLuint program, GLenum pname, GLint *params), (program, pname, params))
YL_GL_FORWARD_VOID(glGetShaderInfoLog, (GLuint shader, GLsizei bufSize, GLsizei *length, GLchar *infoLog), (shader, bufSize, length, infoLog))
YL_GL_FORWARD_VOID(glGetShaderiv, (GLuint shader, GLenum pname, GLint *params), (shader, pname, params))
YL_GL_FORWARD(const GLubyte *, glGetString, (GLenum name), (name))
YL_GL_FORWARD(const GLubyte *, glGetStringi, (GLenum name, GLuint index), (name, index))
YL_GL_FORWARD_VOID(glGetTextureSubImage, (GLuint texture, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type, GLsizei bufSize, void *pixels), (texture, level, xoffset, yoffset, zoffset, width, height, depth, format, type, bufSize, pixels))
YL_GL_FORWARD_VOID(glGetUniformiv, (GLuint program, GLint location, GLint *params), (program, location, params))
YL_GL_FORWARD_VOID(glLinkProgram, (GLuint program), (program))
YL_GL_FORWARD(void *, glMapNamedBufferRange, (GLuint buffer, GLintptr offset, GLsizeiptr length, GLbitfield access), (buffer, offset, length, access))
YL_GL_FORWARD_VOID(glNamedBufferStorage, (GLuint buffer, GLsizeiptr size, const void *data, GLbitfield flags), (buffer, size, data, flags))
YL_GL_FORWARD_VOID(glNamedFramebufferDrawBuffers, (GLuint framebuffer, GLsizei n, const GLenum *bufs), (framebuffer, n, bufs))
YL_GL_FORWARD_VOID(glNamedFramebufferReadBuffer, (GLuint framebuffer, GLenum src), (framebuffer, src))
YL_GL_FORWARD_VOID(glNamedFramebufferTexture, (GLuint framebuffer, GLenum attachment, GLuint texture, GLint level), (framebuffer, attachment, texture, level))
YL_GL_FORWARD_VOID(glNamedFramebufferTextureLayer, (GLuint framebuffer, GLenum attachment, GLuint texture, GLint level, GLint layer), (framebuffer, attachment, texture, level, layer))
YL_GL_FORWARD_VOID(glObjectLabel, (GLenum identifier, GLuint name, GLsizei length, const GLchar *label), (identifier, name, length, label))
YL_GL_FORWARD_VOID(glPixelStorei, (GLenum pname, GLint param), (pname, param))
YL_GL_FORWARD_VOID(glPolygonOffset, (GLfloat factor, GLfloat units), (factor, units))
YL_GL_FORWARD_VOID(glPopDebugGroup, (void), ())
YL_GL_FORWARD_VOID(glPushDebugGroup, (GLenum source, GLuint id, GLsizei length, const GLchar *message), (source, id, length, message))
YL_GL_FORWARD_VOID(glSamplerParameterf, (GLuint sampler, GLenum pname, GLfloat param), (sampler, pname, param))
YL_GL_FORWARD_VOID(glSamplerParameteri, (GLuint sampler, GLenum pname, GLint param), (sampler, pname, param))
YL_GL_FORWARD_VOID(glScissorIndexed, (GLuint index, GLint left, GLint bottom, GLsizei width, GLsizei height), (index, left, bottom, width, height))
YL_GL_FORWARD_VOID(glShaderSource, (GLuint shader, GLsizei count, const GLchar *const*string, const GLint *length), (shader, count, string, length))
YL_GL_FORWARD_VOID(glStencilFuncSeparate, (GLenum face, GLenum func, GLint ref, GLuint mask), (face, func, ref, mask))
YL_GL_FORWARD_VOID(glStencilMaskSeparate, (GLenum face, GLuint mask), (face, mask))
YL_GL_FORWARD_VOID(glStencilOpSeparate, (GLenum face, GLenum sfail, GLenum dpfail, GLenum dppass), (face, sfail, dpfail, dppass))
YL_GL_FORWARD_VOID(glTextureStorage1D, (GLuint texture, GLsizei levels, GLenum internalformat, GLsizei width), (texture, levels, internalformat, width))
YL_GL_FORWARD_VOID(glTextureStorage2D, (GLuint texture, GLsizei levels, GLenum internalformat, GLsizei width, GLsizei height), (texture, levels, internalformat, width, height))
YL_GL_FORWARD_VOID(glTextureStorage2DMultisample, (GLuint texture, GLsizei samples, GLenum internalformat, GLsizei width, GLsizei height, GLboolean fixedsamplelocations), (texture, samples, internalformat, width, height, fixedsamplelocations))
YL_GL_FORWARD_VOID(glTextureStorage3D, (GLuint texture, GLsizei levels, GLenum internalformat, GLsizei width, GLsizei height, GLsizei depth), (texture, levels, internalformat, width, height, depth))
YL_GL_FORWARD_VOID(glTextureSubImage1D, (GLuint texture, GLint level, GLint xoffset, GLsizei width, GLenum format, GLenum type, const void *pixels), (texture, level, xoffset, width, format, type, pixels))
YL_GL_FORWARD_VOID(glTextureSubImage2D, (GLuint texture, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format, GLenum type, const void *pixels), (texture, level, xoffset, yoffset, width, height, format, type, pixels))
YL_GL_FORWARD_VOID(glTextureSubImage3D, (GLuint texture, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type, const void *pixels), (texture, level, xoffset, yoffset, zoffset, width, height, depth, format, type, pixels))
YL_GL_FORWARD(GLboolean, glUnmapNamedBuffer, (GLuint buffer), (buffer))
YL_GL_FORWARD_VOID(glUseProgram, (GLuint program), (program))
YL_GL_FORWARD_VOID(glVertexArrayAttribBinding, (GLuint vaobj, GLuint attribindex, GLuint bindingindex), (vaobj, attribindex, bindingindex))
YL_GL_FORWARD_VOID(glVertexArrayAttribFormat, (GLuint vaobj, GLuint attribindex, GLint size, GLenum type, GLboolean normalized, GLuint relativeoffset), (vaobj, attribindex, size, type, normalized, relativeoffset))
YL_GL_FORWARD_VOID(glVertexArrayBindingDivisor, (GLuint vaobj, GLuint bindingindex, GLuint divisor), (vaobj, bindingindex, divisor))
YL_GL_FORWARD_VOID(glVertexArrayElementBuffer, (GLuint vaobj, GLuint buffer), (vaobj, buffer))
YL_GL_FORWARD_VOID(glVertexArrayVertexBuffer, (GLuint vaobj, GLuint bindingindex, GLuint buffer, GLintptr offset, GLsizei stride), (vaobj, bindingindex, buffer, offset, stride))
YL_GL_FORWARD_VOID(glViewportIndexedf, (GLuint index, GLfloat x, GLfloat y, GLfloat w, GLfloat h), (index, x, y, w, h))
