// What the OpenAL back end's own files and tests share.
#pragma once

#include <cstddef>
#include <cstdio>
#include <mutex>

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

// OpenAL Soft says why a device did not open only on standard error. While a
// device opens, what is written there goes to a file of its own, and the
// program's own log lines go where standard error was, so a run that ends
// meanwhile still shows its last line. Afterwards what was caught is passed
// on unchanged, and the library's last error line is the reason. One at a
// time in the process. Once standard error could not be put back, later
// captures do nothing: the log lines keep going where it was.
// The descriptor copy the capture makes to move standard error and put it
// back; tests fail it.
extern int (*standardErrorCapture_dup2Call)(int from, int to);

class StandardErrorCapture {
public:
    StandardErrorCapture();
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;
    ~StandardErrorCapture();

    // Puts standard error back, passes on what was caught and finds the
    // reason in it (empty when there is none). When it cannot be put back,
    // that is logged, and the log lines and the caught text go where it was.
    void finish(char* reason = nullptr, size_t size = 0);

private:
    std::unique_lock<std::mutex> m_lock;
    FILE* m_file = nullptr;
    bool m_active = false;
};

} // namespace yorla
