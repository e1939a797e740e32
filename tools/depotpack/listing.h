// The packer's listing: a JSON text (read by the engine's relaxed reader)
//
//   { "spec": "applea9", "root": "levels/one.world", "l10n": "texts.txt",
//     "assets": [ { "path": "levels/one.world", "type": "world",
//                   "file": "one.world", "blob": "levels", "compress": true,
//                   "deps": ["textures/a.tex"] } ] }
//
// Only "assets" and each asset's "path", "type" and "file" are required.
// "type" is a name or a 0x number; "file" and "l10n" are relative to the
// listing's directory; "l10n" holds one text per line (empty lines skipped).
// "id" ("0x…") lists an asset under that AssetID instead of its path's, for
// assets the game names by id only.
#pragma once

#include <string>

#include "depotpack/depot_builder.h"

namespace yorla {

// Fills the builder from the listing file and the files it names. False with
// one line naming the entry (index, path) and what is wrong.
bool readListing(const std::string& listingPath, DepotBuilder& builder, std::string* error);

} // namespace yorla
