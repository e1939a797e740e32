/*
 * Runs tables of literal inputs through the path functions and compares the resulting text,
 * printing the row's inputs when one fails. The append rule comes first because the Path
 * constructors, combining and the later member calls build on it. Where a function must see text
 * exactly as written, the tests pass a StringView or fill a DynString directly, since constructing
 * a Path already rewrites separators and drive letters. The tests share no state, and the last one
 * works on a real temporary directory that it removes again.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "yl_core/path.h"
#include "string_test_support.h"

using namespace yorla;

namespace {

// Appending turns backslashes into slashes, drops leading whitespace and a trailing separator, and
// puts one separator between the parts: "a" plus "\b\" gives "a/b". Roots keep their separator, so
// "C:/" and "//server/" stay whole, and a drive letter becomes upper case.
TEST(PathAppendTest, Table) {
    struct Row {
        const char* path;
        const char* text;
        const char* expected;
    };
    const Row rows[] = {
        {"a", "b", "a/b"},
        {"a", "/b", "a/b"}, // a leading separator does not make the piece absolute
        {"a", "b/", "a/b"},
        {"a", "\\b\\", "a/b"},
        {"a", ".", "a"},
        {"a", "./", "a"},
        {"a", "", "a"},
        {"a", "./b", "a/b"},
        {"a/", "b", "a/b"},
        {"", ".", "."},
        {".", "x", "./x"},
        {".", "/x", "x"},
        {"", "c:\\dir\\file.txt", "C:/dir/file.txt"},
        {"", "c:", "C:"},
        {"", "C:/", "C:/"},
        {"", "\\\\server\\share", "//server/share"},
        {"", "//server", "//server"},
        {"", "//server/", "//server/"},
        {"//server", "/share", "//server/share"},
        {"a", "../b", "a/../b"},
        {"", "../a", "../a"},
        {"/", "../x", "/x"},
        {"", "/..", "/"},
        {"", "/../a", "/a"},
        {"", "C:/../../x", "C:/x"},
        {"", "/a/../..", "/a/../.."}, // climbing is clamped only at the front
        {"a", "  x", "a/x"},
        {"a", "x  ", "a/x  "},
        {"", "\t\n", ""},
        {"", "", ""},
        {"", "/", "/"},
        {"", "a/", "a"},
        {"", "a//b\\\\c", "a/b/c"},
        {"/", "x", "/x"},
        {"", "ab:\\c", "ab:\\c"}, // a name ending in ':' keeps the separator written after it
    };
    for (const Row& row : rows) {
        // The starting text goes in unprocessed, so the "a/" row reaches path_append with its
        // separator still on and must not end up with two.
        DynString path(row.path);
        path_append(path, StringView(row.text));
        EXPECT_EQ(str(path), row.expected) << "'" << row.path << "' + '" << row.text << "'";
        // The byte at the text's length must be NUL after each append, which also requires data to
        // be readable in the rows whose result is empty.
        EXPECT_EQ(path.data[path.length], 0);
    }
}

TEST(PathAppendTest, ConstructorsAppendToTheEmptyPath) {
    EXPECT_EQ(str(Path("c:\\x\\").text), "C:/x");
    // A null C string counts as empty text. The cast selects the const char* constructor.
    EXPECT_EQ(str(Path(static_cast<const char*>(nullptr)).text), "");
    // The view stops before the last slash, so only the three characters "a/b" may be read
    // although the literal goes on.
    EXPECT_EQ(str(Path(StringView("a/b/", 3)).text), "a/b");
    // The explicit length of 5 puts the NUL and the two characters after it inside the string.
    DynString withNul("ab\0cd", 5);
    EXPECT_EQ(str(Path(withNul).text), "ab") << "the string's text ends at its first NUL";

    Path a("a");
    Path b("b");
    EXPECT_EQ(str((a / b).text), "a/b");
    EXPECT_EQ(str(a.text), "a") << "operator/ leaves the left path alone";
    // Appending an empty path must not leave a trailing separator behind.
    a /= Path();
    EXPECT_EQ(str(a.text), "a");
    a /= Path("/c");
    EXPECT_EQ(str(a.text), "a/c");
    a.append("d");
    a.append(StringView("e"));
    EXPECT_EQ(str(a.text), "a/c/d/e");
    // Assigning through a reference to the same object must keep the text; clearing the target
    // before reading the source would lose it.
    Path& self = a;
    a = self;
    EXPECT_EQ(str(a.text), "a/c/d/e");
    a = b;
    EXPECT_EQ(str(a.text), "b");
}

TEST(PathAppendTest, CombineAndCanonicalForms) {
    EXPECT_EQ(str(Path::combine("a", "b")), "a/b");
    // With nothing on the left, the leading slash stays and the result is absolute, whereas after
    // "a" it would merely be the separator.
    EXPECT_EQ(str(Path::combine("", "/x")), "/x");
    DynString out("x");
    // Each part goes through the append rule in turn: "x" becomes "x/a", then "x/a/b".
    path_combine(&out, "a\\", "b");
    EXPECT_EQ(str(out), "x/a/b") << "combining appends to the existing text";

    EXPECT_EQ(str(Path::toPosix("c:\\x\\y")), "C:/x/y");
    // Text passes when it already has the form toPosix gives. The three failing cases each break
    // one part of that: a lower-case drive letter, a trailing separator, a backslash.
    EXPECT_TRUE(Path::isPosix("C:/x/y"));
    EXPECT_TRUE(Path::isPosix(""));
    EXPECT_FALSE(Path::isPosix("c:/x"));
    EXPECT_FALSE(Path::isPosix("a/b/"));
    EXPECT_FALSE(Path::isPosix("a\\b"));
}

// The branch is what precedes the last component. Its separator goes too, unless it belongs to a
// root: "a/b/c" gives "a/b", but "/a" gives "/" and "//server/a" gives "//server/".
TEST(PathPartsTest, Branch) {
    struct Row {
        const char* text;
        const char* expected;
    };
    const Row rows[] = {
        {"/a", "/"},
        {"a", ""},
        {"C:/a", "C:/"},
        {"a:b:c", ""},
        {"a/b/c", "a/b"},
        {"C:file", "C:"},
        {":x", ""},
        {"//server/a", "//server/"},
        {"//server/a/b", "//server/a"},
        {"a\\b", "a"},
        {"C:/x/a", "C:/x"},
        {"", ""},
    };
    for (const Row& row : rows) {
        // The static form gets the text as written. Through a Path, "C:file" would first become
        // "C:/file" and no longer test the drive without a separator.
        EXPECT_EQ(str(Path::branch(StringView(row.text)).text), row.expected) << row.text;
    }
    EXPECT_EQ(str(Path("a\\b\\c").branch().text), "a/b");
    EXPECT_EQ(str(Path("c:x").text), "C:/x") << "a name after a drive gets a separator";
}

TEST(PathPartsTest, LeafExtensionAndTrim) {
    // The view and member forms differ when there is no leaf: the view is empty, while the member
    // returns null.
    struct LeafRow {
        const char* text;
        const char* view;
        const char* member; // null: the member form gives null
    };
    const LeafRow leaves[] = {
        {"dir/file.txt", "file.txt", "file.txt"},
        {"C:file", "file", "file"},
        {":x", "", nullptr},
        {"a:b:c", "", nullptr},
        {"file", "file", "file"},
        {"", "", nullptr},
    };
    for (const LeafRow& row : leaves) {
        EXPECT_EQ(str(Path::leaf(StringView(row.text))), row.view) << row.text;
        EXPECT_EQ(str(Path::leaf(DynString(row.text))), row.view) << row.text;
        Path path;
        path.text = StringView(row.text); // as written, not through the append rule
        const char* member = path.leaf();
        if (row.member == nullptr) {
            EXPECT_EQ(member, nullptr) << row.text;
        } else {
            EXPECT_STREQ(member, row.member) << row.text;
        }
    }
    EXPECT_EQ(str(Path::leaf(StringView("dir/"))), "");

    // The extension starts after the last dot of the whole text, so "a.b.c" splits into "a.b" and
    // "c".
    struct ExtensionRow {
        const char* text;
        const char* view;
        const char* member;
        const char* without;
    };
    const ExtensionRow extensions[] = {
        {"dir.d/file", "d/file", "d/file", "dir"}, // a dot in a directory counts
        {"file.", "", "", "file"},
        {"file", "", "", "file"},
        {"a.b.c", "c", "c", "a.b"},
        {"x.PNG", "PNG", "PNG", "x"},
    };
    for (const ExtensionRow& row : extensions) {
        EXPECT_EQ(str(Path::extension(StringView(row.text))), row.view) << row.text;
        // The temporary Path lives until the end of the full expression, so a pointer into its
        // text is still valid during the comparison.
        EXPECT_STREQ(Path(row.text).extension(), row.member) << row.text;
        EXPECT_EQ(str(Path::withoutExtension(StringView(row.text))), row.without) << row.text;
    }
    // Null is for the empty path; a name without a dot, such as "file" above, gives an empty
    // string instead.
    EXPECT_EQ(Path().extension(), nullptr);
    EXPECT_EQ(str(Path::extensionLowercase("x.PNG")), "png");
    EXPECT_EQ(str(Path("dir/x.JpEg").extensionLowercase()), "jpeg");

    struct TrimRow {
        const char* text;
        const char* expected;
    };
    // At most one trailing separator goes, so "a//" keeps its first slash, and a lone "/" is a
    // root and stays.
    const TrimRow trims[] = {{"a/", "a"}, {"a\\", "a"}, {"/", "/"}, {"a//", "a/"}, {"a", "a"}, {"", ""}};
    for (const TrimRow& row : trims) {
        EXPECT_EQ(str(Path::trim(StringView(row.text))), row.expected) << row.text;
    }
}

TEST(PathPartsTest, TestsAndComparison) {
    struct Row {
        // A StringView rather than a C string, because one row holds a NUL in the middle and needs
        // its length of 3.
        StringView text;
        bool absolute;
        bool valid;
    };
    // Absolute means a leading slash, or a drive followed by a separator; a drive alone or a
    // leading backslash is not enough. A space at either end makes text invalid, as does a
    // newline, carriage return or NUL inside, while an inner space is allowed.
    const Row rows[] = {
        {"/x", true, true},
        {"C:\\x", true, true},
        {"C:x", false, true},
        {"\\x", false, true},
        {"C:", false, true},
        {"", false, true},
        {" a", false, false},
        {"a ", false, false},
        {"a b", false, true},
        {"a\nb", false, false},
        {StringView("a\0b", 3), false, false},
        {"a\rb", false, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Path::isAbsolute(row.text), row.absolute) << str(row.text);
        EXPECT_EQ(Path::isValid(row.text), row.valid) << str(row.text);
    }
    EXPECT_TRUE(Path("/x").isAbsolute());
    EXPECT_FALSE(Path("x").isAbsolute());

    struct Less {
        const char* a;
        const char* b;
        bool less;
    };
    // A prefix sorts before the longer text, and equal paths are not less than each other, as a
    // strict ordering needs. Bytes compare as signed values: 0xC3 is -61, below 'a' at 97.
    const Less comparisons[] = {
        {"a", "ab", true},        {"ab", "a", false},      {"a", "a", false},
        {"b", "a/b", false},      {"\xC3\xA9", "a", true}, // bytes above 127 sort first
        {"a", "\xC3\xA9", false},
    };
    for (const Less& row : comparisons) {
        EXPECT_EQ(Path(row.a) < Path(row.b), row.less) << row.a << " < " << row.b;
    }
}

TEST(PathPartsTest, NativeAndNormalForms) {
    // The constructor leaves the backslash after "ab:" in place, so toNative still has one to
    // convert.
    Path kept("ab:\\c");
    EXPECT_EQ(str(kept.toNative()), "ab:/c");

    DynString out("a\\b\\c");
    // The view covers "b\c" inside out's own buffer. The result replaces the old text, unlike
    // path_combine, so emptying the output before reading the view would destroy the input.
    path_toNative(&out, StringView(out.data + 2, 3));
    EXPECT_EQ(str(out), "b/c") << "the view may lie in the output";

    // Construction keeps the ".." part; resolving it against "b" is left to normalize.
    Path p("a/b/../c");
    p.normalize();
    EXPECT_EQ(str(p.text), "a/c");
    Path empty;
    empty.normalize();
    EXPECT_EQ(str(empty.text), "");
    EXPECT_EQ(str(Path::normalize("x/./y/..")), "x");
    EXPECT_EQ(str(Path::normalize("a\\\\b")), "a/b");
    EXPECT_EQ(str(Path::normalize("")), "");

    uint16_t wide[8];
    // The size passed is in bytes, 16 for the eight units, while the result counts units without
    // the terminator. The assertion stops the test before it reads units that were never written.
    ASSERT_EQ(Path::posixToWindows(wide, sizeof(wide), "a/b"), 3u);
    EXPECT_EQ(wide[0], 'a');
    EXPECT_EQ(wide[1], '\\');
    EXPECT_EQ(wide[2], 'b');
    EXPECT_EQ(wide[3], 0);
}

// Canonicalizing resolves "." and ".." and then expresses the path relative to the base. A
// relative path counts as already below the base and is only normalized.
TEST(PathCanonicalizeTest, Table) {
    struct Row {
        const char* base;
        const char* path;
        bool result;
        const char* out; // null: out stays as it was
    };
    const Row rows[] = {
        {"/data", "/data/x/../y", true, "y"},
        {"/other", "/data/x/../y", false, ""},
        {"/data", "rel/p", true, "rel/p"},
        {"/data", "rel/../p", true, "p"},
        {"/data", "/data2/x", false, ""}, // continues the base's name: not below it
        {"/data", "/data", true, ""},
        {"/data/", "/data/x", true, "x"},
        {"C:/", "C:/x", true, "x"},
        {"C:\\", "c:\\x\\y", true, "x/y"},
        {"", "/a/b", true, "a/b"},
        {"/", "/a/b", true, "a/b"},
        {"/data/long", "/data", false, nullptr},
        {"/data", "", true, ""},
    };
    for (const Row& row : rows) {
        // The filler text tells a cleared output from an untouched one: most failures empty it,
        // but a path shorter than its base leaves it alone.
        DynString out("previous");
        EXPECT_EQ(Path::canonicalize(row.base, row.path, out), row.result) << row.base << " " << row.path;
        EXPECT_EQ(str(out), row.out ? row.out : "previous") << row.base << " " << row.path;

        // The returning form has no flag, so failure gives back the path exactly as passed:
        // "/data/x/../y" against "/other" keeps its "..".
        const std::string whole = str(Path::canonicalize(StringView(row.base), StringView(row.path)));
        EXPECT_EQ(whole, row.result ? row.out : row.path) << row.base << " " << row.path;
    }
}

TEST(PathPrependTest, Table) {
    // These lengths lie around the buffer's limit. A prefix of 1022 leaves room for a separator
    // and the NUL, 1023 for the NUL alone, and 2000 does not fit at all. A path that does not fit
    // is left out whole, not cut short.
    const std::string prefix1022(1022, 'p');
    const std::string prefix1023(1023, 'p');
    const std::string prefix2000(2000, 'p');
    const std::string longName(1100, 'n');
    struct Row {
        const char* path;
        const char* prefix;
        // An owned string, since some expected values are built from the prefixes. The two
        // pointers above borrow from strings that must outlive the rows.
        std::string expected;
    };
    const Row rows[] = {
        {"file", "dir", "dir/file"},
        {"/file", "dir", "dir/file"},
        {"\\file", "dir", "dir\\file"},
        {longName.c_str(), "dir", "dir/"},           // the path does not fit
        {"x", prefix1022.c_str(), prefix1022 + "/"}, // prefix, separator and NUL fill the buffer
        {"x", prefix1023.c_str(), ""},               // its separator would not fit
        {"/x", prefix1023.c_str(), prefix1023},      // no separator needed
        {"x", prefix2000.c_str(), ""},
    };
    for (const Row& row : rows) {
        // Both members are char arrays, so the guard follows the buffer without padding and
        // catches the first byte written too far.
        struct {
            char buffer[Path::k_bufferSize];
            char guard[16];
        } area;
        // Filling with a character other than NUL makes even a stray terminator visible in the
        // guard.
        memset(&area, '#', sizeof(area));
        Path::prepend(area.buffer, row.path, row.prefix);
        EXPECT_EQ(std::string(area.buffer), row.expected) << strlen(row.prefix) << " " << strlen(row.path);
        EXPECT_EQ(area.guard[0], '#') << "nothing is written past the buffer";
    }
}

TEST(PathFileSystemTest, ExistenceTests) {
    // A writable array, because mkdtemp replaces the six X characters in place.
    char pattern[] = "/tmp/yl_core_path_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::string dir = pattern;
    const std::string file = dir + "/file";
    FILE* f = fopen(file.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    fclose(f);
    const std::string missing = dir + "/missing";

    EXPECT_TRUE(Path::exists(file.c_str()));
    EXPECT_TRUE(Path::exists(dir.c_str())) << "a readable directory exists";
    EXPECT_FALSE(Path::exists(missing.c_str()));
    EXPECT_TRUE(Path::isDirectory(dir.c_str()));
    EXPECT_FALSE(Path::isDirectory(file.c_str()));
    EXPECT_FALSE(Path::isDirectory(missing.c_str()));
    EXPECT_TRUE(Path::isFile(file.c_str()));
    EXPECT_FALSE(Path::isFile(dir.c_str()));
    EXPECT_FALSE(Path::isFile(missing.c_str()));
    EXPECT_TRUE(Path::isFile(Path(file.c_str())));
    EXPECT_TRUE(Path::exists(Path(dir.c_str())));
    EXPECT_TRUE(Path::isDirectory(Path(dir.c_str())));

    // The file goes first, since rmdir only removes an empty directory.
    EXPECT_EQ(0, remove(file.c_str()));
    EXPECT_EQ(0, rmdir(dir.c_str()));
}

} // namespace
