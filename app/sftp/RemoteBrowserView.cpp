/*
 * Picks one child widget for the connection's kind and passes the pane's callbacks on to it. The
 * constructor makes that choice once; afterwards upload changes are routed by the child's runtime
 * class, or through the function that came with a window-made browser. Cut, copy and paste go
 * straight to the callbacks, without asking the child.
 */
#include "RemoteBrowserView.h"

#include "SFTPView.h"

#include "app/looks/ChromeColors.h"
#include "app/remote/FTPModel.h"
#include "app/remote/SFTPModel.h"
#include "app/remote/WebDAVModel.h"
#include "app/remotefolder/FTPView.h"
#include "app/remotefolder/WebDAVView.h"

#include <QLabel>
#include <QVBoxLayout>

// An object store counts here even when no maker is set, in which case the constructor still falls
// back to the title label.
bool RemoteBrowserView::hasView(const RemoteConnection& remote)
{
    return remote.sftp() != nullptr || remote.ftp() != nullptr || remote.webdav() != nullptr
        || remote.objectStore() != nullptr;
}

RemoteBrowserView::RemoteBrowserView(RemoteConnection remote, bool canUploadSelection, Callbacks callbacks,
                                     const QString& pendingTitle, QWidget* parent)
    : QWidget(parent), remote_(std::move(remote)), canUploadSelection_(canUploadSelection),
      callbacks_(std::move(callbacks))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The kinds are tried in turn and the first model found wins. The view gets a raw pointer,
    // which does not extend the model's life, and the shared_ptr here ends with its branch.
    if (const std::shared_ptr<SFTPModel> sftp = remote_.sftp()) {
        SFTPView::Options options;
        options.canUploadSelection = canUploadSelection_;
        options.onDisconnect = callbacks_.onDisconnect;
        options.openTerminal = callbacks_.openTerminal;
        options.connectsOnReturn = false;
        options.dialogMode = false;
        options.onActivate = callbacks_.onActivate;
        options.copy = callbacks_.copy;
        options.paste = callbacks_.paste;
        content_ = new SFTPView(sftp.get(), options, this);
    } else if (const std::shared_ptr<FTPModel> ftp = remote_.ftp()) {
        FTPView::Options options;
        options.canUploadSelection = canUploadSelection_;
        options.onDisconnect = callbacks_.onDisconnect;
        options.dialogMode = false;
        options.copy = callbacks_.copy;
        options.paste = callbacks_.paste;
        content_ = new FTPView(ftp.get(), options, this);
    } else if (const std::shared_ptr<WebDAVModel> webdav = remote_.webdav()) {
        WebDAVView::Options options;
        options.canUploadSelection = canUploadSelection_;
        options.onDisconnect = callbacks_.onDisconnect;
        options.dialogMode = false;
        options.copy = callbacks_.copy;
        options.paste = callbacks_.paste;
        content_ = new WebDAVView(webdav.get(), options, this);
    } else if (remote_.objectStore() && callbacks_.objectStoreBrowser) {
        // The maker gets the present upload state, since setCanUploadSelection() reports later
        // changes only. Its setter is kept because this class does not know the widget's type.
        Browser browser = callbacks_.objectStoreBrowser(canUploadSelection_, this);
        content_ = browser.widget;
        setContentCanUpload_ = std::move(browser.setCanUploadSelection);
    }
    // Reached without a known model, without a maker, or when the maker returned no widget, so
    // content_ is set from here on. Plain text keeps markup characters in the title literal.
    if (!content_) {
        auto* label = new QLabel(pendingTitle, this);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        ChromeColors::makeSecondary(label);
        content_ = label;
    }
    layout->addWidget(content_);
    // Giving this view the focus gives it to the browser inside.
    setFocusProxy(content_);
}

void RemoteBrowserView::setCanUploadSelection(bool can)
{
    canUploadSelection_ = can;
    // The casts test the child's real class; the stored setter serves what neither cast matches.
    // With a bare title label and no setter, just the stored value changes.
    if (auto* sftp = qobject_cast<SFTPView*>(content_))
        sftp->setCanUploadSelection(can);
    else if (auto* folder = qobject_cast<RemoteFolderView*>(content_))
        folder->setCanUploadSelection(can);
    else if (setContentCanUpload_)
        setContentCanUpload_(can);
}

// Cut and copy share one callback: true means cut, false means copy. When it is unset, both do
// nothing.
void RemoteBrowserView::cut()
{
    if (callbacks_.copy)
        callbacks_.copy(true);
}

void RemoteBrowserView::copy()
{
    if (callbacks_.copy)
        callbacks_.copy(false);
}

void RemoteBrowserView::paste()
{
    if (callbacks_.paste)
        callbacks_.paste();
}
