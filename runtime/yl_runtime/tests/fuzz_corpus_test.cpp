// Runs the fuzz targets' fixed corpus, and deterministic cuts and mutations of
// it, through the same entry functions the libFuzzer executables use.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "../fuzz/yl_fuzz_targets.h"

namespace {

namespace fs = std::filesystem;

typedef int (*FuzzEntry)(const uint8_t* data, size_t size);

std::vector<std::vector<uint8_t>> readCorpus(const char* name) {
    // The build gives the module's directory as an absolute path: a compile cache
    // may make __FILE__ relative to the build directory, which is not the tests'.
    fs::path directory = fs::path(YL_RUNTIME_SOURCE_DIR) / "fuzz" / "corpus" / name;
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<std::vector<uint8_t>> inputs;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return inputs;
}

void run(FuzzEntry entry, const std::vector<uint8_t>& input) {
    EXPECT_EQ(entry(input.data(), input.size()), 0);
}

// Every prefix, and byte flips, insertions and removals from a fixed seed.
void runVariants(FuzzEntry entry, const std::vector<uint8_t>& input, std::mt19937& random, int mutations) {
    for (size_t cut = 0; cut < input.size(); cut += 1 + input.size() / 256) {
        run(entry, std::vector<uint8_t>(input.begin(), input.begin() + cut));
    }
    if (input.empty()) {
        return;
    }
    for (int i = 0; i < mutations; ++i) {
        std::vector<uint8_t> mutated = input;
        size_t at = random() % mutated.size();
        switch (random() % 4) {
            case 0:
                mutated[at] ^= uint8_t(1u << (random() % 8));
                break;
            case 1:
                mutated[at] = uint8_t(random());
                break;
            case 2:
                mutated.insert(mutated.begin() + at, uint8_t(random()));
                break;
            default:
                mutated.erase(mutated.begin() + at);
                break;
        }
        run(entry, mutated);
    }
}

TEST(FuzzCorpus, JsonTextsAndTheirCutsAndMutations) {
    std::vector<std::vector<uint8_t>> corpus = readCorpus("json");
    ASSERT_GE(corpus.size(), 10u);
    std::mt19937 random(12345);
    for (const std::vector<uint8_t>& input : corpus) {
        run(ylfuzz::json, input);
        runVariants(ylfuzz::json, input, random, 200);
    }
    // Random bytes from the characters that matter to the reader.
    const char alphabet[] = "{}[]\":=,/*\\ntfruea0123456789-.eE \n\tu";
    for (int i = 0; i < 300; ++i) {
        std::vector<uint8_t> input(random() % 64);
        for (uint8_t& byte : input) {
            byte = uint8_t(alphabet[random() % (sizeof(alphabet) - 1)]);
        }
        run(ylfuzz::json, input);
    }
}

TEST(FuzzCorpus, DocumentImagesAndTheirCutsAndMutations) {
    std::vector<std::vector<uint8_t>> corpus = readCorpus("document");
    ASSERT_GE(corpus.size(), 5u);
    std::mt19937 random(54321);
    for (const std::vector<uint8_t>& input : corpus) {
        run(ylfuzz::document, input);
        runVariants(ylfuzz::document, input, random, 300);
    }
    // Mutations aimed at the trailer and the index words, where a load reads its offsets.
    for (const std::vector<uint8_t>& input : corpus) {
        for (int i = 0; i < 200 && input.size() >= 12; ++i) {
            std::vector<uint8_t> mutated = input;
            size_t at = mutated.size() - 1 - random() % std::min<size_t>(mutated.size(), 64);
            mutated[at] = uint8_t(random());
            run(ylfuzz::document, mutated);
        }
    }
}

} // namespace
