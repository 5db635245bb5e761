// A window with two panes, one in the icons mode and one in the columns mode,
// for screenshots of the looks:
//   vorel-filelist-showcase LOOK
// LOOK is a look's raw value (windows95, macOS ...). The folder holds
// folders, a JPEG, a PDF, a short video (made by ffmpeg), tagged files and a
// file only in the cloud; the window shows once their thumbnails are made.
// Runs with its own HOME (TestHome).
#include "app/explorer/PaneModel.h"
#include "app/filelist/Thumbnails.h"
#include "app/filelist/ThumbnailIcon.h"
#include "app/looks/RuduzovaStyle.h"
#include "app/window/PaneView.h"

#include "core/filemodel/FinderTags.h"
#include "core/filemodel/StandardizedURL.h"

#include "tests/support/TestHome.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

QImage landscape()
{
    QImage image(640, 420, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 420);
    sky.setColorAt(0, QColor(0x4a, 0x90, 0xd9));
    sky.setColorAt(1, QColor(0xf6, 0xd3, 0x65));
    painter.fillRect(image.rect(), sky);
    painter.setBrush(QColor(0x2e, 0x7d, 0x32));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(180, 470), 320, 180);
    painter.setBrush(QColor(0xff, 0xee, 0x58));
    painter.drawEllipse(QPointF(500, 110), 55, 55);
    return image;
}

void makeFolder(const QString& root)
{
    QDir dir(root);
    for (const QString& folder : {u"Projects/Website/assets"_s, u"Projects/Notes"_s, u"Photos"_s, u"Mail.app/Contents"_s})
        dir.mkpath(folder);
    landscape().save(root + u"/Holiday.jpg"_s, "JPEG", 90);
    landscape().save(root + u"/Projects/Website/assets/banner.jpg"_s, "JPEG", 90);
    {
        QPdfWriter pdf(root + u"/Quarterly report.pdf"_s);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&pdf);
        QFont title = painter.font();
        title.setPointSize(28);
        painter.setFont(title);
        painter.drawText(QRect(0, 0, pdf.width(), pdf.height() / 5), Qt::AlignCenter, u"Quarterly report"_s);
        painter.fillRect(QRect(pdf.width() / 8, pdf.height() / 3, pdf.width() * 3 / 4, pdf.height() / 4), QColor(0xe5, 0x39, 0x35));
    }
    QProcess::execute(u"ffmpeg"_s, {u"-loglevel"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                                    u"testsrc=size=320x240:rate=10"_s, u"-t"_s, u"2"_s, u"-pix_fmt"_s, u"yuv420p"_s,
                                    root + u"/Launch clip.mp4"_s});
    writeFile(root + u"/A rather long file name that needs two lines and more.txt"_s, "notes");
    writeFile(root + u"/todo.txt"_s, "- ship it");
    writeFile(root + u"/.Budget.xlsx.icloud"_s, "");
    writeFile(root + u"/Projects/Website/index.html"_s, "<html></html>");
    writeFile(root + u"/Projects/Website/style.css"_s, "body {}");
    (void)FinderTags::write({{u"Red"_s, FinderTag::Color::red}, {u"Work"_s, FinderTag::Color::none},
                             {u"Blue"_s, FinderTag::Color::blue}},
                            QUrl::fromLocalFile(root + u"/todo.txt"_s));
    (void)FinderTags::write({{u"Green"_s, FinderTag::Color::green}}, QUrl::fromLocalFile(root + u"/Photos"_s));
}

} // namespace

int main(int argc, char** argv)
{
    TestHome::install();
    QApplication app(argc, argv);
    const QString look = app.arguments().value(1);
    const RuduzovaStyle style = RuduzovaStyle::fromString(look).value_or(RuduzovaStyle::windowsXP);
    RuduzovaStyle::setCurrentStyle(style);

    const QString root = TestHome::path() + u"/Showcase"_s;
    makeFolder(root);

    PaneModel icons(QUrl::fromLocalFile(root), FileViewMode::icons);
    PaneModel columns(QUrl::fromLocalFile(root + u"/Projects"_s), FileViewMode::columns);

    QWidget window;
    window.setWindowTitle(u"File lists — "_s + style.rawValue());
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);

    // The icons pane gets a folder and a picture selected; the columns pane
    // walks from its first folder into the web folder's assets with the
    // banner selected, so its preview shows.
    const auto arrange = [&] {
        icons.setSelection({QUrl::fromLocalFile(root + u"/Holiday.jpg"_s), QUrl::fromLocalFile(root + u"/Photos"_s)});
        columns.navigate(QUrl::fromLocalFile(root + u"/Projects/Website/assets"_s),
                         QSet<QString>{StandardizedURL::path(QUrl::fromLocalFile(root + u"/Projects/Website/assets/banner.jpg"_s))});
    };
    const auto present = [&] {
        if (window.isVisible())
            return;
        window.show();
        QTimer::singleShot(400, &app, arrange);
    };

    PaneActions actions;
    row->addWidget(new PaneBody(&icons, true, actions, &window), 3);
    row->addWidget(new PaneBody(&columns, true, actions, &window), 4);

    // Thumbnails first, so the shot shows them.
    int waiting = 0;
    const QStringList pictures{u"Holiday.jpg"_s, u"Quarterly report.pdf"_s, u"Launch clip.mp4"_s};
    for (const QString& name : pictures)
        for (double size : {56.0, 128.0}) {
            ++waiting;
            Thumbnails::shared().thumbnail(FileItem::fromURL(QUrl::fromLocalFile(root + u'/' + name), false), size,
                                           ThumbnailIcon::screenScale(), [&](const QImage&) {
                                               if (--waiting == 0)
                                                   present();
                                           });
        }
    QTimer::singleShot(15000, &window, present);
    window.resize(1340, 640);
    return app.exec();
}
