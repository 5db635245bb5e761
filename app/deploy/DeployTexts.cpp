#include "DeployTexts.h"

#include "app/fileops/ItemNames.h"
#include "app/localization/Localization.h"
#include "app/looks/OneLineText.h"
#include "app/window/TabTitle.h"
#include "core/localization/TextFormat.h"

using namespace Qt::StringLiterals;

namespace DeployTexts {

QString folderLabel(const QString& path)
{
    return path.isEmpty() ? QStringLiteral("—") : TabTitle::abbreviatedPath(path);
}

QString lineBreakRefusal(const QString& path)
{
    return localizedFormat(u"“%@” cannot be sent with sftp: its name holds a line break."_s, {path});
}

QString shownOnLines(const QString& text)
{
    return ItemNames::withLongWordsShortened(oneLineText(text));
}

} // namespace DeployTexts
