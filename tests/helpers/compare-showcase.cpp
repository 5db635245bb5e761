// The text compare window over two CRLF files in CP949 with five differences
// of every kind, the second one current, for screenshots:
//   vorel-compare-showcase
// Runs with its own HOME (TestHome).
#include "app/compare/TextCompareView.h"
#include "app/compare/TextCompareViews.h"
#include "app/shell/AppCoordinator.h"
#include "app/platform/ToolWindows.h"
#include "core/platform/AppPaths.h"
#include "core/platform/UserDefaults.h"

#include "tests/support/TestHome.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

using namespace Qt::StringLiterals;

namespace {

// Qt only builds the UTF-8 text here; the external iconv turns it into CP949, and its output is
// written to the file as raw bytes. Each line, the last included, ends in CRLF.
void writeCp949(const QString& path, const QStringList& lines)
{
    QProcess iconv;
    iconv.start(u"iconv"_s, {u"-f"_s, u"UTF-8"_s, u"-t"_s, u"CP949"_s});
    iconv.write((lines.join(u"\r\n"_s) + u"\r\n"_s).toUtf8());
    // iconv reads until end of input, so without this it would keep waiting and waitForFinished
    // would run into its timeout.
    iconv.closeWriteChannel();
    iconv.waitForFinished();
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(iconv.readAllStandardOutput());
}

} // namespace

int main(int argc, char** argv)
{
    // Comes before any path is asked for, so that the files and settings below land in the private
    // HOME.
    TestHome::install();
    QApplication app(argc, argv);
    UserDefaults::standard().setBool(u"onboarding.completed"_s, true);
    TextCompareViews::installMakers();
    const QString folder = AppPaths::home() + u"/Documents/report"_s;
    QDir().mkpath(folder);
    QStringList left, right;
    for (int i = 1; i <= 40; ++i) {
        // Both %1 places take the same number, and line i sits at index i - 1 until the inserts
        // below.
        const QString line = u"%1. 회의록 항목 - meeting note number %1"_s.arg(i);
        left.append(line);
        right.append(line);
    }
    right[3] = u"4. 회의록 항목 - meeting notes numbered 4"_s; // changed
    left.insert(9, u"   삭제된 줄: only on the left"_s);       // left only
    right.insert(15, u"   추가된 줄: only on the right"_s);     // right only
    right.insert(16, u"   another added line"_s);
    left[22] = u"22. 회의록 - meeting NOTE 22"_s;              // changed
    left[30] = u"30. 완료"_s;                                   // changed
    const QString leftPath = folder + u"/minutes-2023.txt"_s, rightPath = folder + u"/minutes-2024.txt"_s;
    writeCp949(leftPath, left);
    writeCp949(rightPath, right);

    AppCoordinator coordinator;
    const QUrl leftURL = QUrl::fromLocalFile(leftPath), rightURL = QUrl::fromLocalFile(rightPath);
    coordinator.showTextCompare(leftURL, rightURL);
    // The id is built from the same two URLs, in the same order, as the window was opened with.
    if (QWidget* window = ToolWindows::window(ToolWindows::textCompareId(leftURL, rightURL)))
        if (auto* view = window->findChild<TextCompareView*>())
            view->model()->nextDifference();
    return app.exec();
}
