#include "yl_shell/storage_fault.h"

#include <cerrno>

#include "yl_shell/user_storage.h"

namespace yorla {

StorageFault storage_faultOf(uint32_t error, int32_t cause) {
    switch (cause) {
        case StorageCause_None:
        case StorageCause_Unlocked:
            if (error == UserStorageResult::NoError) {
                return StorageFault::None;
            }
            return error == UserStorageResult::PathNotFound ? StorageFault::Missing : StorageFault::Passing;
        case StorageCause_Missing:
        case ENOENT:
            return StorageFault::Missing;
        case StorageCause_Empty:
        case StorageCause_Undecodable:
        case StorageCause_TooLarge:
        case StorageCause_WrongType:
        case StorageCause_NotRegular:
            return StorageFault::Damaged;
        case StorageCause_Newer:
            return StorageFault::Newer;
        case StorageCause_ReadOnly:
        case StorageCause_RefusedSet:
        case EROFS:
        case EPERM:
        case EACCES:
        case ENAMETOOLONG:
        case EFBIG: // past the process's file-size limit, which stays for the run
            return StorageFault::Refused;
        default:
            // The lock's wait or its file removed while held, a short read, a
            // file changed while read, EIO,
            // ENOMEM, no room, EISDIR and the rest say nothing of what is
            // stored, and may pass.
            return StorageFault::Passing;
    }
}

uint32_t storage_writeErrorOf(int32_t cause, uint32_t otherwise) {
    switch (cause) {
        case ENOSPC:
        case EDQUOT:
            return UserStorageResult::OutOfSpace;
        case EACCES:
        case EPERM:
        case EROFS:
        case StorageCause_ReadOnly:
            return UserStorageResult::NotWritable;
        default:
            return otherwise;
    }
}

} // namespace yorla
