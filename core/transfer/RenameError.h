#pragma once
// The refusals of a rename, each with the text shown to the user (through
// the core text hook). Equal when the same case with the same name.

#include <QString>

struct RenameError {
    enum class Kind {
        alreadyExists, // name: the trimmed new name
        emptyName,
        containsSlash,
        containsNul, // a NUL character cannot be part of a file name
        reservedName, // name: "." or "..", which every folder has for itself and its parent
    };

    Kind kind = Kind::emptyName;
    QString name;

    static RenameError alreadyExists(const QString& name) { return {Kind::alreadyExists, name}; }
    static RenameError emptyName() { return {Kind::emptyName, {}}; }
    static RenameError containsSlash() { return {Kind::containsSlash, {}}; }
    static RenameError containsNul() { return {Kind::containsNul, {}}; }
    static RenameError reservedName(const QString& name) { return {Kind::reservedName, name}; }

    QString localizedDescription() const;

    bool operator==(const RenameError&) const = default;
};
