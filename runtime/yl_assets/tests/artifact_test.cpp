#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "assets_test_support.h"
#include "yl_assets/artifact.h"
#include "yl_assets/artifact_internal.h"
#include "yl_core/byte_stream.h"

using namespace yorla;

namespace {

int s_statCalls = 0;

int countingStat(const char* path, struct stat* status) {
    ++s_statCalls;
    return ::stat(path, status);
}

// Counts the status queries of the artifact layer for a scope.
class ArtifactLayer : public ::testing::Test {
protected:
    void SetUp() override {
        artifact_init(nullptr);
        s_statCalls = 0;
        artifact_statCall = countingStat;
    }
    void TearDown() override {
        artifact_statCall = ::stat;
        artifact_shut();
    }

    TempDir dir;
};

} // namespace

TEST_F(ArtifactLayer, MissingFileIsNullAfterTwoStatusQueries) {
    EXPECT_EQ(artifact_open((dir / "missing").c_str()), nullptr);
    EXPECT_EQ(s_statCalls, 2);
}

TEST_F(ArtifactLayer, MapsTheWholeFileInPlace) {
    writeFile(dir / "file", {1, 2, 3, 4, 5});
    MemoryMappedSource* source = artifact_open((dir / "file").c_str());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(s_statCalls, 1);
    EXPECT_EQ(source->size(), 5);
    uint64_t n = 5;
    const uint8_t* bytes = source->getBlockPtr(0, &n);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[4], 5);
    artifact_close(source);
    artifact_close(nullptr);
}

TEST_F(ArtifactLayer, EmptyFileOpensAsAnEmptySource) {
    writeFile(dir / "empty", {});
    MemoryMappedSource* source = artifact_open((dir / "empty").c_str());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->size(), 0);
    artifact_close(source);
}

// A path of any length is asked for its status first: below, at and past
// 1,024 bytes, a file there is mapped at its size after one query, and a
// missing one is null after two (no mapping of nothing that stops the run).
TEST_F(ArtifactLayer, PathsOfAnyLengthAreQueriedFirst) {
    std::string path = dir.path();
    while (path.size() < 900) {
        path += "/" + std::string(100, 'd');
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    }
    for (const size_t length : {size_t(1023), size_t(1024), size_t(1100)}) {
        SCOPED_TRACE(length);
        const std::string present = path + "/" + std::string(length - path.size() - 1, 'f');
        const std::string missing = path + "/" + std::string(length - path.size() - 1, 'm');
        ASSERT_EQ(present.size(), length);
        writeFile(present, {7, 8});

        s_statCalls = 0;
        MemoryMappedSource* source = artifact_open(present.c_str());
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(s_statCalls, 1);
        EXPECT_EQ(source->size(), 2);
        artifact_close(source);

        s_statCalls = 0;
        EXPECT_EQ(artifact_open(missing.c_str()), nullptr);
        EXPECT_EQ(s_statCalls, 2);
    }
}

// The sources live in the pool's 64 slots; a 65th comes from the backing
// allocator, and a closed slot is taken again.
TEST_F(ArtifactLayer, SourcesFillThePoolThenSpill) {
    writeFile(dir / "file", {1});
    const YlPoolAllocator* pool = artifact_pool();
    ASSERT_NE(pool, nullptr);
    std::vector<MemoryMappedSource*> sources;
    for (int i = 0; i < 65; ++i) {
        sources.push_back(artifact_open((dir / "file").c_str()));
        ASSERT_NE(sources.back(), nullptr);
    }
    for (int i = 0; i < 64; ++i) {
        EXPECT_TRUE(ylAllocator_poolContains(pool, sources[i])) << i;
    }
    EXPECT_FALSE(ylAllocator_poolContains(pool, sources[64]));
    EXPECT_TRUE(ylAllocator_poolExhausted(pool));
    artifact_close(sources[10]);
    MemoryMappedSource* again = artifact_open((dir / "file").c_str());
    EXPECT_EQ(again, sources[10]);
    sources[10] = again;
    for (MemoryMappedSource* source : sources) {
        artifact_close(source);
    }
    EXPECT_FALSE(ylAllocator_poolExhausted(pool));
}

