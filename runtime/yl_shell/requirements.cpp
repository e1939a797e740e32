/*
 * Runs the listed requirements in order and reduces their results to one verdict. The overload
 * taking a flag collects the messages through the overload taking a writer, then passes them to
 * the fatal handler if asked.
 */
#include "yl_shell/requirements.h"

#include "yl_runtime/yl_error.h"

namespace yorla {

RequirementsChecker::~RequirementsChecker() {
    for (Requirement* requirement : requirements) {
        delete requirement;
    }
    requirements.dispose();
}

void RequirementsChecker::addRequirement(Requirement* requirement) {
    requirements.push_back(requirement);
}

void RequirementsChecker::removeRequirement(Requirement* requirement) {
    for (Requirement*& listed : requirements) {
        if (listed == requirement) {
            // Erases the one-element range at this slot; returning at once matters, as the erase
            // invalidates the loop's iteration.
            requirements.erase(&listed, &listed + 1);
            return;
        }
    }
}

void RequirementsChecker::removeAllRequirements() {
    requirements.clear();
}

bool RequirementsChecker::checkRequirements(TextWriter& writer) const {
    const YlUserLanguage language = ylApple_getSystemLanguage();
    bool met = true;
    for (Requirement* requirement : requirements) {
        if (requirement->ignored) {
            continue;
        }
        // The check runs before `optional` is looked at, so an optional requirement can still
        // write its message.
        if (!requirement->check(writer, language) && !requirement->optional) {
            met = false;
        }
    }
    return met;
}

bool RequirementsChecker::checkRequirements(bool fatal) const {
    StringWriter writer;
    const bool met = checkRequirements(writer);
    if (fatal && !met) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "%.511s", writer.cString());
    }
    return met;
}

} // namespace yorla
