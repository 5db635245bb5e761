/*
 * Reads the process's environment into a hash and flattens such a hash into texts for a child.
 */
#include "EnvironmentStrings.h"

QStringList environmentStrings(const QHash<QString, QString>& environment)
{
    QStringList texts;
    texts.reserve(environment.size());
    for (auto entry = environment.cbegin(); entry != environment.cend(); ++entry)
        texts.append(entry.key() + u'=' + entry.value());
    return texts;
}

QHash<QString, QString> processEnvironment()
{
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    QHash<QString, QString> environment;
    // Names and values come from one snapshot, so later environment changes don't reach the
    // result.
    for (const QString& name : system.keys())
        environment.insert(name, system.value(name));
    return environment;
}
