// Hash index helpers for the runtime's own users of an index.
#pragma once

#include <cstdint>

#include "yl_runtime/yl_hash.h"

// Makes room for `chainWords` links without changing what the index holds or
// saves; without storage yet, the first insertion allocates that many.
void hash_indexReserve(YlHashIndex* index, uint32_t chainWords);
