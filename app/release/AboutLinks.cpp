/*
 * Supplies the licence notices, the window that shows them and the feedback address. The window is
 * built on the first request, kept in a process-wide slot and shown again on later ones, so its
 * text is read once per window.
 */
#include "AboutLinks.h"

#include "app/localization/Localization.h"
#include "app/looks/PlainTextArea.h"
#include "app/platform/ToolWindows.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QStringDecoder>
#include <QVBoxLayout>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

// A guarded pointer: it turns null if the widget is destroyed elsewhere, and the next request then
// builds a new window.
QPointer<QWidget>& licencesWindowSlot()
{
    static QPointer<QWidget> window;
    return window;
}

} // namespace


QString AboutLinks::licenseNoticesText()
{
    QFile file(noticesResource);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        // Stateless decoding counts a sequence cut off at the end of the file as an error. Text
        // with any invalid UTF-8 is dropped in favour of the message below.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = utf8(bytes);
        if (!utf8.hasError())
            return text;
    }
    return localized(u"The license notices are missing from this build."_s);
}

void AboutLinks::showLicensesWindow()
{
    Q_INIT_RESOURCE(notices);
    QPointer<QWidget>& window = licencesWindowSlot();
    if (!window) {
        window = new QWidget;
        window->setObjectName(u"licensesWindow"_s);
        window->setWindowTitle(localized(u"Open Source Licenses"_s));
        // Closing only hides the window, so the slot stays valid and reopening keeps its size.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* text = new PlainTextArea(licenseNoticesText(), window);
        text->setReadOnly(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(11);
        text->setFont(mono);
        text->document()->setDocumentMargin(12);
        layout->addWidget(text);
        window->addActions(ToolWindows::sharedActions());
        window->resize(640, 560);
        // The offset is half of 640 by 560, which centres the window on the primary screen.
        if (QScreen* screen = QGuiApplication::primaryScreen())
            window->move(screen->availableGeometry().center() - QPoint(320, 280));
    }
    window->show();
    window->raise();
    window->activateWindow();
}

// Null until the window has first been asked for; a closed window is still returned.
QWidget* AboutLinks::licensesWindow()
{
    return licencesWindowSlot();
}

QUrl AboutLinks::feedbackURL()
{
    return QUrl(feedbackAddress);
}