// Users are counted: the pool lives until the last one leaves.
TEST(ArtifactLayerUsers, PoolLivesWhileUsersRemain) {
    EXPECT_EQ(artifact_pool(), nullptr);
    artifact_init(nullptr);
    artifact_init(nullptr);
    EXPECT_NE(artifact_pool(), nullptr);
    artifact_shut();
    EXPECT_NE(artifact_pool(), nullptr);
    artifact_shut();
    EXPECT_EQ(artifact_pool(), nullptr);
}

TEST(ArtifactLayerDeathTest, FileThatCannotBeMappedStops) {
    TempDir dir;
    EXPECT_DATA_ERROR(
        {
            artifact_init(nullptr);
            artifact_open(dir.path().c_str());
        },
        "Couldn't map file to memory \\([0-9]\\) \\(in .*\\)");
}

// A file in a folder that may not be entered (another user's, private) is
// no missing file, at any length of its path: the stop names the deepest
// folder that can be looked at, and the permission.
TEST(ArtifactLayerDeathTest, AFolderThatCannotBeEnteredIsNamedAtAnyLength) {
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    std::string folder = dir.path();
    while (folder.size() < 1100) {
        folder += "/" + std::string(200, 'd');
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    }
    const std::string file = folder + "/locked/asset.blob";
    ASSERT_EQ(mkdir((folder + "/locked").c_str(), 0755), 0);
    writeFile(file, {1});
    ASSERT_EQ(chmod((folder + "/locked").c_str(), 0644), 0); // listed, not entered
    EXPECT_DATA_ERROR_MATCHING(
        {
            if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
                fprintf(stderr, "couldn't become another user\n");
            }
            artifact_init(nullptr);
            artifact_open(file.c_str());
        },
        "Couldn't enter " + folder + "/locked: " + strerror(EACCES));
    ASSERT_EQ(chmod((folder + "/locked").c_str(), 0755), 0);
}

// A path the system refuses for its length (past 4,095 bytes), or for a
// name in it (past 255), stops as no fault of the data, naming the file and
// the limit, whether its status is asked first (a path under 1,024 bytes) or
// it is opened straight away; at the limits it opens, or is missing.
TEST(ArtifactLayerDeathTest, APathTooLongForTheSystemStopsAsAnEnvironmentError) {
    TempDir dir;
    // A file whose path is 4,095 bytes, in folders of 200 and one to fit.
    std::string folder = dir.path();
    while (folder.size() + 1 + 200 + 1 + 10 < 4095) {
        folder += "/" + std::string(200, 'f');
    }
    folder += "/" + std::string(4095 - folder.size() - 1 - 10 - 1, 'g');
    std::filesystem::create_directories(folder);
    const std::string longest = folder + "/" + std::string(10, 'x');
    ASSERT_EQ(longest.size(), 4095u);
    writeFile(longest, {1, 2, 3});
    artifact_init(nullptr);
    MemoryMappedSource* source = artifact_open(longest.c_str());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->size(), 3);
    artifact_close(source);
    EXPECT_EQ(artifact_open((dir.path() + "/" + std::string(255, 'n')).c_str()), nullptr);
    artifact_shut();

    const std::string name(256, 'n');
    const struct {
        std::string path;
        const char* why;
    } k_cases[] = {
        {longest + "x", "its path is 4096 bytes long, past the system's limit of 4095"},
        {dir.path() + "/" + name + "/assets.index",
         "a name in its path is past the system's limit of 255 bytes"},
        {dir.path() + "/" + std::string(800, 'p') + "/" + name,
         "a name in its path is past the system's limit of 255 bytes"},
    };
    for (const auto& tooLong : k_cases) {
        EXPECT_ENVIRONMENT_ERROR(
            {
                artifact_init(nullptr);
                artifact_open(tooLong.path.c_str());
            },
            "Couldn't read " + tooLong.path + ": " + tooLong.why + " \\(File name too long\\)")
            << tooLong.path.size();
    }
}
