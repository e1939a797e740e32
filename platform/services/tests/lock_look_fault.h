#pragma once

#include "services/yl_store_files.h"

// Fails every look at a lock's name once a write has begun (its temporary
// file flushed) with `error` (0: none), counting those looks. The lock's own
// taking looks at its name too, before.
struct LockLookFault {
    int error = 0;
    bool writing = false;
    int looks = 0;

    // The fault for the call: 0 or `error`.
    int at(YlStoreCall call, YlStoreSite site) {
        writing = writing || (call == YlStoreCall::fsync && site == YlStoreSite::temporary);
        if (call != YlStoreCall::lstat || site != YlStoreSite::lock || !writing) {
            return 0;
        }
        ++looks;
        return error;
    }
};
