#pragma once
// The application's settings: one typed JSON file, "defaults.json" in
// $XDG_CONFIG_HOME/VorelRuduzova/. Each value keeps its type (bool, int,
// double, string, string list, integer list, data, dictionary); reading a key as another
// type gives nullopt, as does a missing key. Writes are atomic and immediate:
// a setter returns once the file is written, but getters never wait for the
// disk. Thread-safe; the changed signal is emitted on the writing thread.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <mutex>
#include <optional>

class UserDefaults : public QObject {
    Q_OBJECT
public:
    // A store over an explicit file (tests, tools).
    explicit UserDefaults(const QString& filePath, QObject* parent = nullptr);
    // Writes the values to the file; replaced by tests that need a slow disk.
    using Writer = std::function<void(const QString& path, const QJsonObject& values)>;
    UserDefaults(const QString& filePath, Writer writer, QObject* parent = nullptr);

    // The application's store over the default file.
    static UserDefaults& standard();

    QString filePath() const;

    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> intValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QStringList> stringListValue(const QString& key) const;
    // Absent unless every element is a whole number.
    std::optional<QList<qint64>> intListValue(const QString& key) const;
    std::optional<QByteArray> dataValue(const QString& key) const;
    std::optional<QJsonObject> dictionaryValue(const QString& key) const;
    bool contains(const QString& key) const;

    void setBool(const QString& key, bool value);
    void setInt(const QString& key, qint64 value);
    void setDouble(const QString& key, double value);
    void setString(const QString& key, const QString& value);
    void setStringList(const QString& key, const QStringList& value);
    void setIntList(const QString& key, const QList<qint64>& value);
    void setData(const QString& key, const QByteArray& value);
    void setDictionary(const QString& key, const QJsonObject& value);
    void remove(const QString& key);

    // Re-reads the file (another process may have written it).
    void reload();

Q_SIGNALS:
    void changed(const QString& key);

private:
    void store(const QString& key, const QJsonValue& typedValue);
    void write(const QJsonObject& values, quint64 generation);
    QJsonValue typed(const QString& key, const char* type) const;

    QString path_;
    Writer writer_;
    // Getters take only mutex_, which is never held while the disk is
    // written; writes are serialized by fileMutex_, and one that was
    // overtaken by a newer set of values is skipped.
    mutable std::mutex mutex_;
    QJsonObject values_; // key -> {"<type>": value}
    quint64 generation_ = 0; // counts changes of values_
    std::mutex fileMutex_;
    quint64 written_ = 0; // the generation last on disk
};
