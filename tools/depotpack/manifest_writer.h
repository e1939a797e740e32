// Writes a manifest as "assets.manifest" holds it, through any token: the
// same calls, in the same order, that the manifest loader makes.
#pragma once

#include <cstdint>

namespace yorla {

class ByteSink;
class Manifest;
class S11nToken;

inline constexpr uint32_t k_manifestWriteVersion = 4;

// One index pair per entry, (id, entry index), in entry order.
void saveManifest(ByteSink& sink, S11nToken& token, const Manifest& manifest);

} // namespace yorla
