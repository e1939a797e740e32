/*
 * Builds path text and takes it apart. path_append is the central routine: the constructors taking
 * text, the joining operators, combine and toPosix feed their pieces through it, so the stored
 * form follows one set of rules. The static queries that return a view cut a slice out of the
 * caller's text without copying, while normalising, finding the leaf and testing files are handed
 * to the runtime. canonicalize builds on both, normalising two paths before it compares their
 * bytes.
 */
#include "yl_core/path.h"

#include <cstring>

#include "yl_core/exception.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_filesystem.h"
#include "yl_runtime/yl_path.h"
#include "yl_runtime/yl_string.h"

namespace yorla {

namespace {

inline bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

inline bool isSpaceByte(char c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

inline void appendByte(DynString& path, char c) {
    path.append(StringView(&c, 1));
}

inline bool endsWith(const DynString& path, char c) {
    return path.length > 0 && path.data[path.length - 1] == c;
}

// "//" and a server name with no '/' after it yet.
bool isBareServerPrefix(const DynString& path) {
    if (path.length < 2 || path.data[0] != '/' || path.data[1] != '/') {
        return false;
    }
    // '//srv' is bare, and so is '//' alone; '//srv/' is not, which keeps its root from being
    // written twice.
    return memchr(path.data + 2, '/', path.length - 2) == nullptr;
}

// Removes "/.." at the front of an absolute path (after a drive prefix), so
// that a root cannot be climbed out of: '/../a' becomes '/a', 'C:/..' 'C:/'.
void climbRoot(DynString& path) {
    const uint64_t start = (path.length >= 2 && path.data[1] == ':' && path.data[0] != '/') ? 2 : 0;
    // Each pass removes one '..' and keeps the '/' before it: in 'C:/../../a' start is 2, three
    // bytes go at index 3 twice, and 'C:/a' remains. '/..a' holds an ordinary name and ends the
    // loop.
    for (;;) {
        const char* p = path.data + start;
        const uint64_t rest = path.length - start;
        if (rest < 3 || p[0] != '/' || p[1] != '.' || p[2] != '.') {
            return;
        }
        if (rest == 3) {
            path.erase(start + 1, 2);
        } else if (p[3] == '/') {
            path.erase(start + 1, 3);
        } else {
            return;
        }
    }
}

} // namespace

void path_append(DynString& path, StringView piece) {
    const char* p = piece.data;
    const char* end = p + piece.size;
    while (p < end && isSpaceByte(*p)) {
        ++p;
    }
    const char* const appended = p;

    // When joining to existing text, one trailing separator is cut first, so './' shrinks to '.'
    // and adds nothing. 'a' with 'b' gets a '/' between them here; a piece with its own leading
    // separator is left to the steps below, so 'a' with '/b' also gives 'a/b'.
    if (path.length != 0) {
        if (end - p > 1 && isSeparator(end[-1])) {
            --end;
        }
        const uint64_t n = uint64_t(end - p);
        if (n == 0 || (n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && isSeparator(p[1]))) {
            return;
        }
        if (!isSeparator(path.data[path.length - 1]) && !isSeparator(*p)) {
            appendByte(path, '/');
        }
    } else if (p == end) {
        return;
    }

    // Prefix: a drive letter, or a server name kept as written.
    if (end - p >= 2 && p[1] == ':') {
        // The drive letter is stored in upper case, so 'c:/x' and 'C:/x' give the same text and
        // later byte comparisons match.
        char drive = p[0];
        if (drive >= 'a' && drive <= 'z') {
            drive = char(drive - 'a' + 'A');
        }
        const char prefix[2] = {drive, ':'};
        path.append(StringView(prefix, 2));
        p += 2;
    } else if (end - p >= 2 && isSeparator(p[0]) && p[1] == p[0]) {
        // Both leading bytes were the same separator; the name after them is copied without
        // looking for '.' or '..'.
        path.append(StringView("//", 2));
        p += 2;
        const char* name = p;
        while (p < end && !isSeparator(*p)) {
            ++p;
        }
        path.append(StringView(name, p));
        if (p == end) {
            climbRoot(path);
            return;
        }
    }

    // Root.
    if (p < end && isSeparator(*p)) {
        ++p;
        // A separator is written here only where it makes a root: at the start, after a ':' or
        // after a bare server name. Elsewhere the name loop supplies it, so a piece of '/' alone
        // leaves 'a' unchanged.
        if (path.length == 0 || endsWith(path, ':') || isBareServerPrefix(path)) {
            appendByte(path, '/');
        }
    }

    // Names, between runs of separators.
    while (p < end) {
        while (p < end && isSeparator(*p)) {
            ++p;
        }
        if (p == end) {
            break;
        }
        const char* name = p;
        while (p < end && !isSeparator(*p)) {
            ++p;
        }
        const uint64_t length = uint64_t(p - name);
        // A lone '.' stands for an otherwise empty path, so the next name in the piece replaces
        // it: './a' gives 'a' and './.' gives '.'.
        if (path.length == 1 && path.data[0] == '.') {
            path.erase(0, 1);
        }
        if (length == 1 && name[0] == '.') {
            if (path.length == 0) {
                appendByte(path, '.');
            }
        } else {
            // The separator goes in front of a name, not behind it, so runs and a trailing one
            // vanish: 'a//b/' gives 'a/b'.
            if (path.length != 0 && !isSeparator(path.data[path.length - 1])) {
                appendByte(path, '/');
            }
            path.append(StringView(name, length));
            // After a name ending in ':' the separator stays as written.
            if (name[length - 1] == ':' && p < end) {
                appendByte(path, *p);
            }
        }
        if (p < end && !isSeparator(*p)) {
            // A check of the splitting above, which never lets it fail.
            Exception error("Invalid path syntax: '%.*s'", int(piece.size - (appended - piece.data)),
                            appended);
            ylErr_callFatalHandlerUnformatted("", 0, error.message);
        }
    }
    // Run over the whole path, since the '..' may come from this piece and the root from an
    // earlier one: '/' with '..' stays '/'.
    climbRoot(path);
}

void path_combine(DynString* out, StringView a, StringView b) {
    ylString_reserve(out, a.size + b.size + 1);
    path_append(*out, a);
    path_append(*out, b);
}

void path_toNative(DynString* out, StringView text) {
    out->assign(text);
    // Only bytes are swapped; runs of separators and '.' stay, unlike in path_append.
    out->replace('\\', '/');
}

Path::Path(const char* text_) {
    path_append(text, StringView(text_ ? text_ : ""));
}

Path::Path(StringView text_) {
    path_append(text, text_);
}

Path::Path(const DynString& text_) {
    path_append(text, StringView(text_.data, strlen(text_.data)));
}

Path& Path::operator=(const Path& other) {
    if (this != &other) {
        text = other.text;
    }
    return *this;
}

Path& Path::operator/=(const Path& other) {
    if (other.text.length != 0) {
        path_append(text, other.text);
    }
    return *this;
}

Path Path::operator/(const Path& other) const {
    Path result(text.allocator);
    result.text = text;
    result /= other;
    return result;
}

bool Path::operator<(const Path& other) const {
    const uint64_t n = text.length < other.text.length ? text.length : other.text.length;
    for (uint64_t i = 0; i < n; ++i) {
        // Bytes from 0x80 up count as negative and sort before ASCII: 0xC3 is -61, less than 'a'
        // at 97.
        const signed char a = static_cast<signed char>(text.data[i]);
        const signed char b = static_cast<signed char>(other.text.data[i]);
        if (a != b) {
            return a < b;
        }
    }
    return text.length < other.text.length;
}

DynString Path::combine(StringView a, StringView b) {
    DynString result;
    path_combine(&result, a, b);
    return result;
}

DynString Path::toPosix(StringView text) {
    DynString result;
    path_append(result, text);
    return result;
}

bool Path::isPosix(const char* text) {
    const StringView view(text ? text : "");
    // The temporary string lives to the end of the statement, long enough for its view. 'a//b'
    // fails because its canonical form is 'a/b'.
    return StringView(toPosix(view)).equals(view);
}

Path Path::branch(StringView t) {
    if (t.size == 0) {
        return Path();
    }
    int64_t lastSeparator = -1;
    int64_t colon = -1;
    for (uint64_t i = 0; i < t.size; ++i) {
        if (isSeparator(t.data[i])) {
            lastSeparator = int64_t(i);
        } else if (t.data[i] == ':') {
            if (colon >= 0) {
                return Path();
            }
            colon = int64_t(i);
        }
    }
    uint64_t partLength;
    if (lastSeparator < 0) {
        if (colon <= 0) {
            return Path();
        }
        partLength = uint64_t(colon) + 1;
    } else if (t.data[lastSeparator] == '\\') {
        // A '\' may stay on the part, because building the Path drops a trailing separator that is
        // not a root: 'a\b' gives 'a' and 'C:\a' gives 'C:/'.
        partLength = uint64_t(lastSeparator) + 1;
    } else if (lastSeparator == 0) {
        partLength = 1;
    } else if (colon >= 0 && lastSeparator == colon + 1) {
        partLength = uint64_t(lastSeparator) + 1;
    } else if (t.size >= 2 && t.data[0] == '/' && t.data[1] == '/' &&
               memchr(t.data + 2, '/', uint64_t(lastSeparator) - 2) == nullptr) {
        partLength = uint64_t(lastSeparator) + 1;
    } else {
        partLength = uint64_t(lastSeparator);
    }
    return Path(StringView(t.data, partLength));
}

StringView Path::leaf(StringView text) {
    const int64_t pos = ylStr_pathLeafPos(text.data, text.size);
    if (pos < 0) {
        return StringView();
    }
    return StringView(text.data + pos, text.size - uint64_t(pos));
}

const char* Path::leaf() const {
    if (text.length == 0) {
        return nullptr;
    }
    return ylStr_pathLeaf(text.data);
}

const char* Path::extension() const {
    if (text.length == 0) {
        return nullptr;
    }
    return ylStr_pathExtension(text.data);
}

StringView Path::extension(StringView text) {
    const uint64_t dot = text.find_last_of('.');
    if (dot == k_notFound || dot + 1 == text.size) {
        return StringView();
    }
    return StringView(text.data + dot + 1, text.size - dot - 1);
}

DynString Path::extensionLowercase() const {
    const char* ext = extension();
    return StringView(ext ? ext : "").toLower();
}

DynString Path::extensionLowercase(StringView text) {
    return extension(text).toLower();
}

StringView Path::withoutExtension(StringView text) {
    const uint64_t dot = text.find_last_of('.');
    if (dot == k_notFound) {
        return text;
    }
    // 'a.d/b' gives 'a', and '.x' gives an empty view.
    return StringView(text.data, dot);
}

StringView Path::trim(StringView text) {
    // The length test keeps '/' whole. Only one byte goes: 'a//' gives 'a/'.
    if (text.size > 1 && isSeparator(text.data[text.size - 1])) {
        return StringView(text.data, text.size - 1);
    }
    return text;
}

DynString Path::toNative() const {
    DynString result(text);
    result.replace('\\', '/');
    return result;
}

void Path::normalize() {
    if (text.length == 0) {
        return;
    }
    // The result is never longer than the text, so it is written in place.
    text.length = ylStr_pathNormalizeUnsafe(text.data, text.length, text.data, text.capacity);
}

DynString Path::normalize(StringView text) {
    DynString result;
    if (text.size == 0) {
        return result;
    }
    ylString_reserve(&result, text.size + 1);
    // The runtime writes straight into the reserved buffer, so the length has to be set by hand
    // from its return value.
    result.length = ylStr_pathNormalizeUnsafe(text.data, text.size, result.data, result.capacity);
    return result;
}

bool Path::isAbsolute(StringView text) {
    return ylStr_pathIsAbsolute(text.data, text.data + text.size);
}

bool Path::isValid(StringView text) {
    return ylStr_pathIsValid(text.data, text.size);
}

bool Path::canonicalize(StringView base, StringView path, DynString& out) {
    // The inputs are copied before out is written (the base only when it is needed), so both views
    // may point into out's own text.
    Path p(path);
    p.normalize();
    if (!p.isAbsolute()) {
        out = p.text;
        return true;
    }
    Path b(base);
    b.normalize();
    const uint64_t baseLength = b.text.length;
    // Tested first so that memcmp stays inside p's text.
    if (baseLength > p.text.length) {
        return false;
    }
    if (memcmp(p.text.data, b.text.data, baseLength) != 0) {
        out.assign(StringView());
        return false;
    }
    if (baseLength == p.text.length) {
        out.assign(StringView());
        return true;
    }
    // Below the base only across a separator: after the base, or the base's
    // own last byte (a root such as 'C:/').
    if (baseLength > 0 && b.text.data[baseLength - 1] == '/') {
        out.assign(StringView(p.text.data + baseLength, p.text.length - baseLength));
        return true;
    }
    // For base '/data' the byte at index 5 decides: '/' in '/data/x' leaves 'x', while '2' in
    // '/data2' fails. An empty base also lands here, so '/a' gives 'a' but 'C:/a' fails.
    if (p.text.data[baseLength] != '/') {
        out.assign(StringView());
        return false;
    }
    out.assign(StringView(p.text.data + baseLength + 1, p.text.length - baseLength - 1));
    return true;
}

DynString Path::canonicalize(StringView base, StringView path) {
    DynString out;
    if (canonicalize(base, path, out)) {
        return out;
    }
    // The failed attempt may have emptied out, so the caller gets the path as given, not
    // normalised.
    return DynString(path);
}

bool Path::exists(const char* path) {
    return path != nullptr && ylFile_pathExists(path);
}

bool Path::isDirectory(const char* path) {
    return path != nullptr && ylFile_pathIsDir(path);
}

bool Path::isFile(const char* path) {
    // A directory can be readable too, so it is ruled out first. Null passes that test and then
    // fails exists.
    return !isDirectory(path) && exists(path);
}

uint64_t Path::posixToWindows(void* out, uint64_t size, const char* path) {
    return ylFile_pathPosixToWindows(out, size, path);
}

void Path::prepend(char (&buffer)[k_bufferSize], const char* path, const char* prefix) {
    // The runtime leaves the empty text when the prefix and its separator do
    // not fit: a prefix cut short would name another directory.
    ylFile_prependPath(buffer, k_bufferSize, path, prefix);
}

} // namespace yorla
