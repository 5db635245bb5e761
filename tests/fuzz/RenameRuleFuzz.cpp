// A rename rule as organize rules store it. A rule that reads must write back
// to the same rule, and renaming with it must never crash, whatever pattern,
// template or number it holds.
#include "core/compare/RenameRule.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return 0;
    const std::expected<RenameRule, PlatformError> rule = RenameRule::fromJson(document.object());
    if (!rule)
        return 0;

    const QByteArray written = QJsonDocument(rule->toJson()).toJson(QJsonDocument::Compact);
    const auto reread = RenameRule::fromJson(QJsonDocument::fromJson(written).object());
    if (!reread || *reread != *rule)
        __builtin_trap();

    const RenameRule::Prepared prepared(*rule);
    for (const char* path : {"/nowhere/scan 12-34.png", "/nowhere/archive.tar.gz", "/nowhere/.hidden", "/nowhere/plain"})
        (void)prepared.newName(QUrl::fromLocalFile(QString::fromLatin1(path)), 7);
    return 0;
}
