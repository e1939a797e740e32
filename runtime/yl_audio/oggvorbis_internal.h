// The vorbisfile callbacks over a ByteSource, for the module's tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include <vorbis/vorbisfile.h>

namespace yorla {

// The data source is a ByteSource*. Seeks outside 0...size return -1 and keep
// the position; reads past the end read nothing.
size_t oggVorbis_read(void* ptr, size_t size, size_t count, void* source);
int oggVorbis_seek(void* source, ogg_int64_t offset, int whence);
int oggVorbis_close(void* source);
long oggVorbis_tell(void* source);

} // namespace yorla
