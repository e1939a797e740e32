// Synchronous file-system operations with user-storage results, and the local
// user files this platform does not keep.
#pragma once

#include <cstdint>

#include "yl_core/dyn_string.h"
#include "yl_shell/user_storage.h"

namespace yorla {

// Reads `size` bytes from the start of the file into the caller's buffer
// (result data stays null). A missing file: 1; one that cannot be opened, a
// failed or short read: 4 with the bytes read. The result's cause and `why`
// (when given) say what happened.
UserStorageResult UserStorage_readFileFromFileSystem(const char* path, void* buffer, uint64_t size,
                                                     DynString* why = nullptr);
// Creates or replaces the file: the bytes go to a temporary file beside it
// which is synced and renamed over it, so the file always holds the old or the
// new bytes. A folder that is not there: 1; a temporary file that cannot be
// made, a failed write, sync, close or rename: 2 where it was refused, 6 for
// no room, else 5, with the old file left as it was. The result's cause and
// `why` (when given) say what happened.
UserStorageResult UserStorage_writeFileToFileSystem(const char* path, const void* data, uint64_t size,
                                                    DynString* why = nullptr);
// Not found: 1; any other failure: 7.
UserStorageResult UserStorage_removeFileFromFileSystem(const char* path);
// The file's size. Empty or of 1024 characters or more: 7; not found: 1.
UserStorageResult UserStorage_getInfoFromFileSystem(const char* path);

// This platform keeps no local user files: always the empty text.
DynString storage_readLocalUserFile(const char* path);
// Does nothing on this platform.
void storage_writeLocalUserFile(const char* path, const void* data, uint64_t size);
// Null on this platform.
const char* localStorage_getUserFilePath();

} // namespace yorla
