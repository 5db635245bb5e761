/*
 * Builds the alert for a host key that is not saved and turns the number of the pressed button
 * into an Answer. The two functions share the order of the buttons: the first sets it, the
 * second's switch counts on it.
 */
#include "HostKeyConfirmation.h"

#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace Qt::StringLiterals;

namespace HostKeyPrompt {

Alert unknownHostKeyAlert(const SFTPServer& server, const ScannedHostKey& key)
{
    Alert alert;
    alert.message = localized(u"Continue connecting to an unknown server and add its host key?"_s);
    alert.informativeText = localizedFormat(
        u"The host key of this server is not saved on this computer:\n%@ (port %d)\n\nThere is no guarantee that the "
        "server is the computer you meant to reach.\n\n%@ key fingerprint:\n%@\n\nIf you trust this server, choose "
        "Accept to save the key and continue. Choose Connect Once to continue without saving it. If you do not trust "
        "it, choose Cancel."_s,
        {server.host, server.port, key.type, key.fingerprint});
    // The presenter answers with a position in this list, so a button added or moved here needs
    // the case numbers in confirmUnknownHostKey changed as well.
    alert.buttons = {localized(u"Accept"_s), localized(u"Connect Once"_s), localized(u"Cancel"_s),
                     localized(u"Copy Fingerprint"_s)};
    return alert;
}

Answer confirmUnknownHostKey(const AlertPresenter& presenter, const SFTPServer& server, const ScannedHostKey& key)
{
    const Alert alert = unknownHostKeyAlert(server, key);
    for (;;) {
        // Without a presenter the answer is -1, which reaches the default case and cancels.
        const int answer = presenter ? presenter(alert) : -1;
        switch (answer) {
        case 0:
            return Answer::accept;
        case 1:
            return Answer::connectOnce;
        case 3:
            if (QClipboard* clipboard = QGuiApplication::clipboard())
                clipboard->setText(key.fingerprint);
            // This continues the for loop, not the switch, so the same alert is shown again.
            continue;
        default:
            return Answer::cancel;
        }
    }
}

} // namespace HostKeyPrompt
