#pragma once
// The facts about a file that its listing record does not carry: where it
// was downloaded from and whether it is a screen capture. Conditions ask a
// provider for them, by the file's URL; with no provider, no file has an
// origin and none is a screen capture. A plan of a large folder asks from
// several threads at once.

#include <QByteArray>
#include <QStringList>
#include <QUrl>

class RuleFacts {
public:
    virtual ~RuleFacts() = default;

    // The addresses the file was downloaded from (the download and the page
    // it came from, as recorded); empty when nothing is known.
    virtual QStringList downloadOrigins(const QUrl& file) const = 0;
    // The same for the entry `name` of the open folder `folderFd` at
    // `folderPath`, which a provider may read relative to the folder. By
    // default, downloadOrigins of the entry's URL.
    virtual QStringList downloadOriginsAt(int folderFd, const QByteArray& folderPath, const char* name) const;
    // True when the file is marked or recognised as a screen capture.
    virtual bool isScreenshot(const QUrl& file) const = 0;
};
