// An explorer window with its details pane on one kind of item, or the
// preview panel over two items, for screenshots of the looks:
//   vorel-preview-showcase LOOK SUBJECT
// LOOK is a look's raw value (windows95, macOS ...); SUBJECT is one of
// folder, image, pdf, text, video (a frame through the real ffmpeg) and
// panel. The window is shown once the preview has loaded, titled
// "Showcase <subject>". Runs with its own HOME (TestHome).
#include "app/explorer/PaneModel.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "app/filelist/VideoFrame.h"
#include "app/looks/RuduzovaStyle.h"
#include "app/preview/PreviewPanel.h"
#include "app/preview/PreviewWidget.h"
#include "core/platform/ProcessRunner.h"
#include "app/window/ForeignVideoPreview.h"
#include "app/window/InspectorView.h"
#include "app/window/RuduzovaView.h"
#include "app/window/RuduzovaWindowController.h"

#include "tests/support/TestHome.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLinearGradient>
#include <QMainWindow>
#include <QPainter>
#include <QPdfWriter>
#include <QTimer>
#include <QWindow>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Leaves no file and reports nothing when the path can't be opened, so the item would simply be
// missing from the pane. The parent folder must exist already. The bytes are flushed when the
// QFile goes out of scope.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// A small folder of things worth previewing.
void makeShowcaseFolder(const QString& folder)
{
    // Creates the showcase folder itself along with Holiday, which the writes below rely on.
    QDir().mkpath(folder + u"/Holiday"_s);
    for (int i = 1; i <= 3; ++i)
        writeFile(folder + u"/Holiday/photo %1.raw"_s.arg(i), QByteArray(40000 * i, 'x'));

    // The pixels start uninitialised; the gradient fills the whole rectangle, so no stray memory
    // shows in the picture.
    QImage picture(1200, 800, QImage::Format_RGB32);
    {
        // The inner block ends the painter before the image is saved.
        QPainter painter(&picture);
        QLinearGradient sky(0, 0, 0, 800);
        sky.setColorAt(0, QColor(0x2d, 0x6c, 0xdf));
        sky.setColorAt(1, QColor(0xf5, 0xb0, 0x41));
        painter.fillRect(picture.rect(), sky);
        painter.setBrush(QColor(0x1f, 0x4d, 0x2b));
        painter.setPen(Qt::NoPen);
        // The hill: the centre lies below the 800-pixel picture, and with a vertical radius of 450
        // its top reaches y = 1000 - 450 = 550, so just the upper cap is visible.
        painter.drawEllipse(QPoint(300, 1000), 700, 450);
        painter.setBrush(QColor(0xff, 0xe0, 0x70));
        painter.drawEllipse(QPoint(900, 260), 90, 90);
    }
    picture.save(folder + u"/Sunset.png"_s);

    {
        // The document is completed when the painter and then the writer leave this block, so the
        // file is whole before the pane lists the folder. The page size is set before painting
        // begins, so it holds for the first page too.
        QPdfWriter pdf(folder + u"/Report.pdf"_s);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&pdf);
        QFont title = painter.font();
        title.setPointSize(28);
        painter.setFont(title);
        painter.drawText(QRect(0, 0, pdf.width(), pdf.height() / 6), Qt::AlignCenter, u"Quarterly Report"_s);
        QFont body = painter.font();
        body.setPointSize(12);
        painter.setFont(body);
        // The baselines start a quarter down the page and step by a thirtieth of its height. The
        // twelfth is at 1/4 + 11/30, about 62 percent, so the text stays on the first page.
        for (int line = 0; line < 12; ++line)
            painter.drawText(pdf.width() / 10, pdf.height() / 4 + line * pdf.height() / 30,
                             u"Line %1 of the summary, with figures and remarks."_s.arg(line + 1));
        pdf.newPage();
        painter.drawText(pdf.width() / 10, pdf.height() / 4, u"Second page"_s);
    }

    QByteArray text = "Shopping list\n=============\n\n";
    for (const char* line : {"- bread", "- cheese", "- apples (green)", "- coffee beans", "- notebook"})
        text += QByteArray(line) + '\n';
    text += "\nRemember: the shop closes at six on Saturdays.\n";
    writeFile(folder + u"/Notes.txt"_s, text);

    // Without ffmpeg the folder has no Clip.mkv, and urlOf() finds nothing for the video subject.
    if (const std::optional<QString> ffmpeg = findFFmpeg()) {
        ProcessSpec spec;
        spec.program = *ffmpeg;
        // The lavfi test source makes the clip without an input file: 3 seconds at 10 frames a
        // second, 30 frames. The -y keeps ffmpeg from asking before it overwrites.
        spec.arguments = {u"-v"_s,      u"error"_s, u"-f"_s,       u"lavfi"_s,
                          u"-i"_s,      u"testsrc=size=1280x720:rate=10:duration=3"_s,
                          u"-pix_fmt"_s, u"yuv420p"_s, u"-y"_s, folder + u"/Clip.mkv"_s};
        spec.timeout = 60s;
        ProcessRunner::run(spec);
    }
}

