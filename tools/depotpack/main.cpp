// depotpack: packs the assets named by a listing into a depot directory, a
// loose tree, or both.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "depotpack/depot_builder.h"
#include "depotpack/listing.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_runtime.h"

// Goes to stdout for --help and to stderr below the message of a usage error. HelpAndUsageErrors
// compares the first line whole, newline included, so a change to that line needs one in the test.
static const char* const k_usage =
    "usage: depotpack --listing <file> [--out <dir>] [--loose <dir>] [--level 0-3]\n"
    "       depotpack --help\n"
    "\n"
    "Packs the assets the listing names into a depot in <dir>: assets.manifest,\n"
    "assets.index, the .blob files and assets.l10n. The depot is built beside\n"
    "<dir> and renamed into place, so a failed run leaves <dir> as it was.\n"
    "A loose tree holds each asset as it is in <dir>/<2 hex>/<14 hex> (its\n"
    "AssetID), assets.manifest, and assets.l10n when there are texts; it is\n"
    "built and renamed the same way. At least one of --out and --loose.\n"
    "\n"
    "  --listing <file>  the JSON listing (see below)\n"
    "  --out <dir>       the depot directory, replaced when complete\n"
    "  --loose <dir>     the loose tree's directory, replaced when complete\n"
    "  --level 0-3       compression setting of compressed assets (default 1)\n"
    "  --help            this text\n"
    "\n"
    "Listing: { \"spec\": \"applea9\", \"root\": <path>, \"l10n\": <text file>,\n"
    "  \"assets\": [ { \"path\": <path>, \"type\": <name or 0x number>,\n"
    "    \"file\": <file>, \"blob\": <name, default misc>, \"compress\": <bool>,\n"
    "    \"deps\": [<path>, ...], \"id\": <0x number, default the path's> } ] }\n"
    "Files are relative to the listing; the l10n file holds one text per line.\n"
    "\n"
    "Exit status: 0 packed, 1 bad input or output, 2 usage error.\n";

// Returns the exit status for main to pass on. The message has the first line to itself and the
// usage text follows it.
static int usageError(const char* message) {
    fprintf(stderr, "depotpack: %s\n%s", message, k_usage);
    return 2;
}

// Whether one directory is the other or lies inside it, so that replacing
// one would replace or remove the other.
static bool nested(const std::string& a, const std::string& b) {
    // Gives both paths one comparable form: absolute, with dots folded and links resolved, even
    // when the directory does not exist yet. If resolving fails, the folded absolute path stands
    // in.
    auto form = [](const std::string& path) {
        std::error_code code;
        std::filesystem::path absolute = std::filesystem::absolute(path, code).lexically_normal();
        std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, code);
        std::string text = (code ? absolute : resolved).string();
        // The closing slash makes the prefix test below stop at whole names: /d/x/ is no prefix of
        // /d/xy/, while d and d/ come out the same.
        return text.empty() || text.back() != '/' ? text + '/' : text;
    };
    std::string first = form(a), second = form(b);
    return first.rfind(second, 0) == 0 || second.rfind(first, 0) == 0;
}

// A stop while packing (a file that cannot be written) ends the run like any
// other failure: status 1 with the reason, and no half-built depot left.
static int fatalHandler(const char* message, const char*, int32_t) {
    const std::string& pending = yorla::depotBuilder_pendingDirectory();
    if (pending.empty()) {
        fprintf(stderr, "depotpack: %s\n", message);
    } else {
        fprintf(stderr, "depotpack: %s while writing %s\n", message, pending.c_str());
        // Given an error code, remove_all reports a failure there instead of throwing, so the exit
        // below is still reached.
        std::error_code code;
        std::filesystem::remove_all(pending, code);
    }
    // _exit does not flush stdio buffers as exit does, so buffered output is written out first.
    fflush(nullptr);
    _exit(1);
}

int main(int argc, char** argv) {
    std::string listing, out, loose;
    int level = 1;
    // Options are taken from left to right: --help ends the run where it is met, the first bad
    // option is the one reported, and a repeated option keeps its last value.
    for (int i = 1; i < argc; ++i) {
        const char* option = argv[i];
        if (strcmp(option, "--help") == 0) {
            fputs(k_usage, stdout);
            return 0;
        }
        // The name is checked before the value, so a lone --bogus is reported as unknown and not
        // as lacking a value. It also leaves --level as the one name that can reach the last two
        // branches below.
        if (strcmp(option, "--listing") != 0 && strcmp(option, "--out") != 0 &&
            strcmp(option, "--loose") != 0 && strcmp(option, "--level") != 0) {
            return usageError((std::string("unknown option ") + option).c_str());
        }
        if (i + 1 == argc) {
            return usageError((std::string(option) + " needs a value").c_str());
        }
        const char* value = argv[++i];
        if (strcmp(option, "--listing") == 0) {
            listing = value;
        } else if (strcmp(option, "--out") == 0) {
            out = value;
        } else if (strcmp(option, "--loose") == 0) {
            // One character from 0 to 3 is accepted; this turns down 4, -1, 10 and an empty value.
            loose = value;
        } else if (strlen(value) != 1 || value[0] < '0' || value[0] > '3') {
            return usageError("--level must be 0, 1, 2 or 3");
        } else {
            level = value[0] - '0';
        }
    }
    if (listing.empty() || (out.empty() && loose.empty())) {
        return usageError("--listing and --out or --loose are required");
    }
    if (!out.empty() && !loose.empty() && nested(out, loose)) {
        return usageError("--out and --loose must be apart, neither inside the other");
    }

    ylRuntime_init(nullptr);
    ylErr_setFatalHandler(fatalHandler);
    yorla::DepotBuilder builder;
    builder.level = level;
    std::string error;
    // Each step runs only if the one before it succeeded, so the error text is that of the first
    // failure. With both outputs, the loose tree is begun after the depot in --out has been
    // written.
    bool packed = yorla::readListing(listing, builder, &error) &&
                  (out.empty() || builder.write(out, &error)) &&
                  (loose.empty() || builder.writeLoose(loose, &error));
    if (!packed) {
        fprintf(stderr, "depotpack: %s\n", error.c_str());
    }
    ylRuntime_shut();
    return packed ? 0 : 1;
}
