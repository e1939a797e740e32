// Synchronous file-system operations with user-storage results, and the local
// user files this platform does not keep.
#pragma once

#include <cstdint>

#include "yl_core/dyn_string.h"
#include "yl_shell/user_storage.h"

namespace yorla {

// Reads `size` bytes from the start of the file into the caller's buffer
// (result data stays null). Open failure: 1; a failed or short read: 4 with
// the bytes read.
UserStorageResult UserStorage_readFileFromFileSystem(const char* path, void* buffer, uint64_t size);
// Creates or replaces the file: the bytes go to a temporary file beside it
// which is synced and renamed over it, so the file always holds the old or the
// new bytes. Open failure: 1; a failed write, sync, close or rename: 5 with
// the old file left as it was.
UserStorageResult UserStorage_writeFileToFileSystem(const char* path, const void* data, uint64_t size);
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
