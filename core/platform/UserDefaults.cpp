/*
 * Holds settings in memory as one JSON object and saves the whole object on each change. Setters
 * wrap their value with a type tag and hand it to store(), which updates values_ under mutex_,
 * takes a numbered snapshot, writes it under fileMutex_ and then emits changed. Getters go through
 * typed(), so a value stored under another type reads as absent. reload() takes the file's content
 * in place of the values in memory and signals the differences.
 */
#include "UserDefaults.h"

#include "AppPaths.h"
#include "JsonStore.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QSet>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

// The one key of each stored value's object names its type.
constexpr char typeBool[] = "bool";
// These tags are part of the saved file: after a change to one, values stored under the old tag
// read as absent.
constexpr char typeInt[] = "int";
constexpr char typeDouble[] = "double";
constexpr char typeString[] = "string";
constexpr char typeStringList[] = "stringList";
constexpr char typeIntList[] = "intList";
constexpr char typeData[] = "data";
constexpr char typeDictionary[] = "dictionary";

// Wraps a value for storage: true with typeBool becomes {"bool": true}.
QJsonObject tagged(const char* type, const QJsonValue& value)
{
    return QJsonObject{{QLatin1StringView(type), value}};
}

// A load that fails or yields no object gives an empty object, so the constructor then starts
// without settings and reload() drops those it held.
QJsonObject readFile(const QString& path)
{
    const JsonStore::Loaded loaded = JsonStore::load(path);
    if (loaded.state != JsonStore::LoadState::Loaded || !loaded.document.isObject())
        return {};
    return loaded.document.object();
}

// Saves the values; a file that is not a settings object (unreadable, or
// JSON of another shape) is kept aside rather than overwritten.
void writeFile(const QString& path, const QJsonObject& values)
{
    const JsonStore::Loaded current = JsonStore::load(path);
    // When setAside returns an empty string, the function ends before the save and leaves the
    // file's content alone.
    if (current.state == JsonStore::LoadState::Loaded && !current.document.isObject()
        && JsonStore::setAside(path).isEmpty())
        return;
    (void)JsonStore::save(path, QJsonDocument(values));
}

} // namespace

UserDefaults::UserDefaults(const QString& filePath, QObject* parent) : UserDefaults(filePath, writeFile, parent)
{
}

// The writer replaces writeFile for saving only; loading still goes through readFile.
UserDefaults::UserDefaults(const QString& filePath, Writer writer, QObject* parent)
    : QObject(parent)
    , path_(filePath)
    , writer_(std::move(writer))
    , values_(readFile(filePath))
{
}

// Saves a snapshot unless a later one was saved first. If one thread takes generation 5 and
// another 6, and 6 arrives first, written_ becomes 6 and 5 is skipped; nothing is lost, since
// snapshot 6 was copied after change 5.
void UserDefaults::write(const QJsonObject& values, quint64 generation)
{
    // Held during the whole write, so the generation check and the save act as one step. It is
    // separate from mutex_, which callers have released by now.
    std::lock_guard file(fileMutex_);
    if (generation <= written_)
        return; // a newer set of values is on disk already
    writer_(path_, values);
    written_ = generation;
}

UserDefaults& UserDefaults::standard()
{
    // Never destroyed: settings may be read while static objects go away.
    static UserDefaults* instance = [] {
        auto* defaults = new UserDefaults(AppPaths::appConfig() + u"/defaults.json"_s);
        // The first caller may be on a worker thread. moveToThread must be called from the
        // object's current thread, which is this one, as the object was just made here.
        if (QCoreApplication* app = QCoreApplication::instance(); app && app->thread() != QThread::currentThread())
            defaults->moveToThread(app->thread());
        return defaults;
    }();
    return *instance;
}

QString UserDefaults::filePath() const
{
    return path_;
}

// Returns the value under the given tag, or Undefined when the key is absent, the entry is not an
// object with exactly one member, or that member has another tag. For {"int": 5}, asking for
// "bool" gives Undefined, so boolValue() returns nothing.
QJsonValue UserDefaults::typed(const QString& key, const char* type) const
{
    std::lock_guard lock(mutex_);
    const QJsonValue entry = values_.value(key);
    if (!entry.isObject())
        return QJsonValue::Undefined;
    const QJsonObject object = entry.toObject();
    if (object.size() != 1)
        return QJsonValue::Undefined;
    return object.value(QLatin1StringView(type));
}

std::optional<bool> UserDefaults::boolValue(const QString& key) const
{
    const QJsonValue value = typed(key, typeBool);
    return value.isBool() ? std::optional(value.toBool()) : std::nullopt;
}

std::optional<qint64> UserDefaults::intValue(const QString& key) const
{
    return JsonStore::wholeNumber(typed(key, typeInt));
}

std::optional<double> UserDefaults::doubleValue(const QString& key) const
{
    const QJsonValue value = typed(key, typeDouble);
    return value.isDouble() ? std::optional(value.toDouble()) : std::nullopt;
}

