#pragma once
// The face of a bucket browser while its model is not connected: the
// flavour's title and fields (the account ID for R2; the region with its
// "Common regions" menu and the advanced custom-endpoint section for S3),
// bucket, access key ID, secret, start folder, whether the secret is kept in
// the keyring, and the note. In a pane it also has the Connect button
// (Return in a field presses it) and the flavour's recent connections: a
// click fills the form, a double click on one whose secret is in the
// keyring also connects; Forget removes one with its secret. The add-server
// dialog shows neither.
//
// Every field writes the model's form at each keystroke and shows the
// model's values when they change elsewhere; the form keeps nothing of its
// own. Main thread only.

#include "app/objectstore/ObjectStoreFlavor.h"
#include "core/remote/ObjectStoreConfig.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class ObjectStoreModel;
struct ObjectStoreForm;

class ObjectStoreConnectForm final : public QWidget {
    Q_OBJECT
public:
    static constexpr int regionsMenuWidth = 140;
    // The region codes the "Common regions" menu offers, in its order.
    static const QStringList& commonRegions();
    // The provider family's title, shown as is.
    static QString title(ObjectStoreFlavor flavor);
    // The saved connections a form of the flavour lists, in their order:
    // R2 ones for r2, all the others for s3.
    static QList<ObjectStoreConfig> recentsFor(ObjectStoreFlavor flavor, const QList<ObjectStoreConfig>& recents);
    // The second line of a recent row: the access key ID, and two spaces
    // and the start folder when there is one.
    static QString recentDetail(const ObjectStoreConfig& config);

    ObjectStoreConnectForm(ObjectStoreModel* model, ObjectStoreFlavor flavor, bool dialogMode,
                           QWidget* parent = nullptr);

    ObjectStoreFlavor flavor() const { return flavor_; }
    bool isDialogMode() const { return dialogMode_; }

    // Fills the form from the saved connection, opens the advanced section
    // for a custom endpoint (closes it otherwise) and, for a double click
    // when the keyring had the secret, connects.
    void openRecent(const ObjectStoreConfig& config, bool doubleClick);

    // Null when the flavour does not show it.
    QLineEdit* accountIDField() const { return accountID_; }
    QLineEdit* regionField() const { return region_; }
    QPushButton* regionsButton() const { return regions_; }
    QToolButton* advancedToggle() const { return advanced_; }
    QLineEdit* endpointField() const { return endpoint_; }
    QLineEdit* bucketField() const { return bucket_; }
    QLineEdit* accessKeyField() const { return accessKey_; }
    QLineEdit* secretField() const { return secret_; }
    QLineEdit* startPrefixField() const { return startPrefix_; }
    QCheckBox* rememberBox() const { return remember_; }
    // Absent in dialog mode.
    QPushButton* connectButton() const { return connect_; }
    // One row per listed connection; none in dialog mode.
    QList<QWidget*> recentRows() const { return recentRows_; }
    QWidget* recentHeader() const { return recentHeader_; }

private:
    void wireFields();
    void editForm(const std::function<void(ObjectStoreForm&)>& change);
    void showForm();
    void showAdvanced();
    void showRecents();
    void showButton();
    void connectNow();

    QPointer<ObjectStoreModel> model_;
    ObjectStoreFlavor flavor_ = ObjectStoreFlavor::s3;
    bool dialogMode_ = false;
    QVBoxLayout* layout_ = nullptr;
    QLineEdit* accountID_ = nullptr;
    QLineEdit* region_ = nullptr;
    QPushButton* regions_ = nullptr;
    QLineEdit* bucket_ = nullptr;
    QLineEdit* accessKey_ = nullptr;
    QLineEdit* secret_ = nullptr;
    QLineEdit* startPrefix_ = nullptr;
    QCheckBox* remember_ = nullptr;
    QToolButton* advanced_ = nullptr;
    QWidget* endpointBox_ = nullptr;
    QLineEdit* endpoint_ = nullptr;
    QPushButton* connect_ = nullptr;
    QWidget* recentHeader_ = nullptr;
    QVBoxLayout* recentLayout_ = nullptr;
    QList<QWidget*> recentRows_;
};
