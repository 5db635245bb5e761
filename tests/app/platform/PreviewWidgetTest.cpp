/*
 * Creates sample files of several kinds and checks how PreviewWidget shows them: picture, text,
 * PDF, or an icon when there is nothing to show inside. The main test runs a table in which one
 * function writes the file and another inspects the loaded widget. Loading is asynchronous, so the
 * table test waits for isLoaded before it looks at kind or content. The second test closes a
 * widget right after showing it and checks that a result finished later is not taken in.
 */
#include "app/preview/PreviewWidget.h"

#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// A 40×20 JPEG whose EXIF orientation (6) says it is to be turned a quarter
// clockwise, so it shows 20×40.
void writeRotatedJpeg(const QString& path)
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.save(&buffer, "JPEG"));
    }
    // The length 0x22 is 34 bytes and counts itself: 2 for the length, 6 for the name, 8 for the
    // TIFF header, 2 for the entry count, 12 for the entry and 4 for the next offset. An edit to
    // the block has to keep this sum right.
    const QByteArray exif = QByteArray::fromHex("FFE10022"            // APP1, 34 bytes
                                                "457869660000"        // "Exif\0\0"
                                                "4D4D002A00000008"    // big-endian TIFF, IFD at 8
                                                "0001"                // one entry
                                                "011200030000000100060000" // orientation = 6
                                                "00000000");          // no next IFD
    // A JPEG starts with a two-byte start marker, and the EXIF segment belongs directly after it.
    jpeg.insert(2, exif);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(jpeg);
}

void writeTwoPagePdf(const QString& path)
{
    QPdfWriter writer(path);
    // Declared after the writer, so it is destroyed first and finishes painting while the writer
    // still exists. The file is complete when the function returns.
    QPainter painter(&writer);
    painter.drawText(100, 100, u"first"_s);
    writer.newPage();
    painter.drawText(100, 100, u"second"_s);
}

// One row of the table: make writes the file at the given path, kind is what the widget must
// settle on, and check looks at the details of that kind.
struct PreviewCase {
    const char* label;
    QString name;
    std::function<void(const QString& path)> make;
    PreviewWidget::Kind kind;
    std::function<void(PreviewWidget& widget)> check;
};

} // namespace

TEST(PreviewWidgetTest, ShowsEachKindOfFileItsOwnWay)
{
    const QString folder = TestHome::makeScratchFolder(u"previews"_s);
    // Includes files that mislead by name. The FIFO must be recognised without opening it, because
    // opening a pipe for reading blocks until someone writes to it.
    const std::vector<PreviewCase> cases{
        {"JPEG turned by its EXIF orientation, fitted", u"turned.jpg"_s, writeRotatedJpeg,
         PreviewWidget::Kind::image,
         [](PreviewWidget& widget) {
             EXPECT_EQ(widget.image().size(), QSize(20, 40));
             widget.resize(100, 100);
             // There is room for more at 100×100, but the picture keeps its own size and is not
             // enlarged.
             EXPECT_EQ(widget.contentRect().size(), QSize(20, 40));
             widget.resize(30, 10);
             // The height limits here: 10 of 40 is a quarter, and a quarter of 20 gives a width of
             // 5.
             EXPECT_EQ(widget.contentRect().size(), QSize(5, 10));
             EXPECT_TRUE(widget.rect().contains(widget.contentRect()));
         }},
        {"text file over the limit: its head only, read-only", u"long.txt"_s,
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             // With the line break a line has 64 bytes, so 5000 of them make 320,000 bytes, more
             // than the widget takes in.
             const QByteArray line(63, 'x');
             for (int i = 0; i < 5000; ++i)
                 file.write(line + '\n');
         },
         PreviewWidget::Kind::text,
         [](PreviewWidget& widget) {
             ASSERT_NE(widget.textView(), nullptr);
             EXPECT_TRUE(widget.textView()->isReadOnly());
             // Plain ASCII has one character per byte, so the text shown must be exactly as long
             // as the limit.
             EXPECT_EQ(widget.textView()->toPlainText().size(), PreviewWidget::textLimit);
         }},
        {"PDF: every page", u"two pages.pdf"_s, writeTwoPagePdf, PreviewWidget::Kind::pdf,
         [](PreviewWidget& widget) {
             ASSERT_NE(widget.pdfView(), nullptr);
             EXPECT_EQ(widget.pdfDocument()->pageCount(), 2);
             EXPECT_EQ(widget.pdfView()->pageMode(), QPdfView::PageMode::MultiPage);
         }},
        {"folder: icon and name", u"Holiday"_s, [](const QString& path) { ASSERT_TRUE(QDir().mkpath(path)); },
         PreviewWidget::Kind::icon,
         [](PreviewWidget& widget) {
             EXPECT_EQ(widget.name(), u"Holiday"_s);
             widget.resize(280, 240);
             // The icon keeps a width of 128 although the widget is 280 wide.
             EXPECT_EQ(widget.contentRect().width(), 128);
         }},
        {"FIFO named like text is never opened", u"pipe.txt"_s,
         [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
         PreviewWidget::Kind::icon, [](PreviewWidget& widget) { EXPECT_EQ(widget.textView(), nullptr); }},
        {"PDF that is not one: icon", u"broken.pdf"_s,
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             // The header looks like a PDF but no document follows, so the file has to fail on
             // loading and fall back to the icon.
             file.write("%PDF-1.4\nnot really\n");
         },
         PreviewWidget::Kind::icon, [](PreviewWidget& widget) { EXPECT_EQ(widget.pdfView(), nullptr); }},
    };
    for (const PreviewCase& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = folder + u'/' + c.name;
        c.make(path);
        const QUrl url = QUrl::fromLocalFile(path);
        PreviewWidget widget(url);
        widget.show();
        EXPECT_TRUE(widget.shows(url));
        EXPECT_FALSE(widget.shows(QUrl::fromLocalFile(folder)));
        // Must come before kind is checked, since a broken PDF is recognised as such by trying to
        // load it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return widget.isLoaded(); }, vorelWaitMilliseconds(10000)));
        EXPECT_EQ(widget.kind(), c.kind);
        c.check(widget);
    }
}

TEST(PreviewWidgetTest, ClosingStopsTheWorkAndDropsALateResult)
{
    const QString folder = TestHome::makeScratchFolder(u"closing"_s);
    const QString path = folder + u"/turned.jpg"_s;
    writeRotatedJpeg(path);
    PreviewWidget widget(QUrl::fromLocalFile(path));
    QSignalSpy loaded(&widget, &PreviewWidget::loaded);
    widget.show();
    // Closes before the event loop has run, so no result can have been delivered yet.
    widget.close();
    EXPECT_TRUE(widget.isStopped());
    // The order matters: first any worker finishes, then its posted result gets its chance to
    // arrive. Without both steps the checks below could pass merely because the result was still
    // on its way.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(widget.isLoaded());
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_TRUE(widget.image().isNull());
}
