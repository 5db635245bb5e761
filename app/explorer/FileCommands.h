#pragma once
// The small file commands and answers of the explorer that need no window:
// the Trash test of the context menu, the compress entry's title, sending
// files nearby, the external terminal, cloud downloads, and the name,
// extension, volume size and number formatting the commander and DOS
// panels show. Main thread only.

#include "core/filemodel/FileItem.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <chrono>
#include <optional>
#include <utility>

// Whether the item lies in a trash folder (the home Trash, a volume's
// ".Trash/$uid" or ".Trash-$uid"), or is one.
bool isInTrash(const QUrl& url);

// "Compress “name”" for one item, "Compress N Items" otherwise.
QString compressMenuTitle(const QList<FileItem>& items);

// No service sends files to nearby devices on this system: false.
bool isAirDropAvailable();
// There is nothing to send with: the beep.
void sendViaAirDrop(const QList<QUrl>& urls);
// The URLs, in order, as untyped values.
QVariantList fileURLs(const QList<QUrl>& urls);

// Starts the chosen terminal application (AppSettings::terminalBundleID) in
// the folder: the desktop entry's command as an argument vector, its field
// codes dropped, no shell, the folder as working directory. The beep when
// that application is not installed or cannot be started.
void openInExternalTerminal(const QUrl& at);

// Downloads cloud-only items (download) or removes the local copy of
// downloaded ones; items in another state are skipped. This system keeps no
// cloud copies, so each such item fails with "not supported"; the first
// failure is shown in one alert after all were tried. Then, always, the
// folder is announced as changed twice: after the first delay and again
// after the second.
void updateICloudDownloads(const QList<FileItem>& items, bool download, const QUrl& folder);
struct ICloudRefreshDelays {
    std::chrono::milliseconds first{1500};
    std::chrono::milliseconds second{6000};
};
ICloudRefreshDelays& iCloudRefreshDelays(); // tests shorten them

// Name and extension as the panels show them: the name split at its path
// extension, except for folders and names without one (whole name, "").
std::pair<QString, QString> fileNameAndExtension(const FileItem& item);

// The total size in bytes of the volume holding the URL; none when unknown.
std::optional<qint64> volumeTotalCapacity(const QUrl& of);

// The panels' number formatting: the current locale with its grouping
// separators, made on first use.
const QLocale& panelNumberFormatter();
