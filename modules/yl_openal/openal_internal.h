// What the OpenAL back end's own files and tests share.
#pragma once

#include <cstddef>

namespace yorla {

// The library's own reason in what it wrote on standard error: the text of
// the last error line ("AL lib: (EE) function: reason"), without the prefix
// and the function's name, cut to fit `size` bytes; false (and `out` empty)
// when no such line is there.
bool openAL_errorReason(const char* text, size_t length, char* out, size_t size);

// Null while the library is loaded and has every function called so far;
// otherwise why calls fail: the library did not load, or it lacks the
// functions named (each once).
const char* openALLoader_reason();

} // namespace yorla
