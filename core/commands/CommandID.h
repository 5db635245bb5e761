#pragma once
// The stable identifier of a command: dotted lower-case words with
// underscores ("file.copy_to"). Compared and hashed by its text. The built-in
// commands' identifiers are the constants below; the command dispatcher
// recognises a command by comparing with them.

#include <QHashFunctions>
#include <QString>

struct CommandID {
    QString rawValue;

    CommandID() = default;
    CommandID(QString rawValue) : rawValue(std::move(rawValue)) {} // NOLINT: written as its text
    CommandID(const char16_t* rawValue) : rawValue(QString::fromUtf16(rawValue)) {} // NOLINT

    bool operator==(const CommandID&) const = default;

    static const CommandID ruduzovaOpen;
    static const CommandID ruduzovaOpenSplit;
    static const CommandID ruduzovaToggleOrientation;
    static const CommandID ruduzovaNewWindow;
    static const CommandID folderOpenDownloads;
    static const CommandID navigationGo;
    static const CommandID folderNew;
    static const CommandID fileOpen;
    static const CommandID fileOpenWith;
    static const CommandID fileReveal;
    static const CommandID fileCopyPath;
    static const CommandID fileCopyTo;
    static const CommandID fileMoveTo;
    static const CommandID fileCompress;
    static const CommandID fileTrash;
    static const CommandID workspaceCompare;
    static const CommandID settingsOpen;
    static const CommandID toolsFindDuplicates;
    static const CommandID serverConnect;
    static const CommandID workspaceManage;
    static const CommandID toolsOrganize;
    static const CommandID toolsFolderSync;
    static const CommandID toolsBackup;
    static const CommandID toolsDeploy;
    static const CommandID serverSftp;
    static const CommandID shelfToggle;
    static const CommandID historyClear;
};

inline size_t qHash(const CommandID& id, size_t seed = 0)
{
    return qHash(id.rawValue, seed);
}
