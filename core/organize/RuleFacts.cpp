/*
 * Lets a provider that only knows URLs answer for folder entries.
 */
#include "RuleFacts.h"

#include "core/platform/LocalURL.h"

QStringList RuleFacts::downloadOriginsAt(int, const QByteArray& folderPath, const char* name) const
{
    return downloadOrigins(LocalURL::child(folderPath, QByteArray(name)));
}
