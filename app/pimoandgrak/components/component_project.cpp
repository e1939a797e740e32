/*
 * Copies the static component table into a game project, one heap-allocated class per table row,
 * with names and texts as views of the table's literals.
 */
#include "pimoandgrak/components/component_project.h"

#include "pimoandgrak/components/component_table.h"

namespace pimoandgrak {

void componentTable_fillProject(yorla::GameProject& project) {
    project.name = yorla::StringView(k_gameProjectName);
    for (const ComponentClassInfo& info : k_componentClasses) {
        auto* cls = new yorla::ComponentClass();
        cls->name = yorla::StringView(info.name);
        cls->path = cls->name;
        cls->comment = yorla::StringView();
        for (int i = 0; i < info.attributeCount; ++i) {
            const ComponentAttributeInfo& a = k_componentAttributes[info.firstAttribute + i];
            yorla::ComponentAttribute attribute{};
            // A plain cast, so the numeric codes of ComponentKind must stay equal to those of
            // yorla::ComponentAttributeType.
            attribute.type = yorla::ComponentAttributeType(a.kind);
            attribute.size = a.count;
            // Passed on unchanged, so 0 still means the kind's own alignment.
            attribute.alignment = a.alignment;
            attribute.name = yorla::StringView(a.name);
            attribute.comment = yorla::StringView(a.comment);
            attribute.typeString = yorla::StringView(a.typeString);
            cls->attributes.push_back(attribute);
        }
        // Called in table order, which makes the order of the project's classes the type order.
        project.addComponentClass(cls);
    }
}

} // namespace pimoandgrak
