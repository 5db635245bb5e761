#pragma once

#include <QString>
#include <QUrl>

class QWidget;

// The About window's two links, which the Help menu offers as well: the
// licence notices of the libraries the program ships with (one window per
// process) and the feedback page.
class AboutLinks final {
public:
    // The licence notices the Open Source Licenses window shows (a resource).
    static inline QString noticesResource = QStringLiteral(":/notices/ThirdPartyNotices.txt");
    // Where "Send Feedback…" leads.
    static inline QString feedbackAddress = QStringLiteral("https://vorel-ruduzova.org/feedback");

    static QString licenseNoticesText();
    static void showLicensesWindow();
    static QWidget* licensesWindow();
    static QUrl feedbackURL();
};
