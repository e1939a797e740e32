// Synchronous file-system operations with user-storage results, and the local
// user files this platform does not keep.
#pragma once

#include <cstdint>
#include <string>

#include "services/yl_store_stage.h"
#include "services/yl_store_files.h"
#include "yl_core/dyn_string.h"
#include "yl_shell/user_storage.h"

namespace yorla {

// Reads `size` bytes from the start of the file into the caller's buffer
// (result data stays null). A missing file: 1; one that cannot be opened, a
// failed or short read: 4 with the bytes read; no regular file there (a FIFO,
// a device, never waited on): 4 with StorageCause_NotRegular. The result's
// cause and `why` (when given) say what happened. Paths as long as the system
// takes.
UserStorageResult UserStorage_readFileFromFileSystem(const char* path, void* buffer, uint64_t size,
                                                     DynString* why = nullptr);
// Creates or replaces the file: the bytes go to a fresh temporary file beside
// it (ylStore_makeTemporary) which is synced and renamed over it, and the
// folder is flushed, so the file holds the old or the new bytes whatever
// happens. A folder that is not there: 1; a temporary file that cannot be
// made, a failed write, sync, close, rename or flush of the folder: 2 where
// it was refused, 6 for no room, else 5 (the old file left as it was, but for
// a failed flush, after which the new bytes are in place but may not outlast
// a crash). The result's cause and `why` (when given) say what happened, and
// `stage` (when given) how far it got while it runs. No lock is taken: the
// caller serialises writes.
UserStorageResult UserStorage_writeFileToFileSystem(const char* path, const void* data, uint64_t size,
                                                    DynString* why = nullptr, YlStoreStageCell* stage = nullptr);
// Not found: 1; any other failure: 7, with its cause.
UserStorageResult UserStorage_removeFileFromFileSystem(const char* path);

// The same on a name in a folder open for the calls: the names beside it
// (the temporary file) fit wherever the file's own path does. A write under
// the store's `lock` (when given and held) replaces the file only where the
// lock's name still names the file it is held on (ylStore_lockStillNamed):
// else the temporary file is removed, and it fails with StorageCause_LockLost,
// or with the errno where the lock could not be looked at.
UserStorageResult storage_readFileAt(const YlStoreFolder& folder, const std::string& name, void* buffer,
                                     uint64_t size, DynString* why = nullptr);
UserStorageResult storage_writeFileAt(const YlStoreFolder& folder, const std::string& name, const void* data,
                                      uint64_t size, DynString* why = nullptr, YlStoreStageCell* stage = nullptr,
                                      const YlStoreLock* lock = nullptr);
UserStorageResult storage_removeFileAt(const YlStoreFolder& folder, const std::string& name);

// This platform keeps no local user files: always the empty text.
DynString storage_readLocalUserFile(const char* path);
// Does nothing on this platform.
void storage_writeLocalUserFile(const char* path, const void* data, uint64_t size);
// Null on this platform.
const char* localStorage_getUserFilePath();

} // namespace yorla
