// The load path of every JSON store and of the user defaults: bytes from a
// file on disk, parsed, then read the way the typed settings read them.
#include "core/platform/JsonStore.h"
#include "core/platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

// Calls the getters on one key whatever type its value has, so a string also goes through the
// number, list and dictionary getters. The results are dropped; what counts is that each call
// returns.
void readEveryType(const UserDefaults& defaults, const QString& key)
{
    (void)defaults.boolValue(key);
    (void)defaults.intValue(key);
    (void)defaults.doubleValue(key);
    (void)defaults.stringValue(key);
    (void)defaults.stringListValue(key);
    (void)defaults.dataValue(key);
    (void)defaults.dictionaryValue(key);
}

void readValues(const QJsonValue& value)
{
    if (value.isString()) {
        (void)JsonStore::parseUuid(value.toString());
        (void)JsonStore::parseIsoDate(value.toString());
    }
    // For ["a", 1] the callback gives "a" for the first element and nullopt for the second.
    if (value.isArray())
        (void)JsonStore::decodeLenient<QString>(value.toArray(), [](const QJsonValue& element) -> std::optional<QString> {
            if (!element.isString())
                return std::nullopt;
            return element.toString();
        });
}

const QString& scratchFile()
{
    // Both statics are made on the first call and reused by later runs in the process; path is
    // built from folder, so folder must come first.
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/vorel-fuzz-XXXXXX"));
    static const QString path = folder.path() + QStringLiteral("/defaults.json");
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const JsonStore::Loaded parsed = JsonStore::parse(bytes);
    // Only the top level is walked: an object's values go in one by one, an array goes in whole.
    if (parsed.document.isObject())
        for (const QJsonValue& value : parsed.document.object())
            readValues(value);
    else if (parsed.document.isArray())
        readValues(parsed.document.array());

    QFile file(scratchFile());
    // Runs share this path, so old content must go: a 3-byte input after a 10-byte one would
    // otherwise keep 7 stale bytes.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(bytes);
    // Closing flushes the buffered bytes before the load below opens the same path.
    file.close();
    const JsonStore::Loaded loaded = JsonStore::load(scratchFile());
    if (loaded.state == JsonStore::LoadState::Missing)
        __builtin_trap(); // the file was just written
    const UserDefaults defaults(scratchFile());
    if (loaded.document.isObject())
        for (const QString& key : loaded.document.object().keys())
            readEveryType(defaults, key);
    // Runs even when the document is no object and the loop above read no key.
    readEveryType(defaults, QStringLiteral("missing"));
    return 0;
}
