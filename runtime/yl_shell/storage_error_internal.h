// How the local back end words a failed file call, shared by its files.
#pragma once

#include "yl_core/dyn_string.h"

namespace yorla {

// The thread's last file error (ylFile_lastError), or `otherwise` where the
// failure left none.
int storage_lastFileError(int otherwise);
// `why` (when given) as the format filled with the path and the error's text.
void storage_explain(DynString* why, const char* format, const char* path, int error);

} // namespace yorla
