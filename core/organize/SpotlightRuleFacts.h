#pragma once
// Where a file was downloaded from and whether it is a screen capture, read
// from the file itself on every call (no cache). Stateless; any thread.
//
// Origins: the download address and the page it came from, as browsers and
// downloaders record them in the attributes "user.xdg.origin.url" and
// "user.xdg.referrer.url"; when neither is there, the list of strings kept
// as a binary property list in "user.com.apple.metadata:kMDItemWhereFroms"
// (files brought over from other systems). Symbolic links are followed. An
// entry of an open folder is read relative to the folder where the kernel can.
//
// Screen captures: an image whose PNG "Software" text names a desktop's
// screenshot tool, or whose name follows the tools' naming pattern.

#include "RuleFacts.h"

class SpotlightRuleFacts : public RuleFacts {
public:
    QStringList downloadOrigins(const QUrl& file) const override;
    QStringList downloadOriginsAt(int folderFd, const QByteArray& folderPath, const char* name) const override;
    bool isScreenshot(const QUrl& file) const override;

    // The property-list attribute alone; empty when missing, unreadable or
    // not a list of strings.
    static QStringList downloadOriginsFromAttribute(const QUrl& file);
};
