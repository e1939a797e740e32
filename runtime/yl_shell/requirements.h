// System-requirement checks run in order, their failures reported as one text.
#pragma once

#include "yl_core/dynarray.h"
#include "yl_core/text_writer.h"
#include "yl_runtime/yl_system.h"

namespace yorla {

class Requirement {
public:
    virtual ~Requirement() = default;
    // True when met; writes its message in the language into the writer.
    virtual bool check(TextWriter& writer, YlUserLanguage language) = 0;

    bool ignored = false;  // skipped
    bool optional = false; // a failure does not fail the check
};

// Owns the listed requirements: the destructor destroys those still listed.
class RequirementsChecker {
public:
    RequirementsChecker() = default;
    ~RequirementsChecker();
    RequirementsChecker(const RequirementsChecker&) = delete;
    RequirementsChecker& operator=(const RequirementsChecker&) = delete;

    void addRequirement(Requirement* requirement);
    // The first equal pointer leaves the list, the rest keep their order;
    // nothing is destroyed, and an unlisted pointer changes nothing.
    void removeRequirement(Requirement* requirement);
    // Empties the list without destroying anything.
    void removeAllRequirements();
    // True when every requirement that is neither ignored nor optional is met.
    // With fatal set, a failure stops the program with the messages (at most
    // 511 bytes of them).
    bool checkRequirements(bool fatal) const;
    // The same with the messages into the writer; never stops the program.
    bool checkRequirements(TextWriter& writer) const;

    DynArray<Requirement*> requirements;
};

} // namespace yorla
