/*
 * Turns OpenAL and ALC error codes into texts and logs pending errors. The library is asked for a
 * text first, and the fixed table answers when it has none. checkErrorState takes the pending
 * code, which clears it, and logs it without changing the caller's course.
 */
#include "yl_openal/openalerror.h"

#include <AL/al.h>

#include "yl_runtime/yl_log.h"

namespace yorla::OpenAL {

namespace {

// openal_test.cpp compares this with the file recorded for logged errors, so the two must change
// together.
constexpr const char* k_logSource = "modules/yl_openal/openalerror";

} // namespace

const char* openALErrorTableText(int error) {
    switch (error) {
        case 0:
            return "there is not currently an error";
        case AL_INVALID_NAME:
            return "a bad name (ID) was passed to an OpenAL function";
        case AL_INVALID_ENUM:
            return "an invalid enum value was passed to an OpenAL function";
        case AL_INVALID_VALUE:
            return "an invalid value was passed to an OpenAL function";
        case AL_INVALID_OPERATION:
            return "the requested operation is not valid";
        case AL_OUT_OF_MEMORY:
            return "the requested operation resulted in OpenAL running out of memory";
        default:
            return "unknown error";
    }
}

const char* getOpenALErrorString(int error) {
    const char* text = alGetString(error);
    if (text) {
        return text;
    }
    // Besides choosing the answer, this read clears the error that the failed text lookup itself
    // raised.
    if (alGetError() == AL_INVALID_VALUE) {
        return "invalid error code";
    }
    return openALErrorTableText(error);
}

const char* getOpenALCErrorString(ALCdevice* device, int error) {
    const char* text = alcGetString(device, error);
    if (text) {
        return text;
    }
    if (alcGetError(device) == ALC_INVALID_VALUE) {
        return "invalid error code";
    }
    return openALErrorTableText(error);
}

void checkErrorState() {
    checkErrorState(alGetError());
}

void checkErrorState(int error) {
    if (error == AL_NO_ERROR) {
        return;
    }
    const char* text = alGetString(error);
    ylLog_formatTrace(0, YL_LOG_ERROR, k_logSource, __LINE__, "%s", text ? text : "Unknown OpenAL error");
}

} // namespace yorla::OpenAL
