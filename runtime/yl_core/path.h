// File-system paths as text, built by appending pieces with one rule
// (path_append): both separators, drive letters and "//server" prefixes are
// accepted on input, and '/' is always written. Only '/', '\\', ':', '.', the
// whitespace bytes 9-13 and 32, NUL, LF and CR are interpreted.
//
// path_append keeps "..": it is resolved only by normalize, and clamped only at
// the front of an absolute path ('/../a' gives '/a'). Nothing here checks that
// a path stays inside a directory; callers that take names from outside check
// them themselves.
#pragma once

#include <cstdint>

#include "yl_core/dyn_string.h"
#include "yl_core/string_view.h"
#include "yl_runtime/yl_allocator.h"

namespace yorla {

// Appends the text to the path by the append rule; the path may be any string.
void path_append(DynString& path, StringView text);
// Reserves exactly a + b + 1 bytes, then appends a and b to out's text.
void path_combine(DynString* out, StringView a, StringView b);
// Out becomes the text with every '\\' as '/'; the text may lie inside out.
void path_toNative(DynString* out, StringView text);

class Path {
public:
    static constexpr uint64_t k_bufferSize = 1024;

    // The empty path; its text uses the allocator.
    explicit Path(YlAllocator* allocator = nullptr) : text(allocator) {}
    // The text appended to the empty path; null or empty gives the empty path.
    Path(const char* text);
    Path(StringView text);
    // The string's text up to its first NUL.
    Path(const DynString& text);
    Path(const Path& other) = default;
    Path& operator=(const Path& other);

    void append(StringView piece) { path_append(text, piece); }
    void append(const char* piece) { path_append(text, StringView(piece)); }
    Path& operator/=(const Path& other);
    // A copy with this path's allocator, the other's text appended.
    Path operator/(const Path& other) const;
    // Bytes compared as signed 8-bit values; a proper prefix is less.
    bool operator<(const Path& other) const;
    operator StringView() const { return text; }
    operator StringViewZ() const { return text; }

    // An empty string (null allocator) with a + b + 1 bytes reserved, a and b appended.
    static DynString combine(StringView a, StringView b);
    // The canonical form: the text appended to an empty string.
    static DynString toPosix(StringView text);
    // True when the text is already in the canonical form.
    static bool isPosix(const char* text);

    // The directory part, canonical ('a/b/c' gives 'a/b', '/a' gives '/',
    // 'C:/a' gives 'C:/', 'C:file' gives 'C:'); empty for a name alone or
    // for a text with two ':'.
    Path branch() const { return branch(text); }
    static Path branch(StringView text);
    // The name after the last separator, or after a drive's ':'; empty for a
    // leading ':' or two ':'.
    static StringView leaf(StringView text);
    static StringView leaf(const DynString& text) { return leaf(StringView(text)); }
    // As the view forms, into the text; null where they give the empty text
    // for a leading ':' or two ':', and null for a path without text.
    const char* leaf() const;
    // After the last '.' anywhere in the path (a dot in a directory counts),
    // or the empty text at the end; null for a path without text.
    const char* extension() const;
    // After the last '.'; empty when there is none or it is the last byte.
    static StringView extension(StringView text);
    DynString extensionLowercase() const;
    static DynString extensionLowercase(StringView text);
    // Before the last '.' anywhere in the text; the whole text without one.
    static StringView withoutExtension(StringView text);
    // Without one trailing '/' or '\\'; a one-byte text stays as it is.
    static StringView trim(StringView text);
    // A copy with every '\\' as '/'.
    DynString toNative() const;
    // Resolves "." and "..", folds separators into single '/' and drops a
    // trailing one (not after ':'); a text holding NUL, LF or CR becomes empty.
    void normalize();
    static DynString normalize(StringView text);
    bool isAbsolute() const { return isAbsolute(text); }
    // Begins with '/', or holds at least 3 bytes with ':' second and a
    // separator third.
    static bool isAbsolute(StringView text);
    // False for whitespace first or last and for any NUL, LF or CR byte.
    static bool isValid(StringView text);
    // The path (normalised) relative to the base directory (normalised):
    // a relative path comes out as it is (true). An absolute one below the
    // base, or equal to it (empty out), gives the rest (true); one not below it
    // gives false, with out emptied, or out untouched when the base is longer.
    // "Below" needs a separator after the base ('/data2' is not below '/data').
    static bool canonicalize(StringView base, StringView path, DynString& out);
    // The out text when the form above gives true, else the path unchanged.
    static DynString canonicalize(StringView base, StringView path);

    // Readable (access for reading).
    static bool exists(const char* path);
    static bool exists(const Path& path) { return exists(path.text.data); }
    static bool isDirectory(const char* path);
    static bool isDirectory(const Path& path) { return isDirectory(path.text.data); }
    // Not a directory, and readable.
    static bool isFile(const char* path);
    static bool isFile(const Path& path) { return isFile(path.text.data); }
    // UTF-16 for Windows file functions; size in bytes. Returns the units
    // written without the NUL, or 0 with an empty output.
    static uint64_t posixToWindows(void* out, uint64_t size, const char* path);
    // prefix, '/' unless the path begins with a separator, then the path.
    // A path that does not fit leaves prefix and separator; a prefix whose
    // separator and NUL do not fit leaves the empty text.
    static void prepend(char (&buffer)[k_bufferSize], const char* path, const char* prefix);

    DynString text;
};

} // namespace yorla
