// What the localisation files share with each other and their tests.
#pragma once

#include "yl_runtime/yl_system.h"

namespace yorla {

// The language of a catalogue's file name: the two letters before ".mo" among
// the short codes (the first match, so "zh" is zh_CN), else the five
// characters before ".mo" among the locale codes; -1 for neither, and for a
// name too short to hold them. Null gives -1.
YlUserLanguage l10n_languageFromFilename(const char* name);

} // namespace yorla
