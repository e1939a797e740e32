// contentgen: writes the game's sample content and the packer's listing.
#include <cstdio>
#include <cstring>
#include <string>

#include "contentgen/contentgen.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_runtime.h"

// Parses the command line, generates the content into one Content object and then writes that
// object under the output directory. The arguments are checked before the runtime starts, so a
// usage error returns 2 without starting it. Generating and writing share one error string, and a
// failure of either ends in status 1 after the runtime is shut down.
static const char* const k_usage =
    "usage: contentgen --out <dir> --font <ttf>\n"
    "\n"
    "Writes every world, texture, animation, font, shader and text of the game\n"
    "under <dir>/files, the depotpack listing <dir>/listing.json with its texts\n"
    "<dir>/l10n.txt, and the winning steps of each level <dir>/solutions.json.\n"
    "The font is the TrueType file of the game's text (DejaVu Sans Bold).\n"
    "Exit status: 0 written, 1 failed, 2 usage error.\n";

int main(int argc, char** argv) {
    std::string out;
    pimoandgrak::ContentOptions options;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--help") == 0) {
            fputs(k_usage, stdout);
            return 0;
        }
        bool known = strcmp(argv[i], "--out") == 0 || strcmp(argv[i], "--font") == 0;
        // A last argument has no value after it: with "--out" alone, i + 1 equals argc and the run
        // ends here, which keeps argv[++i] below in range.
        if (!known || i + 1 == argc) {
            fprintf(stderr, "contentgen: %s %s\n%s", argv[i], known ? "needs a value" : "is unknown", k_usage);
            return 2;
        }
        std::string& value = strcmp(argv[i], "--out") == 0 ? out : options.fontPath;
        value = argv[++i];
    }
    if (out.empty() || options.fontPath.empty()) {
        fprintf(stderr, "contentgen: --out and --font are required\n%s", k_usage);
        return 2;
    }
    ylRuntime_init(nullptr);
    ylLog_setLevel(0, YL_LOG_WARNING); // the worlds' info lines would fill the build's output
    pimoandgrak::Content content;
    std::string error;
    // A failed generation skips the write, so error holds the message of the step that failed.
    bool written =
        pimoandgrak::contentGen_generate(options, content, &error) && pimoandgrak::contentGen_write(content, out, &error);
    if (!written) {
        fprintf(stderr, "contentgen: %s\n", error.c_str());
    }
    ylRuntime_shut();
    return written ? 0 : 1;
}
