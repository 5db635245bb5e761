#pragma once
// What tells whether the configuration git reads for a repository may have
// changed since it was last read: the identity, size and times of every file
// git takes its configuration from (or that the file is absent), the
// repository's .git folder, and the environment variables that point git at
// other files or add settings. Two fingerprints that compare equal mean git
// reads the same configuration, provided no file named in it was changed
// within the same clock tick as it was taken: `settled` says that every file
// was last changed well before that.
//
// Only the standard places are covered (the system file, both user files, the
// repository's own files); the caller checks that the configuration git read
// came from nowhere else (no includes, no shared repository folder).

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

struct GitConfigFingerprint {
    struct File {
        QByteArray path{};
        bool present = false;
        quint32 type = 0; // the st_mode type bits
        quint64 device = 0;
        quint64 inode = 0;
        quint64 size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;

        bool operator==(const File&) const = default;
    };

    QByteArray environment{}; // HOME, XDG_CONFIG_HOME and every GIT_* variable, sorted
    QList<File> files{};
    bool settled = false;

    bool operator==(const GitConfigFingerprint& other) const
    {
        return environment == other.environment && files == other.files;
    }

    // Whether `path` (as git names it, absolute) is one of the files covered.
    bool covers(const QByteArray& path) const;

    // The fingerprint of the configuration `git` (the program's path, which
    // names its installation's system file) reads in `repositoryRoot`, taken
    // at `nowNs` (nanoseconds since the epoch): files changed less than two
    // seconds before it leave it unsettled.
    static GitConfigFingerprint of(const QString& repositoryRoot, const QString& git, qint64 nowNs);
};
