/*
 * Checks where the depot directory is looked for: next to the executable, under a name made from
 * the usage and a spec. The spec is the argument if it has text, else the override, else the
 * built-in one. The tests place an executable path, ask for the directory and compare its text; a
 * path without a directory part gives an empty result. The last test separates existing
 * directories from files and missing names.
 */
#include <gtest/gtest.h>

#include <string>

#include "exe_fixture.h"
#include "yl_assets/depot_location.h"

using namespace yorla;

namespace {

std::string textOf(const Path& path) {
    // A path without text becomes an empty string, so the tests can compare both cases with \"\".
    return path.text.data ? std::string(path.text.data, path.text.length) : std::string();
}

class DepotLocation : public ::testing::Test, public ExeInTempDir {
protected:
    void exe(const std::string& path) { placeExe(path); }
};

} // namespace

TEST_F(DepotLocation, SpecIsTheOverrideUnlessItIsEmpty) {
    EXPECT_STREQ(depot_getSpec(), "applea9");
    // An empty override counts as none, so the built-in spec stays in force.
    depot_specOverride = "";
    EXPECT_STREQ(depot_getSpec(), "applea9");
    depot_specOverride = "x";
    EXPECT_STREQ(depot_getSpec(), "x");
}

TEST_F(DepotLocation, DirectoriesLieBesideTheExecutable) {
    EXPECT_EQ(textOf(depot_getPath(DepotUsage::Packed, nullptr)), dir / "binapplea9");
    EXPECT_EQ(textOf(depot_getPath(DepotUsage::Packed, "")), dir / "binapplea9");
    EXPECT_EQ(textOf(depot_getPath(DepotUsage::Development, "x")), dir / "bindev/x");
    EXPECT_EQ(textOf(depot_getPath(DepotUsage::Development, nullptr)), dir / "bindev/applea9");
    depot_specOverride = "y";
    EXPECT_EQ(textOf(depot_getPath(DepotUsage::Packed, nullptr)), dir / "biny");
    // An argument with text wins over the override, which is still \"y\" here.
    EXPECT_EQ(textOf(depot_getPath(DepotUsage::Packed, "z")), dir / "binz");
    EXPECT_EQ(textOf(depot_getPath(Path("other"))), dir / "other");
}

TEST_F(DepotLocation, LongSpecsAreCutToTheirRoom) {
    exe("/games/game");
    std::string spec(300, 's');
    // The added name ends up 255 characters long in both cases: 3 for \"bin\" plus 252, and 7 for
    // \"bindev/\" plus 248.
    EXPECT_EQ(textOf(depot_getPath(DepotUsage::Packed, spec.c_str())), "/games/bin" + spec.substr(0, 252));
    EXPECT_EQ(textOf(depot_getPath(DepotUsage::Development, spec.c_str())),
              "/games/bindev/" + spec.substr(0, 248));
}

TEST_F(DepotLocation, TheExecutablePathOverride) {
    // Backslashes separate directories too and come out as slashes.
    exe("/opt\\tumble\\game");
    EXPECT_EQ(textOf(depot_getPath(DepotUsage::Packed, nullptr)), "/opt/tumble/binapplea9");

    // A path of any length is taken whole: 1,023 and 1,024 characters, and
    // 4,096, the longest the system gives.
    for (size_t length : {1023u, 1024u, 4096u}) {
        SCOPED_TRACE(length);
        // One slash, length - 6 letters and the 5 characters of \"/game\" add up to length.
        const std::string folder = "/" + std::string(length - 6, 'd');
        exe(folder + "/game");
        ASSERT_EQ(folder.size() + 5, length);
        EXPECT_EQ(textOf(depot_getPath(DepotUsage::Packed, nullptr)), folder + "/binapplea9");
        EXPECT_EQ(textOf(depot_getPath(DepotUsage::Development, nullptr)), folder + "/bindev/applea9");
    }

    // A name without a directory, or none, gives no directory.
    for (const char* path : {"game", ""}) {
        exe(path);
        EXPECT_EQ(textOf(depot_getPath(DepotUsage::Packed, nullptr)), "");
        EXPECT_EQ(textOf(depot_getPath(DepotUsage::Development, nullptr)), "");
        // The overload that takes a name follows the same rule and does not fall back to a
        // relative path.
        EXPECT_EQ(textOf(depot_getPath(Path("bin"))), "");
    }
}

// Without a path (none set by the host, none read at the start), there is none.
TEST_F(DepotLocation, WithoutTheHostsPathThereIsNoDirectory) {
    // A null path must be handled like the empty one above.
    ylFile_exePath = nullptr;
    EXPECT_EQ(textOf(depot_getPath(DepotUsage::Packed, nullptr)), "");
    EXPECT_EQ(textOf(depot_getPath(Path("bin"))), "");
}

TEST_F(DepotLocation, PresentMeansAnExistingDirectory) {
    // The file exists, so the check below must look at what kind of entry it is.
    writeFile(dir / "file", {1});
    EXPECT_TRUE(depot_isPresent(Path(dir.path().c_str())));
    EXPECT_FALSE(depot_isPresent(Path((dir / "file").c_str())));
    EXPECT_FALSE(depot_isPresent(Path((dir / "missing").c_str())));
    EXPECT_FALSE(depot_isPresent(Path()));
}
