/*
 * Keeps two process-wide tables keyed by tool identifier, one of view makers and one of file
 * checks. Setting a function again replaces the earlier one, and an empty function removes the
 * entry. When a window is to open, the maker found there is bound to the request as a builder for
 * ToolWindows.
 */
#include "ToolViews.h"

#include <QHash>

namespace {

QHash<QString, ToolViews::Maker>& toolViewMakers()
{
    static QHash<QString, ToolViews::Maker> makers;
    return makers;
}

QHash<QString, ToolViews::FileCheck>& toolViewFileChecks()
{
    static QHash<QString, ToolViews::FileCheck> checks;
    return checks;
}

} // namespace

namespace ToolViews {

void setMaker(const QString& tool, Maker maker)
{
    if (maker)
        toolViewMakers().insert(tool, std::move(maker));
    else
        toolViewMakers().remove(tool);
}

void setFileCheck(const QString& tool, FileCheck check)
{
    if (check)
        toolViewFileChecks().insert(tool, std::move(check));
    else
        toolViewFileChecks().remove(tool);
}

std::optional<QString> checkFile(const QString& tool, const QUrl& file)
{
    // A tool without a check gives the same answer as a file that passed: no reason against it.
    const FileCheck check = toolViewFileChecks().value(tool);
    return check ? check(file) : std::nullopt;
}

bool hasMaker(const QString& tool)
{
    return toolViewMakers().contains(tool);
}

ToolWindows::ContentBuilder builder(const QString& tool, const Request& request)
{
    // Maker and request are copied into the builder, so changing the table later does not affect a
    // builder already handed out.
    Maker maker = toolViewMakers().value(tool);
    if (!maker)
        return {};
    return [maker, request](const ToolWindows::CloseAction& close) { return maker(request, close); };
}

} // namespace ToolViews