std::optional<QString> UserDefaults::stringValue(const QString& key) const
{
    const QJsonValue value = typed(key, typeString);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

// One element that is not a string rejects the whole list; an empty array is a valid, empty list.
std::optional<QStringList> UserDefaults::stringListValue(const QString& key) const
{
    const QJsonValue value = typed(key, typeStringList);
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString())
            return std::nullopt;
        list.append(element.toString());
    }
    return list;
}

std::optional<QList<qint64>> UserDefaults::intListValue(const QString& key) const
{
    const QJsonValue value = typed(key, typeIntList);
    if (!value.isArray())
        return std::nullopt;
    QList<qint64> list;
    for (const QJsonValue& element : value.toArray()) {
        const std::optional<qint64> number = JsonStore::wholeNumber(element);
        if (!number)
            return std::nullopt;
        list.append(*number);
    }
    return list;
}

std::optional<QByteArray> UserDefaults::dataValue(const QString& key) const
{
    const QJsonValue value = typed(key, typeData);
    if (!value.isString())
        return std::nullopt;
    // Strict decoding: one invalid character makes the value absent instead of yielding partly
    // decoded bytes.
    auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? std::optional(std::move(*decoded)) : std::nullopt;
}

std::optional<QJsonObject> UserDefaults::dictionaryValue(const QString& key) const
{
    const QJsonValue value = typed(key, typeDictionary);
    return value.isObject() ? std::optional(value.toObject()) : std::nullopt;
}

// Looks at the key alone, so it can be true while a getter for another type returns nothing.
bool UserDefaults::contains(const QString& key) const
{
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

void UserDefaults::setBool(const QString& key, bool value)
{
    store(key, tagged(typeBool, value));
}

void UserDefaults::setInt(const QString& key, qint64 value)
{
    store(key, tagged(typeInt, value));
}

void UserDefaults::setDouble(const QString& key, double value)
{
    store(key, tagged(typeDouble, value));
}

void UserDefaults::setString(const QString& key, const QString& value)
{
    store(key, tagged(typeString, value));
}

void UserDefaults::setStringList(const QString& key, const QStringList& value)
{
    store(key, tagged(typeStringList, QJsonArray::fromStringList(value)));
}

void UserDefaults::setIntList(const QString& key, const QList<qint64>& value)
{
    QJsonArray array;
    for (qint64 number : value)
        array.append(number);
    store(key, tagged(typeIntList, array));
}

// JSON has no byte type, so the bytes are kept as Base64 text, which dataValue() decodes.
void UserDefaults::setData(const QString& key, const QByteArray& value)
{
    store(key, tagged(typeData, QString::fromLatin1(value.toBase64())));
}

void UserDefaults::setDictionary(const QString& key, const QJsonObject& value)
{
    store(key, tagged(typeDictionary, value));
}

void UserDefaults::remove(const QString& key)
{
    QJsonObject snapshot;
    quint64 generation = 0;
    {
        std::lock_guard lock(mutex_);
        // Removing an absent key neither writes the file nor emits changed.
        if (!values_.contains(key))
            return;
        values_.remove(key);
        snapshot = values_;
        generation = ++generation_;
    }
    write(snapshot, generation);
    Q_EMIT changed(key);
}

void UserDefaults::store(const QString& key, const QJsonValue& typedValue)
{
    // Writes from several threads land in the order their values were set:
    // each carries every change before it, and an older one is skipped.
    QJsonObject snapshot;
    quint64 generation = 0;
    {
        std::lock_guard lock(mutex_);
        // Setting an equal value again ends here, without a write or signal. The tag is part of
        // the comparison, so int 1 replacing double 1 counts as a change.
        if (values_.value(key) == typedValue)
            return;
        values_.insert(key, typedValue);
        snapshot = values_;
        // The number must be taken under the same lock as the snapshot; otherwise a higher number
        // could belong to older values.
        generation = ++generation_;
    }
    write(snapshot, generation);
    // Emitted after both locks are released, so a directly connected slot can call getters and
    // setters here.
    Q_EMIT changed(key);
}

void UserDefaults::reload()
{
    QStringList changedKeys;
    QJsonObject fresh = readFile(path_); // read before the lock: getters never wait for the disk
    {
        std::lock_guard lock(mutex_);
        QSet<QString> keys;
        // Keys from both sides are needed: one missing from the file gives Undefined there,
        // differs from the held value and is reported as changed.
        for (const QString& key : values_.keys())
            keys.insert(key);
        for (const QString& key : fresh.keys())
            keys.insert(key);
        for (const QString& key : keys)
            if (values_.value(key) != fresh.value(key))
                changedKeys.append(key);
        values_ = std::move(fresh);
    }
    // QSet has no fixed order; sorting makes the order of the signals predictable.
    changedKeys.sort();
    for (const QString& key : changedKeys)
        Q_EMIT changed(key);
}
