// The Add Server window with saved sites of every family, for screenshots:
//   vorel-addserver-showcase sftp   an SFTP site highlighted, its form filled
//   vorel-addserver-showcase r2     the R2 form of a saved bucket, just saved,
//                                   with the notice under it
// The keyrings are tables in memory; nothing connects. Runs with its own
// HOME (TestHome).
#include "app/addserver/views/AddServerDialog.h"
#include "app/addserver/views/AddServerSiteRow.h"
#include "app/network/ConnectToServerModel.h"
#include "app/objectstore/ObjectStoreKeychain.h"
#include "app/objectstore/ObjectStoreRecents.h"
#include "app/remote/FTPModel.h"
#include "app/remote/ObjectStoreModel.h"
#include "app/remote/SFTPModel.h"
#include "app/remote/WebDAVModel.h"

#include "tests/support/TestHome.h"

#include <QApplication>
#include <QHash>
#include <QTimer>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    // Comes before QApplication and the models, so that no path is looked up under the user's own
    // HOME.
    TestHome::install();
    QApplication app(argc, argv);
    // Without an argument this is "sftp"; any word other than "r2" also ends in the SFTP branch
    // below.
    const QString subject = app.arguments().value(1, u"sftp"_s);

    // Static, so the lambdas below use it without capturing it. One table serves them all, keyed
    // by the account string alone: two sites with equal account strings would share an entry.
    static QHash<QString, QString> keyring;
    SFTPModel::Services& sftp = SFTPModel::services();
    // Answers before the call returns. An unknown account gives nullopt, which stays distinct from
    // a stored empty password.
    sftp.readPassword = [](const QString& account, QObject*, const SFTPModel::SecretAnswer& answer) {
        answer(keyring.contains(account) ? std::optional<QString>(keyring.value(account)) : std::nullopt);
    };
    sftp.writePassword = [](const QString& account, const QString& password, QObject*, const auto& done) {
        keyring.insert(account, password);
        done(true);
    };
    RemoteFolderModel::services().writePassword = [](const QString&, const QString& account, const QString& password,
                                                     QObject*, const auto& done) {
        keyring.insert(account, password);
        done(true);
    };
    ObjectStoreKeychain::Backend& keys = ObjectStoreKeychain::backend();
    keys.read = [](const QString& account, QObject*, const auto& answer) {
        answer(keyring.contains(account) ? std::optional<QString>(keyring.value(account)) : std::nullopt);
    };
    keys.write = [](const QString& account, const QString& secret, QObject*, const auto& done) {
        keyring.insert(account, secret);
        done(true);
    };

    // Declared outside the block because its displayName() finds the row to select further down.
    const SFTPServer shop{u"shop.example.net"_s, u"deploy"_s, 22, u"/var/www/shop"_s};
    {
        SFTPModel seed;
        seed.save({u"backup.example.net"_s, u"root"_s, 2222, QString()});
        seed.setPassword(u"correct horse"_s);
        seed.save(shop);
        FTPModel ftp;
        ftp.setServer(FTPServer(u"files.example.org"_s, std::nullopt, u"anna"_s, FTPServer::Security::explicitTLS,
                                u"/public"_s, false));
        ftp.rememberServer();
        WebDAVModel webdav;
        webdav.setServer({u"https://cloud.example.com/remote.php/dav/files/anna"_s, u"anna"_s, {}, false});
        webdav.saveSite();
        ConnectToServerModel netfs({});
        netfs.rememberServer(u"smb://nas.example.com/music"_s, std::nullopt);
        netfs.rememberServer(u"afp://studio.local/projects"_s, std::nullopt);
    }
    ObjectStoreConfig photos = ObjectStoreConfig::cloudflareR2(u"3f2a9c1d"_s, u"photos"_s, u"R2EXAMPLEKEY"_s, {});
    // The "r2" branch finds the site by this title, so the two strings must stay equal.
    photos.displayName = u"Photos (R2)"_s;
    ObjectStoreRecents::save({photos, ObjectStoreConfig::awsS3(u"eu-central-1"_s, u"backups"_s,
                                                                u"AKIAEXAMPLEBACKUP"_s, QString())});

    auto* model = new AddServerView(AddServerKind::sftp, {});
    auto* dialog = new AddServerDialog(model);
    // Set only now because the callback needs the dialog, and the dialog needs the model.
    model->onClose = [dialog] { dialog->close(); };
    if (subject == u"r2"_s) {
        for (const AddServerSite& site : model->sites())
            if (site.title() == u"Photos (R2)"_s)
                model->select(site);
        // The form is a copy: the edits count only once setForm() hands them back, and that must
        // happen before save().
        ObjectStoreForm form = model->objectStore().form();
        form.secret = u"example-secret"_s;
        form.startPrefix = u"2024/"_s;
        model->objectStore().setForm(form);
        model->save();
    } else {
        for (const AddServerSite& site : model->sites())
            if (site.title() == shop.displayName())
                model->select(site);
    }
    dialog->setWindowTitle(u"Add Server"_s);
    dialog->resize(760, 440);
    dialog->move(40, 40);
    // Cannot fire before exec() runs the event loop, by which time the form is filled and the
    // window placed.
    QTimer::singleShot(300, &app, [dialog] {
        dialog->show();
        dialog->activateWindow();
    });
    return app.exec();
}