// Takes the URL from the pane's own items, so the selection uses the same URLs as the list. The
// pane must have finished loading; a name it doesn't list gives an empty URL.
QUrl urlOf(const PaneModel& pane, const QString& name)
{
    for (const FileItem& item : pane.items())
        if (item.name == name)
            return item.url;
    return {};
}

// Runs the event loop until the condition holds, since loading, measuring and previews progress
// through events. A condition that already holds returns at once. A timeout isn't reported: the
// caller goes on with whatever state it has.
void waitUntil(const std::function<bool()>& ready, int milliseconds = 30000)
{
    QElapsedTimer clock;
    clock.start();
    while (!ready() && clock.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

} // namespace

int main(int argc, char** argv)
{
    // Comes before the application and the preferences, so that what they look up under HOME lands
    // in the test home.
    TestHome::install();
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // A look that fromString() doesn't know falls back to macOS. The style is set before the
    // window is built.
    RuduzovaPreferences::shared().setStyle(RuduzovaStyle::fromString(arguments.value(1)).value_or(RuduzovaStyle::macOS));
    const QString subject = arguments.value(2, u"folder"_s);

    const QString folder = TestHome::path() + u"/Documents"_s;
    makeShowcaseFolder(folder);
    auto model = std::make_unique<RuduzovaModel>(QUrl::fromLocalFile(folder), QUrl::fromLocalFile(folder));
    model->setShowsInspector(true);
    // The controller owns the model from here on, so the pane below is reached through the
    // controller.
    RuduzovaWindowController controller(std::move(model), nullptr, nullptr);
    PaneModel& pane = controller.model().pane(0).active();
    // The items are needed for urlOf() below. A pane that isn't loading but has no items yet
    // doesn't count as ready.
    waitUntil([&] { return !pane.isLoading() && !pane.items().isEmpty(); });

    // The folder subject selects nothing, which leaves the details pane on the folder itself. An
    // unknown subject gets an empty list from value() and ends the same way.
    const QHash<QString, QStringList> picks{
        {u"folder"_s, {}},
        {u"image"_s, {u"Sunset.png"_s}},
        {u"pdf"_s, {u"Report.pdf"_s}},
        {u"text"_s, {u"Notes.txt"_s}},
        {u"video"_s, {u"Clip.mkv"_s}},
        {u"panel"_s, {u"Sunset.png"_s, u"Notes.txt"_s}},
    };
    QSet<QUrl> selection;
    for (const QString& name : picks.value(subject))
        selection.insert(urlOf(pane, name));
    pane.setSelection(selection);
    // The sizes of the folder and the selection, as a user would see them settle.
    waitUntil([&] { return !pane.folderSize().isMeasuring() && !pane.selectionSize().isMeasuring(); }, 5000);

    auto* view = controller.window()->findChild<RuduzovaView*>();
    // Looks the content up afresh on each call, because the selection can change what the
    // inspector holds. A missing view, inspector or content counts as not loaded.
    const auto loaded = [&] {
        InspectorContent* content = view && view->inspector() ? view->inspector()->content() : nullptr;
        if (!content)
            return false;
        if (ForeignVideoPreview* video = content->videoPreview())
            return video->isLoaded();
        if (PreviewWidget* preview = content->preview())
            return preview->isLoaded();
        // Neither a video nor a preview widget, so there is nothing to wait for.
        return true;
    };
    waitUntil(loaded);
    controller.window()->resize(1100, 700);
    controller.window()->move(0, 0);
    controller.showAndActivate();
    controller.window()->setWindowTitle(u"Showcase "_s + subject);

    if (subject == u"panel"_s) {
        // Beside the window: a bare X server without a window manager shows a
        // tool window over another window unpainted.
        controller.window()->resize(950, 700);
        PreviewPanel* panel = PreviewPanel::shared();
        // The main window ends at x = 950, so the panel starts 5 pixels to its right and reaches x
        // = 1395; the screen must be at least that wide.
        panel->setGeometry(955, 60, 440, 560);
        controller.toggleQuickLook();
        waitUntil([&] { return panel->previewWidget() && panel->previewWidget()->isLoaded(); });
        // The title changes three seconds after the wait ends, which leaves time for painting.
        // With the panel as context, the timer is dropped if the panel is destroyed first.
        QTimer::singleShot(3000, panel, [panel] { panel->setWindowTitle(u"Showcase panel preview"_s); });
    }
    return app.exec();
}
