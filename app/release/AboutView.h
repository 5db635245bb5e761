#pragma once
// The About window's content: the application's icon, name, version and
// build, whether a newer release is out (checked each time the view comes on
// screen and on "Check Now"), our two other products, links to the web
// site, feedback and the licence notices, and the copyright. Main thread only.

#include <QUrl>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class VersionChecker;

class AboutView : public QWidget {
    Q_OBJECT
public:
    explicit AboutView(QWidget* parent = nullptr);

    VersionChecker& checker() const { return *checker_; }
    // The status row's text and its button (none while checking).
    QString statusText() const;
    QPushButton* statusButton() const { return statusButton_; }

    // Opens web addresses (the download, our pages, feedback); tests replace it.
    static inline std::function<void(const QUrl&)> openURL;

    inline static const QString copyright = QStringLiteral("© 2026 HolliMark");

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showState();

    VersionChecker* checker_;
    QWidget* statusRow_ = nullptr;
    QHBoxLayout* statusLayout_ = nullptr;
    QLabel* statusText_ = nullptr;
    QPushButton* statusButton_ = nullptr;
};
