// Texts of OpenAL error codes and the error check used after OpenAL calls.
// The check logs and never stops the operation.
#pragma once

#include <AL/alc.h>

namespace yorla::OpenAL {

// The library's text for the code; "invalid error code" when asking for it
// raised AL_INVALID_VALUE; else the fixed table.
const char* getOpenALErrorString(int error);
// As above, through the device's ALC error functions.
const char* getOpenALCErrorString(ALCdevice* device, int error);
// The fixed table alone: codes 0 and 0xA001-0xA005, else "unknown error".
const char* openALErrorTableText(int error);

// Reads alGetError and logs a non-zero code at error level.
void checkErrorState();
// Logs a non-zero code at error level ("Unknown OpenAL error" without a text).
void checkErrorState(int error);

} // namespace yorla::OpenAL
