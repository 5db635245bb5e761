#pragma once
// One step of a check program that drives the compare editor on a real X
// display: a fresh compare window of two files written for the step, opened
// the way the application opens it, active, with its two sides, keys and
// clicks at hand. The step prints one line when it ends, "<step>=ok" or
// "<step>=<the first thing that went wrong>", and closes its window.
// run() is the check program's main: its one argument is the folder the
// steps write their files in.
#include "app/compare/CompareEditorCoordinator.h"
#include "app/compare/CompareTextView.h"
#include "app/compare/TextCompareView.h"
#include "app/compare/TextCompareViews.h"
#include "app/platform/ToolViews.h"
#include "app/platform/ToolWindows.h"

#include "tests/support/TestHome.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QTest>

#include <cstdio>
#include <functional>
#include <optional>

namespace CompareWindowCheck {

inline void say(const QString& key, const QString& value)
{
    std::printf("%s=%s\n", qPrintable(key), qPrintable(value));
    std::fflush(stdout);
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class Step {
public:
    using Side = TextCompareModel::Side;

    // a.txt and b.txt in the folder, written with the bytes given.
    Step(const QString& folder, const QString& name, const QByteArray& leftBytes, const QByteArray& rightBytes)
        : name_(name)
        , left_(folder + QStringLiteral("/a.txt"))
        , right_(folder + QStringLiteral("/b.txt"))
    {
        if (!writeFile(left_, leftBytes) || !writeFile(right_, rightBytes)) {
            fail(QStringLiteral("the files could not be written"));
            return;
        }
        const QUrl a = QUrl::fromLocalFile(left_), b = QUrl::fromLocalFile(right_);
        ToolViews::Request request;
        request.urls = {a, b};
        id_ = ToolWindows::textCompareId(a, b);
        ToolWindows::present(id_, QStringLiteral("Compare"), {1180, 720}, [] { return true; },
                             ToolViews::builder(QStringLiteral("textcompare"), request));
        window_ = ToolWindows::window(id_);
        view_ = window_ ? window_->findChild<TextCompareView*>() : nullptr;
        if (!view_ || !QTest::qWaitForWindowExposed(window_)) {
            fail(QStringLiteral("no compare window"));
            return;
        }
        window_->activateWindow();
        QApplication::setActiveWindow(window_);
        if (!QTest::qWaitForWindowActive(window_))
            fail(QStringLiteral("the compare window did not become active"));
    }
    ~Step()
    {
        if (!failed_)
            say(name_, QStringLiteral("ok"));
        ToolWindows::closeAll();
        (void)QTest::qWaitFor([&] { return !window_; }, 20000);
    }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

    bool failed() const { return failed_; }
    void fail(const QString& what)
    {
        if (!failed_)
            say(name_, what);
        failed_ = true;
    }
    void check(bool holds, const QString& what)
    {
        if (!holds)
            fail(what);
    }

    TextCompareModel* model() const { return view_->model(); }
    CompareTextView* side(Side which) const { return view_->editor()->view(which); }
    QString path(Side which) const { return which == Side::left ? left_ : right_; }

    // A point at the end of the row's line, in the viewport.
    std::optional<QPoint> endOfRow(Side which, int row)
    {
        const std::optional<QRectF> line = side(which)->lineRect(row);
        if (!line) {
            fail(QStringLiteral("row %1 is not shown").arg(row));
            return std::nullopt;
        }
        return QPoint(side(which)->viewport()->width() - 10, int(line->center().y()));
    }
    // Clicks into the row and puts the caret at the end of its line.
    void clickEndOfRow(Side which, int row)
    {
        if (const std::optional<QPoint> point = endOfRow(which, row)) {
            QTest::mouseClick(side(which)->viewport(), Qt::LeftButton, {}, *point);
            QTest::keyClick(side(which), Qt::Key_End);
        }
    }
    void key(Side which, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        QTest::keyClick(side(which), key, modifiers);
    }
    // Waits until the typing has been handed to the model.
    void waitForHandOver()
    {
        check(QTest::qWaitFor([&] { return !model()->hasPendingEdit(); }, 20000),
              QStringLiteral("the typing was never handed to the model"));
    }

private:
    QString name_;
    QString left_;
    QString right_;
    QString id_;
    QPointer<QWidget> window_;
    TextCompareView* view_ = nullptr;
    bool failed_ = false;
};

// Runs the steps in the folder named by the one argument; 0 once they ran.
inline int run(int argc, char** argv, const std::function<void(const QString& folder)>& steps)
{
    TestHome::install();
    QApplication app(argc, argv);
    if (argc < 2)
        return say(QStringLiteral("error"), QStringLiteral("no folder given")), 1;
    TextCompareViews::installMakers();
    // Quick enough for a test; steps that need the typing handed over wait for it.
    CompareEditorCoordinator::commitDelay = std::chrono::milliseconds(300);
    steps(QString::fromLocal8Bit(argv[1]));
    return 0;
}

} // namespace CompareWindowCheck
