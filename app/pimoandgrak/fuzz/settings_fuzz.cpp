// libFuzzer target: the settings text (INI sections of "key = value") and the
// command line. Parts: the text, then one argument per part. The settings
// written back must read again and write the same text.
#include <cctype>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "pimoandgrak/program/settings.h"
#include "yl_core/text_writer.h"
#include "yl_runtime/yl_parse.h"

using namespace pimoandgrak;

namespace {

std::string written() {
    yorla::StringWriter writer;
    settings_toString(writer, ~0u);
    return writer.cString();
}

} // namespace

void ylfuzz::writeSeeds() {
    ylfuzz::writeSeed("settings.ini", {"[Graphics]\nfullscreen = 0\n[Audio]\nbackEnd = Null\n\n; comment\n"
                                       "[Game]\nstartLevel = levels/level01.xml\n",
                                       "--headless", "--spec=applea9", "--testSecondsPerLevel=2.5"});
    ylfuzz::writeSeed("defaults.ini", {written()});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string_view> parts = ylfuzz::split(data, size, 16);
    // The texts of the last input's settings go with them.
    restoreDefaultSettings();
    shutdownSettings();
    ylfuzz::guard([&] { ylParse_ini(settings_parse, nullptr, parts[0].data(), parts[0].data() + parts[0].size()); });
    std::vector<std::string> arguments = {"tumbleroot"};
    for (size_t i = 1; i < parts.size(); ++i) {
        std::string argument(parts[i]);
        // "help" (in any case) prints the help and ends the process, as it should.
        std::string folded = argument;
        for (char& c : folded) {
            c = char(std::tolower(static_cast<unsigned char>(c)));
        }
        if (folded.find("help") == std::string::npos) {
            arguments.push_back(argument.c_str()); // cut at a NUL, as argv is
        }
    }
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    ylfuzz::guard([&] { settings_parseCommandLine(int(argv.size()), argv.data()); });
    // What the settings say now reads back to the same settings.
    std::string first = written();
    restoreDefaultSettings();
    ylParse_ini(settings_parse, nullptr, first.data(), first.data() + first.size());
    if (written() != first) {
        __builtin_trap();
    }
    return 0;
}
