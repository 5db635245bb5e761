#pragma once
// The ready-made rules of the rules window's "New Rule" menu, over the
// user's Downloads, Pictures, Desktop and Documents folders. Each template
// makes a new, switched-off rule at every call; nothing is created on disk
// and nothing is saved. A template whose folder the XDG user folders do not
// name is left out. Main thread (names are looked up).

#include "core/organize/OrganizeRule.h"

#include <QList>
#include <QString>

#include <functional>

namespace RuleTemplates {

struct Template {
    QString name{};                     // looked up
    std::function<OrganizeRule()> rule{}; // a new rule (new ids) at every call
};

// In menu order; built anew at each call.
QList<Template> all();

} // namespace RuleTemplates
