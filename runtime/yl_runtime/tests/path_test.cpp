#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "yl_runtime/yl_path.h"

namespace {

// Bytes in a heap block of exactly their size (no NUL behind unless given),
// so the sanitizer catches reads or writes past them.
std::unique_ptr<char[]> exactBytes(const std::string& bytes, uint64_t size) {
    std::unique_ptr<char[]> p(new char[size ? size : 1]);
    memset(p.get(), '#', size ? size : 1);
    memcpy(p.get(), bytes.data(), bytes.size() < size ? bytes.size() : size);
    return p;
}

TEST(PathLeaf, Positions) {
    struct Case {
        std::string path;
        int64_t pos;
    };
    const Case cases[] = {
        {"dir/file.txt", 4}, {"c:file", 2}, {"file", 0}, {":file", -1}, {"a:b:c", -1},  {"", -1},
        {"dir/", 4},         {"a\\b", 2},   {"c:/x", 3}, {"/a:b", 1},   {"c:/a:b", -1},
    };
    for (const Case& c : cases) {
        auto bytes = exactBytes(c.path, c.path.size());
        EXPECT_EQ(ylStr_pathLeafPos(bytes.get(), c.path.size()), c.pos) << c.path;
    }
    EXPECT_EQ(ylStr_pathLeafPos(nullptr, 4), -1);
    // Only the given length counts.
    EXPECT_EQ(ylStr_pathLeafPos("ab/cd", 2), 0);

    const char* p = "dir/file.txt";
    EXPECT_EQ(ylStr_pathLeaf(p), p + 4);
    const char* empty = "";
    EXPECT_EQ(ylStr_pathLeaf(empty), empty);
    EXPECT_EQ(ylStr_pathLeaf(":file"), nullptr);
    EXPECT_EQ(ylStr_pathLeaf("a:b:c"), nullptr);
    EXPECT_EQ(ylStr_pathLeaf(nullptr), nullptr);
    EXPECT_STREQ(ylStr_pathLeaf("c:file"), "file");
}

TEST(PathLeaf, Extensions) {
    struct Case {
        const char* path;
        const char* extension;
    };
    const Case cases[] = {
        {"archive.tar.gz", "gz"},
        {"dir.d/file", "d/file"}, // the search crosses directories
        {"file", ""},
        {"file.", ""},
        {".hidden", "hidden"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(ylStr_pathExtension(c.path), c.extension) << c.path;
    }
    const char* noDot = "file";
    EXPECT_EQ(ylStr_pathExtension(noDot), noDot + 4); // the path's own NUL
    EXPECT_EQ(ylStr_pathExtension(nullptr), nullptr);
}

TEST(PathText, SeparatorsValidityAbsoluteness) {
    char posix[] = "a\\b/c\\\\d";
    EXPECT_EQ(ylStr_pathToPosix(posix, 5), posix);
    EXPECT_STREQ(posix, "a/b/c\\\\d"); // only the given length
    char native[] = "a\\b/c";
    ylStr_pathToNative(native, strlen(native), '\\');
    EXPECT_STREQ(native, "a\\b\\c");
    ylStr_pathToNative(native, strlen(native), '/');
    EXPECT_STREQ(native, "a/b/c");

    struct Valid {
        std::string path;
        bool valid;
    };
    const Valid valid[] = {
        {"", true},
        {"a b", true},
        {" a", false},
        {"a ", false},
        {"\ta", false},
        {"a\v", false},
        {"a\nb", false},
        {"a\rb", false},
        {std::string("a\0b", 3), false},
        {"dir/f\xC3\xA9.txt", true},
    };
    for (const Valid& c : valid) {
        auto bytes = exactBytes(c.path, c.path.size());
        EXPECT_EQ(ylStr_pathIsValid(bytes.get(), c.path.size()), c.valid) << testing::PrintToString(c.path);
    }

    struct Absolute {
        std::string path;
        bool absolute;
    };
    const Absolute absolute[] = {
        {"/x", true},   {"c:\\x", true}, {"c:/x", true}, {"c:/", true},  {"c:", false},
        {"\\x", false}, {"", false},     {"c:x", false}, {"x/y", false}, {"/", true},
    };
    for (const Absolute& c : absolute) {
        // By range over exact bytes, and to the NUL.
        auto bytes = exactBytes(c.path, c.path.size());
        EXPECT_EQ(ylStr_pathIsAbsolute(bytes.get(), bytes.get() + c.path.size()), c.absolute) << c.path;
        EXPECT_EQ(ylStr_pathIsAbsolute(c.path.c_str(), nullptr), c.absolute) << c.path;
    }
    EXPECT_FALSE(ylStr_pathIsAbsolute(nullptr, nullptr));
}

struct NormalizeCase {
    std::string input;
    std::string expected;
};

// The rules' own cases first, then the ones that settle the corners.
const NormalizeCase k_normalizeCases[] = {
    {"a\\b", "a/b"},
    {"a//b/", "a/b"},
    {"a//", "a"},
    {"a/./b", "a/b"},
    {"./a", "./a"},
    {"a/b/../c", "a/c"},
    {"a/../b", "b"},
    {"a/b/..", "a"},
    {"a/..", ""},
    {"../a", "../a"},
    {"../../a", "../../a"},
    {"a/../../b", "../b"},
    {"x/a.b/../c", "x/c"},
    {"/", ""},
    {"c:/a/..", "c:/"},
    {"  a/b  ", "a/b"},
    {"a/b\nc", ""},
    {"a\rb", ""},
    // Roots and runs.
    {"/a/b", "/a/b"},
    {"//a\\\\b", "/a/b"},
    {"\\\\server\\share\\", "/server/share"},
    {"/a/../b", "/b"},
    {"/a/..", ""},
    {"/../a", "/../a"},
    {"/./a", "/a"},
    {"///", ""},
    // Dot-dot chains.
    {"a/b/../../c", "c"},
    {"a/b/c/../../d", "a/d"},
    {"a/../..", ".."},
    {"../a/..", ".."},
    {"a/./../b", "b"},
    {"a/b/./../c", "a/c"},
    {"dir/\xC3\xA9/../f", "dir/f"},
    // Not whole components.
    {"a/..b", "a/..b"},
    {"a/b..", "a/b.."},
    {"a/...", "a/..."},
    {"a/.b", "a/.b"},
    {"..a/b", "..a/b"},
    // A dot at the very end has no separator after it.
    {"a/.", "a/."},
    {".", "."},
    {"./", "."},
    {"..", ".."},
    {"./..", "./.."},
    // Drives: the drive is never climbed out of.
    {"c:", "c:"},
    {"c:/", "c:/"},
    {"c://", "c:/"},
    {"c:\\a\\b\\..", "c:/a"},
    {"c:/./x", "c:/x"},
    {"c:/..", "c:/.."},
    {"c:/../x", "c:/../x"},
    // Whitespace.
    {" \t\r\n ", ""},
    {"\na/b", "a/b"}, // leading whitespace is cut before the line-break test
    {"a b/c", "a b/c"},
};

TEST(PathNormalize, Table) {
    for (const NormalizeCase& c : k_normalizeCases) {
        SCOPED_TRACE(testing::PrintToString(c.input));
        auto in = exactBytes(c.input, c.input.size());
        const uint64_t size = 64;
        auto out = exactBytes("", size);
        EXPECT_EQ(ylStr_pathNormalize(in.get(), c.input.size(), out.get(), size), c.expected.size());
        EXPECT_EQ(std::string(out.get()), c.expected);
    }
}

TEST(PathNormalize, InPlaceGivesTheSameResult) {
    for (const NormalizeCase& c : k_normalizeCases) {
        SCOPED_TRACE(testing::PrintToString(c.input));
        auto buf = exactBytes(c.input + '\0', c.input.size() + 1);
        EXPECT_EQ(ylStr_pathNormalizeUnsafe(buf.get(), c.input.size(), buf.get(), c.input.size() + 1),
                  c.expected.size());
        EXPECT_EQ(std::string(buf.get()), c.expected);
    }
}

TEST(PathNormalize, OutputRoom) {
    // The result and its NUL fit exactly.
    auto out = exactBytes("", 4);
    EXPECT_EQ(ylStr_pathNormalize("abc", 3, out.get(), 4), 3u);
    EXPECT_STREQ(out.get(), "abc");
    // A result that needs every byte leaves no room for the NUL: empty.
    out = exactBytes("", 3);
    EXPECT_EQ(ylStr_pathNormalize("abc", 3, out.get(), 3), 0u);
    EXPECT_EQ(out.get()[0], 0);
    // The room is checked while writing, before ".." takes bytes back.
    out = exactBytes("", 5);
    EXPECT_EQ(ylStr_pathNormalize("abcdef/../x", 11, out.get(), 5), 0u);
    EXPECT_EQ(out.get()[0], 0);
    // A trailing separator counts while writing too.
    out = exactBytes("", 2);
    EXPECT_EQ(ylStr_pathNormalize("a/", 2, out.get(), 2), 0u);
    // Size 0 writes nothing.
    out = exactBytes("", 0);
    EXPECT_EQ(ylStr_pathNormalize("abc", 3, out.get(), 0), 0u);
    EXPECT_EQ(out.get()[0], '#');
    // Null and empty texts give the empty text.
    out = exactBytes("", 4);
    EXPECT_EQ(ylStr_pathNormalize(nullptr, 3, out.get(), 4), 0u);
    EXPECT_EQ(out.get()[0], 0);
    out = exactBytes("", 4);
    EXPECT_EQ(ylStr_pathNormalize("abc", 0, out.get(), 4), 0u);
    EXPECT_EQ(out.get()[0], 0);
}

TEST(CommandLine, SplitsInPlace) {
    // a, two spaces, bc, space, d, space, e; capacity 2.
    char text[] = "a  bc d e";
    char* tokens[2] = {};
    EXPECT_EQ(ylStr_splitCommandLine(text, tokens, 2), 4);
    EXPECT_EQ(tokens[0], text);
    EXPECT_EQ(tokens[1], text + 3);
    EXPECT_STREQ(tokens[0], "a");
    EXPECT_STREQ(tokens[1], "bc");
    EXPECT_EQ(text[7], ' '); // tokens past the capacity are not terminated
    EXPECT_EQ(text[5], 0);

    struct Case {
        std::string text;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"", {}},
        {" \t\n ", {}},
        {"one", {"one"}},
        {"  lead and trail  ", {"lead", "and", "trail"}},
        {"tab\tline\nvt\vff\fcr\rend", {"tab", "line", "vt", "ff", "cr", "end"}},
        {"\"no quoting\" a\\ b", {"\"no", "quoting\"", "a\\", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        auto buf = exactBytes(c.text + '\0', c.text.size() + 1);
        char* out[8];
        int n = ylStr_splitCommandLine(buf.get(), out, 8);
        ASSERT_EQ(n, int(c.tokens.size()));
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(std::string(out[i]), c.tokens[size_t(i)]);
        }
    }

    // Capacity 0 counts and leaves the text alone.
    char untouched[] = "x y z";
    EXPECT_EQ(ylStr_splitCommandLine(untouched, nullptr, 0), 3);
    EXPECT_STREQ(untouched, "x y z");
    EXPECT_EQ(ylStr_splitCommandLine(nullptr, nullptr, 0), 0);
}

TEST(Glob, Matching) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    const Case cases[] = {
        {"*.txt", "a.txt", true},
        {"*.txt", ".txt", true},
        {"*.txt", "a.txt.bak", false},
        {"*.txt", "a.TXT", false}, // case-sensitive
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"?", "", false},
        {"*", "", true},
        {"**", "", true},
        {"a*", "ba", false},
        {"a*", "a", true},
        {"", "", true},
        {"", "a", false},
        {"a", "", false},
        {"a*b", "a", false},
        {"*?", "", false},
        {"*?", "x", true},
        {"*a*b*c*", "xxaxxbxxcxx", true},
        {"*a*b*c", "abcab", false},
        {"*ab", "aab", true},
        {"a*b*", "ab", true},
        {"x/*/y", "x/a/b/y", true}, // no separator rule: '*' crosses '/'
        {"\xC3\xA9?", "\xC3\xA9z", true},
        {"?", "\xC3\xA9", false}, // byte by byte
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ylStr_globMatch(c.text, nullptr, c.pattern, nullptr), c.match)
            << c.pattern << " " << c.text;
    }

    // Ends given: bytes after them do not count, and none is read.
    auto text = exactBytes("a.txt", 5);
    auto pattern = exactBytes("*.txt", 5);
    EXPECT_TRUE(ylStr_globMatch(text.get(), text.get() + 5, pattern.get(), pattern.get() + 5));
    EXPECT_FALSE(ylStr_globMatch(text.get(), text.get() + 4, pattern.get(), pattern.get() + 5));
    EXPECT_TRUE(ylStr_globMatch(text.get(), text.get() + 4, pattern.get(), pattern.get() + 4));

    // Many stars over a long miss still end (the search is not exponential).
    std::string many(200, 'a');
    EXPECT_FALSE(ylStr_globMatch(many.c_str(), nullptr, "*a*a*a*a*a*a*a*a*a*a*b", nullptr));
    EXPECT_TRUE(ylStr_globMatch(many.c_str(), nullptr, "*a*a*a*a*a*a*a*a*a*a", nullptr));
}

TEST(Glob, ContainsWildcards) {
    EXPECT_TRUE(ylStr_globContainsWildcards("a*b", nullptr));
    EXPECT_TRUE(ylStr_globContainsWildcards("a?b", nullptr));
    EXPECT_FALSE(ylStr_globContainsWildcards("abc", nullptr));
    EXPECT_FALSE(ylStr_globContainsWildcards("", nullptr));
    const char* t = "ab*";
    EXPECT_FALSE(ylStr_globContainsWildcards(t, t + 2));
    EXPECT_TRUE(ylStr_globContainsWildcards(t, t + 3));
}

} // namespace
