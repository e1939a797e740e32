// libFuzzer target: message catalogues (".mo") merged by the translation
// loader and looked up, and the depot's string table "assets.l10n". Parts:
// the catalogue, then the string table file.
#include "../tests/mo_writer.h"
#include "fuzz_support.h"
#include "yl_assets/l10n.h"
#include "yl_core/byte_stream.h"
#include "yl_core/string_table.h"

using namespace yorla;

void ylfuzz::writeSeeds() {
    MOCatalogue catalogue;
    // The empty source text is the catalogue's header entry, and "Quit" has an empty translation.
    catalogue.pairs = {{"", "Content-Type: text/plain; charset=UTF-8\n"},
                       {"Play", "Spielen"},
                       {"Level %d", "Stufe %d"},
                       {"Quit", ""}};
    catalogue.hashSize = 3;
    std::vector<uint8_t> mo = catalogue.bytes();
    StringInterner interner;
    interner.intern("Play");
    interner.intern("Level %d");
    StringSink sink;
    StringTableS11n::save(sink, interner);
    // The parts go in the order the target splits them: catalogue first, string table second.
    ylfuzz::writeSeed("de.mo", {std::string_view(reinterpret_cast<const char*>(mo.data()), mo.size()),
                                std::string_view(sink.string().data, sink.string().size)});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // With a limit of two, only the first separator cuts; later ones stay inside the string
    // table's bytes.
    std::vector<std::string_view> parts = ylfuzz::split(data, size, 2);
    {
        L10nAssetLoader loader;
        loader.open(nullptr);
        // The global points at a local object, so it has to be reset before this block ends.
        l10n_assetLoader = &loader;
        AssetLoader* loaders[] = {&loader};
        ylfuzz::NamedAsset asset = {"de.mo", parts[0]};
        uint64_t type = k_l10nAssetType;
        if (ylfuzz::loadAssets(loaders, 1, &asset, &type, 1, nullptr)) {
            // Every source text of the catalogue, looked up in the merged document.
            BufferedSource source(parts[0].data(), int64_t(parts[0].size()));
            // Both containers live outside the guarded body because a refusal leaves it by
            // longjmp, which would skip their destructors.
            StringInterner interner;
            DynArray<L10nMapping> mappings;
            ylfuzz::guard([&] {
                // The catalogue is parsed a second time just to get the source hashes to look up.
                importMO(source, interner, mappings);
                for (const L10nMapping& mapping : mappings) {
                    l10n_lookup(mapping.sourceHash, YlUserLanguage_German, nullptr);
                }
            });
        }
        l10n_assetLoader = nullptr;
    }
    // An input without a separator has one part and tests the catalogue alone.
    if (parts.size() > 1) {
        // Removes what an earlier input wrote, so the reader sees this input's file only.
        ylfuzz::clearScratchDirectory();
        ylfuzz::writeScratchFile("assets.l10n", parts[1]);
        StringTable table;
        if (ylfuzz::guard([&] { depot_loadL10nStrings(&table, nullptr, ylfuzz::scratchDirectory()); })) {
            for (uint32_t i = 0; i < table.count(); ++i) {
                table.cStringAt(int(i));
            }
        }
    }
    return 0;
}
