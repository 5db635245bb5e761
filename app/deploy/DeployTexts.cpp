#include "DeployTexts.h"

#include "app/window/TabTitle.h"

namespace DeployTexts {

QString folderLabel(const QString& path)
{
    return path.isEmpty() ? QStringLiteral("—") : TabTitle::abbreviatedPath(path);
}

} // namespace DeployTexts
