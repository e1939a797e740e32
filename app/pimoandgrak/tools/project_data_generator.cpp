// Writes the game project of the component table as one binary chunk into a
// C++ source holding k_gameProjectData. Fails on any chunk length but the
// expected one rather than padding or cutting.
#include <cstdio>
#include <cstring>

#include "pimoandgrak/components/component_project.h"
#include "world/world_file.h"
#include "yl_core/s11n_binary.h"
#include "yl_runtime/yl_runtime.h"

namespace {

constexpr size_t k_expectedChunk = 8429;

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s output.cpp\n", argv[0]);
        return 2;
    }
    ylRuntime_init(nullptr);
    size_t length = 0;
    int status = 0;
    {
        yorla::GameProject project;
        pimoandgrak::componentTable_fillProject(project);
        yorla::StringSink sink;
        yorla::BinaryS11nToken token;
        yorla::worldLoader_saveGameProject(sink, token, project);
        yorla::StringView bytes = sink.string();
        length = bytes.size;
        if (length != k_expectedChunk) {
            fprintf(stderr, "game project chunk is %zu bytes, expected %zu\n", length, k_expectedChunk);
            status = 1;
        } else if (FILE* out = fopen(argv[1], "w")) {
            fprintf(out, "// Generated from the component table; do not edit.\n");
            fprintf(out, "#include \"pimoandgrak/components/component_project.h\"\n\nnamespace pimoandgrak {\n\n");
            fprintf(out, "alignas(8) const uint8_t k_gameProjectData[k_gameProjectDataSize] = {");
            for (size_t i = 0; i < pimoandgrak::k_gameProjectDataSize; ++i) {
                unsigned value = i < length ? uint8_t(bytes.data[i]) : 0;
                fprintf(out, "%s%u,", i % 24 == 0 ? "\n    " : " ", value);
            }
            fprintf(out, "\n};\n\n} // namespace pimoandgrak\n");
            status = fclose(out) == 0 ? 0 : 1;
        } else {
            fprintf(stderr, "cannot write %s\n", argv[1]);
            status = 1;
        }
    }
    ylRuntime_shut();
    return status;
}
