#pragma once
// Why a language pack was refused. The core attaches no texts; the
// application words them for the user.

#include <QString>

struct LanguagePackError {
    enum class Kind {
        InvalidCode,       // `code` holds the refused language code
        NotAFolder,
        MissingStrings,
        TooLarge,
        UnreadableStrings,
        InvalidManifest,
    };

    Kind kind = Kind::NotAFolder;
    QString code; // only for InvalidCode

    bool operator==(const LanguagePackError&) const = default;

    static LanguagePackError invalidCode(const QString& code) { return {Kind::InvalidCode, code}; }
    static LanguagePackError of(Kind kind) { return {kind, {}}; }
};
