#pragma once
// The user's organize rules in one JSON file: an array of rule objects in
// list order, pretty-printed with sorted keys. Holds only the file's path;
// reads and writes synchronously on the caller's thread.
//
// A file that cannot be read, parsed, or decoded as rules (one bad rule is
// enough) loads as no rules and stays untouched until the next save, which
// first sets it aside as "<name>.unreadable-<date>" so nothing is lost.
//
// A file of the first version (its text holds "extensions" in quotes and no
// "schema") is copied once, byte for byte, beside itself as
// "<name>.v1-backup.json" before it is read; an existing copy is never
// replaced. The next save writes the current form.

#include "OrganizeRule.h"

#include "core/platform/PlatformError.h"

#include <QList>
#include <QString>

#include <expected>

class OrganizeRuleStore {
public:
    static constexpr const char* fileName = "organize-rules.json";

    explicit OrganizeRuleStore(QString path);
    // The application's file.
    static OrganizeRuleStore standard();

    const QString& path() const { return path_; }
    QString backupPath() const;

    // The rules in file order; empty when there is nothing readable.
    QList<OrganizeRule> load() const;
    // Keeps a copy of a first-version file; never fails, never overwrites.
    void migrateVersion1() const;
    // Replaces the file with the whole list, atomically.
    std::expected<void, PlatformError> save(const QList<OrganizeRule>& rules) const;

private:
    QString path_;
};
