/*
 * Runs the built program through the shell and judges it by its exit status, its two output
 * streams and what it leaves on disk. Each test has a temporary directory of its own with a few
 * source files; a listing is written beside them, the program is run, and its output is caught in
 * files in the same directory. Good runs are read back through the depot classes and compared with
 * the source files. Bad runs are compared with the expected message, so rewording a message means
 * changing the rows here.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "yl_assets/blobdepot.h"
#include "yl_assets/depotsource.h"
#include "yl_assets/filesystemdepot.h"
#include "yl_assets/tests/depot_fixture.h"
#include "yl_assets/tests/loose_fixture.h"
#include "yl_core/byte_stream.h"
#include "yl_core/string_table.h"
#include "yl_runtime/yl_hash.h"
#include "yl_zstd/yorlazstd.h"

using namespace yorla;

namespace {

// What one run left: its exit status, or -1 if it did not end by exiting, and the text of both
// streams.
struct Outcome {
    int exitCode;
    std::string out;
    std::string err;
};

// Makes one shell word of any text. Nothing is special between single quotes but the quote itself,
// so that one is written by closing, escaping and opening again: it's becomes 'it'\''s'.
std::string quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::vector<uint8_t> bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A source tree of asset files and listings.
class DepotpackTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir / "src/levels");
        writeFile(dir / "src/levels/one.world", textBytes(4000, 1));
        writeFile(dir / "src/a.tex", noiseBytes(999, 2));
        writeFile(dir / "src/readme.txt", textBytes(20000, 3));
        // Three texts among both kinds of line ending and one empty line; the tests expect the
        // carriage return and the empty line to leave no trace.
        writeFile(dir / "src/texts.txt", bytes("Play\nQuit\r\n\nPlay again\n"));
    }

    // `shell` runs before the program, in the same shell.
    Outcome depotpack(const std::vector<std::string>& arguments, const std::string& shell = "") {
        // Nothing is put between the two, so the shell text has to end in a separator or a word
        // such as exec with its space.
        std::string command = shell + DEPOTPACK_EXECUTABLE;
        for (const std::string& argument : arguments) {
            command += " " + quote(argument);
        }
        // These two files are overwritten by each run and stay in the directory, where the last
        // test has to count them in.
        command += " >" + quote(dir / "stdout") + " 2>" + quote(dir / "stderr");
        int status = system(command.c_str());
        // system returns a wait status and not the exit code itself, so it has to be taken apart
        // first.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text(readFile(dir / "stdout")),
                text(readFile(dir / "stderr"))};
    }

    Outcome pack(const std::string& listing, const std::string& out, const std::string& level = "1") {
        // The listing goes into src, so the file names in it are relative to src. Each call
        // replaces the one before.
        writeFile(dir / "src/listing.json", bytes(listing));
        return depotpack({"--listing", dir / "src/listing.json", "--out", out, "--level", level});
    }

    // The types are given in three ways: a lower-case name, a 0x number and a name with a capital.
    // Two assets share the blob textures, one compressed and one not, and the world names no blob
    // and gets the default. The paths of the second and third differ from their file names, so a
    // mix-up of the two would show.
    static std::string goodListing() {
        return R"({
            "spec": "applea9", "root": "levels/one.world", "l10n": "texts.txt",
            "assets": [
                {"path": "levels/one.world", "type": "world", "file": "levels/one.world", "compress": true,
                 "deps": ["textures/a.tex"]},
                {"path": "textures/a.tex", "type": "0x31c29021f71f2f49", "file": "a.tex", "blob": "textures"},
                {"path": "docs/readme.txt", "type": "Text", "file": "readme.txt", "blob": "textures", "compress": true}
            ]
        })";
    }

    TempDir dir;
};

} // namespace

TEST_F(DepotpackTest, HelpAndUsageErrors) {
    static const char* k_apart = "depotpack: --out and --loose must be apart, neither inside the other";
    Outcome help = depotpack({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // Only the start is compared, so the rest of the usage text can change without touching this
    // test.
    EXPECT_EQ(
        help.out.rfind("usage: depotpack --listing <file> [--out <dir>] [--loose <dir>] [--level 0-3]\n", 0),
        0u)
        << help.out;
    EXPECT_EQ(help.err, "");

    struct Row {
        std::vector<std::string> arguments;
        const char* firstLine;
    };
    // All of these fail before the listing is opened, so x need not exist. For the nesting rows,
    // d/loose/../x folds to d/x, which lies in d, and ./d/x/y lies in d/x, so each output is tried
    // as the inner one.
    const Row rows[] = {
        {{}, "depotpack: --listing and --out or --loose are required"},
        {{"--listing", "x"}, "depotpack: --listing and --out or --loose are required"},
        {{"--out", "x", "--loose", "y"}, "depotpack: --listing and --out or --loose are required"},
        {{"--listing"}, "depotpack: --listing needs a value"},
        {{"--listing", "x", "--loose"}, "depotpack: --loose needs a value"},
        {{"--listing", "x", "--out", "d", "--loose", "d/"}, k_apart},
        {{"--listing", "x", "--out", "d/loose/../x", "--loose", "d"}, k_apart},
        {{"--listing", "x", "--out", "d/x", "--loose", "./d/x/y"}, k_apart},
        {{"--bogus"}, "depotpack: unknown option --bogus"},
        {{"--listing", "x", "--out", "y", "--level", "4"}, "depotpack: --level must be 0, 1, 2 or 3"},
        {{"--listing", "x", "--out", "y", "--level", "-1"}, "depotpack: --level must be 0, 1, 2 or 3"},
    };
    for (const Row& row : rows) {
        Outcome run = depotpack(row.arguments);
        EXPECT_EQ(run.exitCode, 2) << row.firstLine;
        // The usage text follows the message, so only the part up to the first line break is
        // compared.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), row.firstLine);
        EXPECT_NE(run.err.find("usage: depotpack"), std::string::npos);
    }
}

// A listing packed from a fresh build reads back through the game's depot.
TEST_F(DepotpackTest, PacksAListingThatReadsBack) {
    std::string out = dir / "depot";
    Outcome run = pack(goodListing(), out, "3");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");

    ZstdDecompressor zstd;
    CompressedBlobDepot depot;
    depot.addDecompressor(&zstd);
    depot.openDepot(out.c_str(), nullptr, 0, nullptr);
    // A reference into the depot, so it is used only before shutDepot below.
    const Manifest& manifest = depot.blob.manifest;
    EXPECT_EQ(manifest.rootAsset, idOf("levels/one.world"));
    EXPECT_STREQ(manifest.specName().text, "applea9");
    // The codes are written out as numbers instead of being worked out by the encoder, so a change
    // in the encoding cannot go unnoticed on both sides.
    EXPECT_EQ(manifest.getAssetType(idOf("levels/one.world")), 0x39d2cb178ec57eecull);
    EXPECT_EQ(manifest.getAssetType(idOf("textures/a.tex")), 0x31c29021f71f2f49ull);
    EXPECT_EQ(manifest.getAssetType(idOf("docs/readme.txt")), 0x31c28e46f7bb98edull);
    EXPECT_TRUE(manifest.dependsOnDirectly(idOf("levels/one.world"), idOf("textures/a.tex")));
    struct Expected {
        const char* path;
        const char* file;
    };
    for (Expected e :
         {Expected{"levels/one.world", "src/levels/one.world"}, Expected{"textures/a.tex", "src/a.tex"},
          Expected{"docs/readme.txt", "src/readme.txt"}}) {
        std::vector<uint8_t> expected = readFile(dir / e.file);
        AssetHandle handle = depot.openAsset(idOf(e.path));
        // The spare byte lets a read that goes beyond the asset show as a longer result.
        std::vector<uint8_t> read(expected.size() + 1);
        read.resize(depot.readFromAsset(handle, read.size(), read.data()));
        EXPECT_EQ(read, expected) << e.path;
        depot.closeAsset(handle);
    }
    // Shows that the text really was compressed; the comparison above would hold for a stored copy
    // as well.
    EXPECT_NE(depot.blob.getEntry(idOf("docs/readme.txt")).fourCC, 0u);
    depot.shutDepot();

    StringTable table;
    MemoryMappedSource l10n((out + "/assets.l10n").c_str(), 0);
    StringTableS11n::load(l10n, table, nullptr);
    EXPECT_EQ(table.count(), 3u) << "empty lines are no texts";
    // Exactly four bytes are hashed, so this finds nothing if the carriage return of that line was
    // kept.
    EXPECT_STREQ(table.lookupCString(ylHash_murmur64("Quit", 4, 0)), "Quit");
}

// Bad input: exit 1, one line naming the entry and what is wrong, and the
// earlier depot left as it was.
TEST_F(DepotpackTest, BadListings) {
    std::string out = dir / "depot";
    // A good depot comes first, so that the failing runs below have something they could damage.
    ASSERT_EQ(pack(goodListing(), out).exitCode, 0);
    std::vector<uint8_t> manifest = readFile(out + "/assets.manifest");
    std::vector<uint8_t> blob = readFile(out + "/textures.blob");

    std::string src = dir / "src";
    // Wraps a single asset into a listing with nothing else in it, so the asset has index 0 in the
    // messages.
    auto one = [](const std::string& asset) { return R"({"assets": [)" + asset + "]}"; };
    struct Row {
        std::string listing;
        std::string line;
    };
    // Some rows have two things wrong and fix which is reported: a listing with asets also lacks
    // assets, yet the unknown key is named, and the last row names the text file and not the empty
    // list. An asset without a path is named by its index alone. The long numbers have 17 hex
    // digits, one more than 64 bits can hold.
    const Row rows[] = {
        {"[1, 2]", "the listing must be a JSON object"},
        {R"({"spec": "applea9"})", "listing: \"assets\" is missing"},
        {R"({"asets": []})", "listing: unknown key \"asets\""},
        {R"({"assets": {}})", "listing: \"assets\" must be an array"},
        {R"({"assets": []})", "the listing has no assets"},
        {one(R"({"path": "a", "type": "world"})"), "asset 0 (a): \"file\" is missing"},
        {one(R"({"type": "world", "file": "a.tex"})"), "asset 0: \"path\" is missing"},
        {one(R"({"path": "a", "type": "world", "file": "a.tex", "dep": []})"),
         "asset 0: unknown key \"dep\""},
        {one(R"({"path": "a", "type": "wor-ld", "file": "a.tex"})"),
         "asset 0 (a): the type \"wor-ld\" is neither a name nor a 0x number"},
        {one(R"({"path": "a", "type": "0x123456789abcdef01", "file": "a.tex"})"),
         "asset 0 (a): the type \"0x123456789abcdef01\" is neither a name nor a 0x number"},
        {one(R"({"path": "a", "type": "world", "file": "a.tex", "compress": "yes"})"),
         "asset 0 (a): \"compress\" must be true or false"},
        {one(R"({"path": "a", "type": "world", "file": "a.tex", "deps": ["b", 2]})"),
         "asset 0 (a): \"deps\" must be an array of strings"},
        {one(R"({"path": "a", "type": "world", "file": "none.tex"})"),
         "asset 0 (a): cannot read " + src + "/none.tex: No such file or directory"},
        {one(R"({"path": "a", "type": "world", "file": "a.tex", "deps": ["z"]})"),
         "asset 0 (a): the dependency \"z\" is not listed"},
        {one(R"({"path": "a", "type": "world", "file": "a.tex", "id": "12"})"),
         "asset 0 (a): the id \"12\" is not a non-zero 0x number"},
        {one(R"({"path": "a", "type": "world", "file": "a.tex", "id": "0x0"})"),
         "asset 0 (a): the id \"0x0\" is not a non-zero 0x number"},
        {one(R"({"path": "a", "type": "world", "file": "a.tex", "id": "0x12345678901234567"})"),
         "asset 0 (a): the id \"0x12345678901234567\" is not a non-zero 0x number"},
        {one(R"({"path": "a", "type": "world", "file": "a.tex", "id": 5})"),
         "asset 0 (a): \"id\" must be a string"},
        {R"({"l10n": "none.txt", "assets": []})",
         "l10n: cannot read " + src + "/none.txt: No such file or directory"},
    };
    for (const Row& row : rows) {
        Outcome run = pack(row.listing, out);
        EXPECT_EQ(run.exitCode, 1) << row.line;
        // The whole stream is compared, so a second line or a stray warning fails the row.
        EXPECT_EQ(run.err, "depotpack: " + row.line + "\n");
    }
    // The array is closed by the wrong bracket on the second line. What comes after the line
    // number is left open.
    Outcome syntax = pack("{\"assets\": [\n}", out);
    EXPECT_EQ(syntax.exitCode, 1);
    EXPECT_EQ(syntax.err.rfind("depotpack: listing line 2: ", 0), 0u) << syntax.err;
    Outcome missing = depotpack({"--listing", dir / "nowhere.json", "--out", out});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "depotpack: cannot read the listing " + (dir / "nowhere.json") +
                               ": No such file or directory\n");

    // Compared once after all the failed runs, each of which had the same output directory.
    EXPECT_EQ(readFile(out + "/assets.manifest"), manifest);
    EXPECT_EQ(readFile(out + "/textures.blob"), blob);
}

// An asset listed under an id of its own is found by that id, not by its
// path's; the id takes part in the uniqueness check like any other.
TEST_F(DepotpackTest, AnAssetUnderAnIdOfItsOwn) {
    std::string out = dir / "depot";
    // The first asset keeps the id of its path and the second gets the one passed in, so one
    // listing serves both the good and the clashing case.
    auto listing = [](const std::string& id) {
        return R"({"assets": [
            {"path": "textures/a.tex", "type": "texture", "file": "a.tex"},
            {"path": "shaders/particles", "type": "Text", "file": "readme.txt", "id": ")" +
               id + R"("}]})";
    };
    Outcome run = pack(listing("0x8e03cb81eccde960"), out);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    CompressedBlobDepot depot;
    // No decompressor is added, since neither asset asks for compression.
    depot.openDepot(out.c_str(), nullptr, 0, nullptr);
    const Manifest& manifest = depot.blob.manifest;
    EXPECT_EQ(manifest.getAssetType(0x8e03cb81eccde960ull), 0x31c28e46f7bb98edull);
    // Type 0 is the answer for an id that is not in the manifest, so the path's own id was not
    // listed as well.
    EXPECT_EQ(manifest.getAssetType(idOf("shaders/particles")), 0u);
    AssetHandle handle = depot.openAsset(AssetID(0x8e03cb81eccde960ull));
    // The second vector is one byte longer than the first, to show a read that goes too far.
    std::vector<uint8_t> expected = readFile(dir / "src/readme.txt"), read(expected.size() + 1);
    read.resize(depot.readFromAsset(handle, read.size(), read.data()));
    EXPECT_EQ(read, expected);
    depot.closeAsset(handle);
    depot.shutDepot();

    // Two characters for 0x, 16 digits and the closing zero make 19.
    char taken[19];
    snprintf(taken, sizeof taken, "0x%016llx", static_cast<unsigned long long>(idOf("textures/a.tex")));
    run = pack(listing(taken), out);
    EXPECT_EQ(run.exitCode, 1);
    // The two ends of the message are looked for separately, leaving out the number printed
    // between them.
    EXPECT_NE(run.err.find("asset 1 (shaders/particles): the AssetID"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("is that of asset 0 (textures/a.tex)"), std::string::npos) << run.err;
}

// Both outputs of one run: the loose tree holds every asset as the packed
// depot serves it, and the same manifest.
TEST_F(DepotpackTest, PackedAndLooseOutputsReadBackEqual) {
    QuietInfoLog quiet;
    std::string out = dir / "depot", loose = dir / "loose";
    writeFile(dir / "src/listing.json", bytes(goodListing()));
    Outcome run = depotpack({"--listing", dir / "src/listing.json", "--out", out, "--loose", loose});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");

    ZstdDecompressor zstd;
    CompressedBlobDepot packed;
    packed.addDecompressor(&zstd);
    packed.openDepot(out.c_str(), nullptr, 0, nullptr);
    FileSystemDepot files;
    files.open(StringView(loose.c_str()), nullptr);
    ASSERT_EQ(files.manifest.entries.count(), 3u);
    EXPECT_EQ(files.manifest.rootAsset, packed.blob.manifest.rootAsset);
    for (const char* path : {"levels/one.world", "textures/a.tex", "docs/readme.txt"}) {
        std::vector<uint8_t> fromFiles, fromPacked;
        // The casts give both depots their common base type, which the list needs, and the same
        // reading code then runs on each.
        for (Depot* depot : {static_cast<Depot*>(&files), static_cast<Depot*>(&packed)}) {
            // The address tells which depot this round is for and so which buffer gets the bytes.
            std::vector<uint8_t>& bytes = depot == &files ? fromFiles : fromPacked;
            DepotSource source(depot, AssetID(idOf(path)));
            bytes.resize(uint64_t(source.size()));
            source.read(bytes.data(), bytes.size());
        }
        // Two empty results would be equal as well, so the comparison below proves something only
        // after this.
        EXPECT_FALSE(fromFiles.empty()) << path;
        EXPECT_EQ(fromFiles, fromPacked) << path;
        EXPECT_EQ(files.manifest.getAssetType(idOf(path)), packed.blob.manifest.getAssetType(idOf(path)))
            << path;
    }
    // Compared as raw files, so the texts have to be the same byte for byte in both outputs.
    EXPECT_EQ(readFile(loose + "/assets.l10n"), readFile(out + "/assets.l10n"));
    packed.shutDepot();

    // --loose alone.
    std::filesystem::remove_all(loose);
    // The earlier tree was removed first, so the file read below can only come from this run.
    run = depotpack({"--listing", dir / "src/listing.json", "--loose", loose});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // A loose file holds the asset as it is, so it can be compared with its source without any
    // depot.
    EXPECT_EQ(readFile(looseFile(loose, idOf("textures/a.tex"))), readFile(dir / "src/a.tex"));
}

// A file that cannot be written (here: over the file size limit) ends the run
// with status 1 and the reason, and leaves no depot and no temporary
// directory behind.
TEST_F(DepotpackTest, AWriteFailureEndsWithStatusOneAndLeavesNothingBehind) {
    // The asset does not ask for compression, which could otherwise bring the text under the
    // limit.
    writeFile(dir / "src/listing.json", bytes(R"({"spec": "applea9", "root": "docs/readme.txt",
        "assets": [{"path": "docs/readme.txt", "type": "Text", "file": "readme.txt"}]})"));
    std::string out = dir / "out";
    // Files of at most 4 KiB: the 20000-byte blob cannot be written.
    Outcome outcome =
        depotpack({"--listing", dir / "src/listing.json", "--out", out}, "trap '' XFSZ; ulimit -f 8; exec ");
    // Going over the limit normally kills the process with a signal. The trap makes the shell
    // ignore it, and exec passes that on to the program, so the write fails with an error instead
    // and the fatal handler gets to choose the status.
    EXPECT_EQ(outcome.exitCode, 1);
    // The name of the temporary directory goes on after this prefix, so the message is searched
    // and not compared whole.
    EXPECT_NE(outcome.err.find("depotpack: Write error while writing " + out + ".depotpack-new."),
              std::string::npos)
        << outcome.err;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        left.push_back(entry.path().filename().string());
    }
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(left.begin(), left.end());
    // The sources and the two files that catch the program's output are all that may be left, with
    // neither out nor a directory whose name begins with it.
    EXPECT_EQ(left, (std::vector<std::string>{"src", "stderr", "stdout"}));

    // Without the limit the same listing packs.
    EXPECT_EQ(depotpack({"--listing", dir / "src/listing.json", "--out", out}).exitCode, 0);
}
