// The artifact file layer: the files of a depot (manifest, blob index, blob
// files, loose assets) opened as memory-mapped sources whose 32-byte objects
// come from one shared pool of 64 slots. Open and close may be called from any
// thread; init and shut are called by depots opening and shutting on one thread.
#pragma once

#include "yl_runtime/yl_allocator.h"

namespace yorla {

class ByteSource;
class MemoryMappedSource;

// One more user of the layer; the first creates the pool (from the allocator,
// null: the default allocator) and opens the lock.
void artifact_init(YlAllocator* allocator);
// One user fewer; the last releases the pool block and destroys the lock.
void artifact_shut();
// A new source over the whole file, or null when the file does not exist. Paths
// of 1 to 1023 bytes have their status read first (twice, after a yield, before
// giving up); longer or empty ones are mapped straight away. A file that exists
// but may not be read, or lies in a folder that may not be entered, stops the
// program as a data error naming the file or folder and the reason; one that
// cannot be mapped stops it too. A path the system refuses for its length, or
// for a name in it, stops it as an environment error naming the length.
MemoryMappedSource* artifact_open(const char* path);
// Destroys a source of artifact_open (unmapping the file); null is ignored.
void artifact_close(ByteSource* source);

} // namespace yorla
