// The OpenAL functions the back end and its tests call, each passing the call
// on to the system's OpenAL library, which is loaded at the first call. A
// program that never opens an OpenAL device (on the null audio back end) then
// never loads it and the sound-server libraries it needs, a good part of such
// a program's start. Without the library, or without the function in it (an
// older library), calls fail as OpenAL reports failures (no device or
// context, null texts, error codes), and the loader's reason says why.
#include "yl_openal/openal_internal.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <dlfcn.h>

#include "log/yl_load_reason.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

std::mutex s_reasonMutex; // the reason grows as functions are found missing
char s_reason[512];
std::atomic<bool> s_failed{false};

void* library() {
    static void* const handle = [] {
        void* opened = dlopen("libopenal.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!opened) {
            const char* why = dlerror();
            std::lock_guard lock(s_reasonMutex);
            std::snprintf(s_reason, sizeof(s_reason), "libopenal.so.1 could not be loaded: %s",
                          why ? why : "unknown reason");
            s_failed.store(true, std::memory_order_release);
        }
        return opened;
    }();
    return handle;
}

// Each forwarder looks its function up once: one the loaded library lacks is
// named once in the reason.
void* openALSymbol(const char* name) {
    void* handle = library();
    if (!handle) {
        return nullptr;
    }
    void* found = dlsym(handle, name);
    if (!found) {
        ylLoadReason_addMissing(s_reasonMutex, s_reason, sizeof(s_reason), "libopenal.so.1", name);
        s_failed.store(true, std::memory_order_release);
    }
    return found;
}

} // namespace

// The text only grows, within its buffer: a reader may take it as it is.
const char* yorla::openALLoader_reason() {
    return s_failed.load(std::memory_order_acquire) ? s_reason : nullptr;
}

#define YL_AL_FORWARD(Result, name, failure, parameters, arguments)                                       \
    Result AL_APIENTRY name parameters {                                                                \
        using Function = decltype(&name);                                                               \
        static const Function real = reinterpret_cast<Function>(openALSymbol(#name));                        \
        if (!real) {                                                                                    \
            return failure;                                                                             \
        }                                                                                               \
        return real arguments;                                                                          \
    }

#define YL_AL_FORWARD_VOID(name, parameters, arguments)                                                 \
    void AL_APIENTRY name parameters {                                                                  \
        using Function = decltype(&name);                                                               \
        static const Function real = reinterpret_cast<Function>(openALSymbol(#name));                        \
        if (real) {                                                                                     \
            real arguments;                                                                             \
        }                                                                                               \
    }

YL_AL_FORWARD(ALCboolean, alcCloseDevice, ALC_FALSE, (ALCdevice *device), (device))
YL_AL_FORWARD(ALCcontext*, alcCreateContext, nullptr, (ALCdevice *device, const ALCint* attrlist), (device, attrlist))
YL_AL_FORWARD_VOID(alcDestroyContext, (ALCcontext *context), (context))
YL_AL_FORWARD(ALCdevice*, alcGetContextsDevice, nullptr, (ALCcontext *context), (context))
YL_AL_FORWARD(ALCcontext*, alcGetCurrentContext, nullptr, (void), ())
YL_AL_FORWARD(ALCenum, alcGetError, ALC_INVALID_DEVICE, (ALCdevice *device), (device))
YL_AL_FORWARD_VOID(alcGetIntegerv, (ALCdevice *device, ALCenum param, ALCsizei size, ALCint *values), (device, param, size, values))
YL_AL_FORWARD(const ALCchar*, alcGetString, nullptr, (ALCdevice *device, ALCenum param), (device, param))
YL_AL_FORWARD(ALCboolean, alcIsExtensionPresent, ALC_FALSE, (ALCdevice *device, const ALCchar *extname), (device, extname))
YL_AL_FORWARD(ALCboolean, alcMakeContextCurrent, ALC_FALSE, (ALCcontext *context), (context))
YL_AL_FORWARD(ALCdevice*, alcOpenDevice, nullptr, (const ALCchar *devicename), (devicename))
YL_AL_FORWARD_VOID(alBufferData, (ALuint buffer, ALenum format, const ALvoid *data, ALsizei size, ALsizei freq), (buffer, format, data, size, freq))
YL_AL_FORWARD_VOID(alDeleteBuffers, (ALsizei n, const ALuint *buffers), (n, buffers))
YL_AL_FORWARD_VOID(alDeleteSources, (ALsizei n, const ALuint *sources), (n, sources))
YL_AL_FORWARD_VOID(alDistanceModel, (ALenum distanceModel), (distanceModel))
YL_AL_FORWARD_VOID(alGenBuffers, (ALsizei n, ALuint *buffers), (n, buffers))
YL_AL_FORWARD_VOID(alGenSources, (ALsizei n, ALuint *sources), (n, sources))
YL_AL_FORWARD_VOID(alGetBufferi, (ALuint buffer, ALenum param, ALint *value), (buffer, param, value))
YL_AL_FORWARD(ALenum, alGetError, AL_INVALID_OPERATION, (void), ())
YL_AL_FORWARD(ALint, alGetInteger, 0, (ALenum param), (param))
YL_AL_FORWARD_VOID(alGetListener3f, (ALenum param, ALfloat *value1, ALfloat *value2, ALfloat *value3), (param, value1, value2, value3))
YL_AL_FORWARD_VOID(alGetListenerfv, (ALenum param, ALfloat *values), (param, values))
YL_AL_FORWARD(void*, alGetProcAddress, nullptr, (const ALchar *fname), (fname))
YL_AL_FORWARD_VOID(alGetSource3f, (ALuint source, ALenum param, ALfloat *value1, ALfloat *value2, ALfloat *value3), (source, param, value1, value2, value3))
YL_AL_FORWARD_VOID(alGetSourcef, (ALuint source, ALenum param, ALfloat *value), (source, param, value))
YL_AL_FORWARD_VOID(alGetSourcei, (ALuint source, ALenum param, ALint *value), (source, param, value))
YL_AL_FORWARD(const ALchar*, alGetString, nullptr, (ALenum param), (param))
YL_AL_FORWARD(ALboolean, alIsBuffer, AL_FALSE, (ALuint buffer), (buffer))
YL_AL_FORWARD_VOID(alListener3f, (ALenum param, ALfloat value1, ALfloat value2, ALfloat value3), (param, value1, value2, value3))
YL_AL_FORWARD_VOID(alListenerfv, (ALenum param, const ALfloat *values), (param, values))
YL_AL_FORWARD_VOID(alSource3f, (ALuint source, ALenum param, ALfloat value1, ALfloat value2, ALfloat value3), (source, param, value1, value2, value3))
YL_AL_FORWARD_VOID(alSource3i, (ALuint source, ALenum param, ALint value1, ALint value2, ALint value3), (source, param, value1, value2, value3))
YL_AL_FORWARD_VOID(alSourcePause, (ALuint source), (source))
YL_AL_FORWARD_VOID(alSourcePlay, (ALuint source), (source))
YL_AL_FORWARD_VOID(alSourceQueueBuffers, (ALuint source, ALsizei nb, const ALuint *buffers), (source, nb, buffers))
YL_AL_FORWARD_VOID(alSourceStop, (ALuint source), (source))
YL_AL_FORWARD_VOID(alSourceUnqueueBuffers, (ALuint source, ALsizei nb, ALuint *buffers), (source, nb, buffers))
YL_AL_FORWARD_VOID(alSourcef, (ALuint source, ALenum param, ALfloat value), (source, param, value))
YL_AL_FORWARD_VOID(alSourcei, (ALuint source, ALenum param, ALint value), (source, param, value))
