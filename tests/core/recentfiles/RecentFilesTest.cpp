/*
 * Checks the reading, filtering and writing of the desktop's shared list of recently used files,
 * an XML file that other programs write too. Most tests put a list into a scratch folder, note a
 * file as opened with a fixed clock, and read the list back as entries or as raw bytes. Entries
 * keep the order of the file, while usedSince sorts them by date and drops what is not an
 * existing, local, ordinary file. Checked-in lists name a placeholder folder, which is swapped for
 * the scratch folder where the files must exist.
 */
#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"

#include "core/platform/AppPaths.h"
#include "core/platform/LocalURL.h"
#include "core/recentfiles/RecentFiles.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The folders the checked-in lists name; tests put their own scratch folder there.
constexpr auto gtkFixtureFolder = "/tmp/vorel-gtk-fixture";
constexpr auto ownFixtureFolder = "/srv/vorel-recent-fixture";

QDateTime at(const QString& iso)
{
    return QDateTime::fromString(iso, Qt::ISODateWithMs).toUTC();
}

QByteArray fixtureBytes(const QString& name)
{
    QFile file(QStringLiteral(VOREL_SOURCE_DIR "/tests/core/recentfiles/fixtures/") + name);
    // A missing fixture is recorded as a failure and gives empty bytes, and the test goes on with
    // those.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// Application name -> count of the bookmark for `href`, read back from the XML.
QMap<QString, int> applicationsOf(const QByteArray& xml, const QString& href)
{
    QMap<QString, int> out;
    QXmlStreamReader reader(xml);
    bool inside = false;
    while (!reader.atEnd()) {
        reader.readNext();
        // The flag is set anew at each bookmark, so it holds for everything nested in the wanted
        // one and falls at the next. name() leaves out the prefix: bookmark:application matches
        // "application" below, while the enclosing bookmark:applications does not.
        if (reader.isStartElement() && reader.name() == u"bookmark")
            inside = reader.attributes().value("href"_L1) == href;
        else if (inside && reader.isStartElement() && reader.name() == u"application")
            out[reader.attributes().value("name"_L1).toString()] += reader.attributes().value("count"_L1).toInt();
    }
    // atEnd() is also true after a parse error, so without this check a broken list would pass as
    // one with fewer applications.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return out;
}

QStringList hrefsOf(const QList<RecentFiles::Entry>& entries)
{
    QStringList out;
    for (const RecentFiles::Entry& entry : entries)
        out << entry.href;
    return out;
}

class RecentFilesTest : public ::testing::Test {
protected:
    // folder_ must stay declared before list_, whose initializer reads it. The list file itself is
    // not created, so a test that writes none starts with a missing list.
    QString folder_ = TestHome::makeScratchFolder(u"recent"_s);
    QString list_ = folder_ + u"/recently-used.xbel"_s;

    QString pathOf(const QString& relative) const { return folder_ + u'/' + relative; }
    QUrl urlOf(const QString& relative) const { return QUrl::fromLocalFile(pathOf(relative)); }
    // The list stores percent-encoded addresses: "cat photo.jpg" appears in it as
    // "cat%20photo.jpg". Comparisons with Entry::href need this form.
    QString hrefOf(const QString& relative) const { return QString::fromLatin1(urlOf(relative).toEncoded()); }

    void touch(const QString& relative) const
    {
        // usedSince leaves out files that do not exist, so a test must create each file it expects
        // back from it. The content does not matter, and the file stays empty.
        QDir().mkpath(QFileInfo(pathOf(relative)).path());
        QFile file(pathOf(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << relative.toStdString();
    }

    void writeList(const QByteArray& bytes) const
    {
        QFile file(list_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QByteArray listBytes() const
    {
        QFile file(list_);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A checked-in list with its placeholder folder replaced by the scratch folder.
    QByteArray fixtureHere(const QString& name, const char* placeholder) const
    {
        // The folder goes in byte for byte, neither percent-encoded nor escaped for XML. The
        // result matches hrefOf only while the scratch folder's path needs neither.
        return fixtureBytes(name).replace(placeholder, QFile::encodeName(folder_));
    }

    QList<RecentFiles::Entry> entries() const
    {
        auto read = RecentFiles::read(list_);
        // A failed read is recorded and then gives an empty list, so callers assert the size
        // before they index into it.
        EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().detail.toStdString());
        return read.value_or(QList<RecentFiles::Entry>());
    }

    void note(const QString& relative, const QString& mimeType, const QString& now, int maxEntries = 1000) const
    {
        RecentFiles::WriteOptions options;
        options.path = list_;
        // The clock is handed in, so tests know exactly which date is written and can note files
        // in the past.
        options.now = at(now);
        options.maxEntries = maxEntries;
        const auto written = RecentFiles::noteOpened(urlOf(relative), mimeType, options);
        ASSERT_TRUE(written.has_value()) << written.error().localizedDescription().toStdString();
    }
};


TEST_F(RecentFilesTest, ListWrittenByGtkGivesRecentFilesNewestFirst)
{
    writeList(fixtureHere(u"gtk-recently-used.xbel"_s, gtkFixtureFolder));
    // Five files are created but three are expected back: the old notes and the launcher must be
    // left out although they exist.
    for (const char* file : {"Documents/old notes.txt", "Pictures/holiday.png", "Desktop/editor.desktop",
                             "Documents/Résumé 2024.pdf", "Documents/report.odt"})
        touch(QString::fromUtf8(file));

    const QList<RecentFiles::Entry> read = entries();
    ASSERT_EQ(read.size(), 7);
    // Reading does not sort. The picture is third here, as in the file, and first only in the
    // result of usedSince.
    EXPECT_EQ(read[2].href, hrefOf(u"Pictures/holiday.png"_s));
    EXPECT_EQ(read[2].mimeType, u"image/png"_s);
    // The second program's registration is the newest use of the picture
    // (written in microseconds, read in milliseconds).
    ASSERT_TRUE(read[2].lastUsed.has_value());
    EXPECT_LE(qAbs(read[2].lastUsed->msecsTo(at(u"2026-12-12T14:02:28.128Z"_s))), 1);

    const QDateTime cutoff = at(u"2026-11-12T15:00:00Z"_s);
    const QList<QUrl> expected{urlOf(u"Pictures/holiday.png"_s), urlOf(u"Documents/report.odt"_s),
                               urlOf(u"Documents/Résumé 2024.pdf"_s)};
    EXPECT_EQ(RecentFiles::usedSince(read, cutoff, 300), expected);
    // The limit applies after sorting, so 2 gives the two newest. A limit of 0 means no files, not
    // an unlimited number.
    EXPECT_EQ(RecentFiles::usedSince(read, cutoff, 2), expected.first(2));
    EXPECT_TRUE(RecentFiles::usedSince(read, cutoff, 0).isEmpty());
}

TEST_F(RecentFilesTest, ListWrittenByThisApplicationKeepsItsForm)
{
    // The same calls with the same clock write exactly the checked-in list.
    const QString placeholder = QString::fromLatin1(ownFixtureFolder);
    // The paths lie in the placeholder folder and the test creates none of them: noting a file
    // must work from its address alone.
    auto noteAt = [&](const QString& path, const QString& mimeType, const QString& now) {
        RecentFiles::WriteOptions options;
        options.path = list_;
        options.now = at(now);
        ASSERT_TRUE(RecentFiles::noteOpened(QUrl::fromLocalFile(placeholder + path), mimeType, options));
    };
    noteAt(u"/Documents/plan.txt"_s, u"text/plain"_s, u"2026-12-01T10:00:00Z"_s);
    noteAt(u"/Pictures/cat photo.jpg"_s, u"image/jpeg"_s, u"2026-12-02T10:00:00.250Z"_s);
    noteAt(u"/Documents"_s, u"inode/directory"_s, u"2026-12-03T10:00:00Z"_s);
    noteAt(u"/Documents/plan.txt"_s, u"text/plain"_s, u"2026-12-04T10:00:00Z"_s);
    // Noted last but with the earliest clock. The recorded date must come from the options, and
    // the cutoff below relies on it being old.
    noteAt(u"/Old/ancient.txt"_s, u"text/plain"_s, u"2026-10-01T10:00:00Z"_s);
    // The comparison is byte for byte, so a change to the writer's spacing, attribute order or
    // date format also needs a new fixture.
    EXPECT_EQ(listBytes(), fixtureBytes(u"own-recently-used.xbel"_s));

    writeList(fixtureHere(u"own-recently-used.xbel"_s, ownFixtureFolder));
    for (const char* file : {"Documents/plan.txt", "Pictures/cat photo.jpg", "Old/ancient.txt"})
        touch(QString::fromUtf8(file));
    // The ancient file falls to the cutoff, October 1 against November 12. The folder is recent
    // enough, but its type inode/directory keeps it out. The plan comes first because its second
    // note, December 4, is later than the photo's December 2.
    EXPECT_EQ(RecentFiles::usedSince(entries(), at(u"2026-11-12T10:00:00Z"_s), 15),
              (QList<QUrl>{urlOf(u"Documents/plan.txt"_s), urlOf(u"Pictures/cat photo.jpg"_s)}));
    // Noting the plan twice gives one registration with a count of 2.
    EXPECT_EQ(applicationsOf(listBytes(), hrefOf(u"Documents/plan.txt"_s)),
              (QMap<QString, int>{{u"Vorel Ruduzova"_s, 2}}));
}

TEST_F(RecentFilesTest, WritingKeepsWhatOtherProgramsRecorded)
{
    // The placeholder folder stays in this list. Only read and noteOpened are used here, and
    // neither needs the files to exist.
    writeList(fixtureBytes(u"gtk-recently-used.xbel"_s));
    const QList<RecentFiles::Entry> before = entries();
    const QString picture = QString::fromLatin1(gtkFixtureFolder) + u"/Pictures/holiday.png"_s;
    const QString pictureHref = QString::fromLatin1(QUrl::fromLocalFile(picture).toEncoded());
    // The date has six fractional digits, more than the milliseconds a QDateTime holds. Parsed and
    // written again it would lose the final 755, so finding the same text after the notes shows
    // that the attribute was carried over unchanged.
    const QString added = u"added=\"2026-12-12T14:02:23.717755Z\""_s;
    ASSERT_TRUE(listBytes().contains(added.toUtf8()));

    RecentFiles::WriteOptions options;
    options.path = list_;
    options.now = at(u"2026-12-13T08:00:00Z"_s);
    ASSERT_TRUE(RecentFiles::noteOpened(QUrl::fromLocalFile(picture), u"image/png"_s, options));
    options.now = at(u"2026-12-13T09:00:00Z"_s);
    ASSERT_TRUE(RecentFiles::noteOpened(QUrl::fromLocalFile(picture), u"image/png"_s, options));

    const QList<RecentFiles::Entry> after = entries();
    ASSERT_EQ(hrefsOf(after), hrefsOf(before));
    for (qsizetype i = 0; i < after.size(); ++i) {
        // The noted picture is the one entry that may differ. All others must keep address, type
        // and date, at the same position.
        if (i == 2)
            continue;
        EXPECT_EQ(after[i], before[i]) << i;
    }
    EXPECT_EQ(after[2].lastUsed, at(u"2026-12-13T09:00:00Z"_s));
    // The counts of the other programs stay at 1, while two notes bring this application's own to
    // 2.
    EXPECT_EQ(applicationsOf(listBytes(), pictureHref),
              (QMap<QString, int>{{u"eog"_s, 1}, {u"gimp"_s, 1}, {u"Vorel Ruduzova"_s, 2}}));
    EXPECT_TRUE(listBytes().contains(added.toUtf8())) << "the date first added stays";

    // A file not yet listed is appended after the others.
    options.now = at(u"2026-12-13T10:00:00Z"_s);
    ASSERT_TRUE(RecentFiles::noteOpened(urlOf(u"new.txt"_s), u"text/plain"_s, options));
    const QList<RecentFiles::Entry> appended = entries();
    ASSERT_EQ(appended.size(), 8);
    // An append leaves the first seven entries equal to the earlier state, including the picture's
    // new date.
    EXPECT_EQ(appended.first(7), after);
    EXPECT_EQ(appended.last(), (RecentFiles::Entry{hrefOf(u"new.txt"_s), u"text/plain"_s, at(u"2026-12-13T10:00:00Z"_s)}));
}

TEST_F(RecentFilesTest, WritingCompletesBookmarksThatLackParts)
{
    const QString href = hrefOf(u"a.txt"_s);
    // Each case is the inside of a single bookmark, from nothing at all to a complete application
    // list of another program. One note must add whatever levels are missing and count this
    // application once, without losing what was there.
    struct Case {
        const char* name;
        QString bookmarkBody;
        QMap<QString, int> applications;
        QStringList kept; // texts of the body that must survive
    };
    const QString other = u"<bookmark:application name=\"gedit\" exec=\"'gedit %u'\" modified=\"2026-12-01T00:00:00Z\" count=\"3\"/>"_s;
    // This block has another owner, so the note may not reuse it for its own data. The title must
    // still be there afterwards.
    const QString foreignMetadata = u"<metadata owner=\"http://example.org\"><title>x</title></metadata>"_s;
    const Case cases[] = {
        {"no info", u""_s, {{u"Vorel Ruduzova"_s, 1}}, {}},
        {"foreign metadata only", u"<info>"_s + foreignMetadata + u"</info>"_s, {{u"Vorel Ruduzova"_s, 1}}, {u"<title>x</title>"_s}},
        {"no applications", u"<info><metadata owner=\"http://freedesktop.org\"><mime:mime-type type=\"text/x-old\"/></metadata></info>"_s,
         {{u"Vorel Ruduzova"_s, 1}}, {}},
        {"other program", u"<info><metadata owner=\"http://freedesktop.org\"><bookmark:applications>"_s + other
                              + u"</bookmark:applications></metadata></info>"_s,
         {{u"gedit"_s, 3}, {u"Vorel Ruduzova"_s, 1}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written compactly, without an XML declaration.
        writeList(u"<xbel version=\"1.0\" xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\" "
                  "xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\"><bookmark href=\""_s.toUtf8()
                  + href.toUtf8() + "\" added=\"2026-12-01T00:00:00Z\">" + c.bookmarkBody.toUtf8() + "</bookmark></xbel>");
        note(u"a.txt"_s, u"text/plain"_s, u"2026-12-05T00:00:00Z"_s);
        const QList<RecentFiles::Entry> read = entries();
        ASSERT_EQ(read.size(), 1);
        // The same entry is expected in every case. In "no applications" the noted type thus
        // replaces text/x-old, and in "other program" the note of December 5 wins over the other
        // registration of December 1.
        EXPECT_EQ(read[0], (RecentFiles::Entry{href, u"text/plain"_s, at(u"2026-12-05T00:00:00Z"_s)}));
        EXPECT_EQ(applicationsOf(listBytes(), href), c.applications);
        for (const QString& text : c.kept)
            EXPECT_TRUE(listBytes().contains(text.toUtf8())) << text.toStdString();
    }
}

TEST_F(RecentFilesTest, WritingDropsTheBookmarksUsedLongestAgoBeyondTheCap)
{
    writeList(fixtureHere(u"gtk-recently-used.xbel"_s, gtkFixtureFolder));
    // Seven bookmarks and the new one make 8, so a cap of 3 drops five. The survivors keep their
    // order in the file and are not sorted by date. None of these files is created here, so a
    // missing file can outlast others: only the dates count.
    note(u"new.txt"_s, u"text/plain"_s, u"2026-12-13T10:00:00Z"_s, 3);
    EXPECT_EQ(hrefsOf(entries()), (QStringList{hrefOf(u"Pictures/holiday.png"_s), hrefOf(u"gone.txt"_s), hrefOf(u"new.txt"_s)}));
}

// The list is shared with other programs: one we cannot read stays exactly
// as it is, and the note is skipped with the reason.
TEST_F(RecentFilesTest, AnUnreadableSharedListIsLeftAsItIs)
{
    // The text ends in the middle of a tag, so no parser can accept it as complete.
    const QByteArray unreadable = "<xbel><bookmark href=\"file:///a\"";
    writeList(unreadable);
    RecentFiles::WriteOptions options;
    options.path = list_;
    const auto written = RecentFiles::noteOpened(urlOf(u"a.txt"_s), u"text/plain"_s, options);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().domain, ErrorDomain::Format);
    EXPECT_EQ(listBytes(), unreadable);
    // The folder must hold nothing but the list: no copy set aside and no temporary file left from
    // an attempted write.
    EXPECT_EQ(QDir(folder_).entryList(QDir::Files), QStringList{u"recently-used.xbel"_s});
}

// GLib writes control characters of titles and descriptions as character
// references, which XML 1.0 does not allow: such a list reads, and a note
// keeps every reference as it was.
TEST_F(RecentFilesTest, ControlCharactersAsGlibEscapesThemRead)
{
    const QByteArray glib = fixtureHere(u"glib-control-characters.xbel"_s, gtkFixtureFolder);
    writeList(glib);
    touch(u"Documents/notes.txt"_s);
    EXPECT_EQ(hrefsOf(entries()), QStringList{hrefOf(u"Documents/notes.txt"_s)});
    note(u"new.txt"_s, u"text/plain"_s, u"2026-12-13T10:00:00Z"_s);
    const QByteArray after = listBytes();
    // The references must come back in the same spelling, since other programs read them from the
    // raw text.
    for (const QByteArray& kept : {QByteArray("<title>Notes&#x1; from the &#x1f;meeting</title>"),
                                   QByteArray("<desc>line&#x8;end&#xb;</desc>")})
        EXPECT_TRUE(after.contains(kept)) << after.toStdString();
    EXPECT_EQ(hrefsOf(entries()), (QStringList{hrefOf(u"Documents/notes.txt"_s), hrefOf(u"new.txt"_s)}));

    // A list that already holds the characters the references are read as
    // could not be written back faithfully: it is refused, not changed.
    const QByteArray ambiguous = QByteArray(glib).replace("<title>Notes", "<title>\xEE\x80\x81Notes");
    EXPECT_FALSE(RecentFiles::parse(ambiguous).has_value());
}

// Another writer of this application that holds the lock too long makes the
// note fail after the wait, not hang.
TEST_F(RecentFilesTest, TheLockWaitIsBounded)
{
    const QByteArray lockPath = QFile::encodeName(AppPaths::runtimeDir() + u"/vorel-recently-used.lock"_s);
    // A flock lock belongs to the open file description, not to the process. A second open of the
    // same file therefore conflicts with this one, and the test needs no other process.
    const int held = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    RecentFiles::WriteOptions options;
    options.path = list_;
    options.lockWait = std::chrono::milliseconds(50);
    const auto written = RecentFiles::noteOpened(urlOf(u"a.txt"_s), u"text/plain"_s, options);
    ::close(held);
    // The descriptor is already closed here, so an assertion that ends the test early cannot leave
    // the lock held for later tests.
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().code, EBUSY);
    // Without the lock nothing may be written, not even a new, empty list.
    EXPECT_FALSE(QFile::exists(list_));
}

TEST_F(RecentFilesTest, NamesThatAreNotUtf8KeepTheirBytes)
{
    const QByteArray name = "caf\xe9 menu.txt"; // Latin-1, not UTF-8
    const QByteArray path = QFile::encodeName(folder_) + '/' + name;
    // The file is created by its raw bytes. A name given to QFile passes through a QString, where
    // a lone 0xE9 is not valid UTF-8 and would not survive.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    RecentFiles::WriteOptions options;
    options.path = list_;
    options.now = at(u"2026-12-05T00:00:00Z"_s);
    ASSERT_TRUE(RecentFiles::noteOpened(LocalURL::fromPath(path), u"text/plain"_s, options));

    // The byte 0xE9 must appear as %E9. Had the name been taken for Latin-1 text and converted, it
    // would read %C3%A9 and name another file. The closing quote makes sure the address ends
    // there.
    EXPECT_TRUE(listBytes().contains("/caf%E9%20menu.txt\"")) << listBytes().toStdString();
    const QList<QUrl> recent = RecentFiles::usedSince(entries(), at(u"2026-12-01T00:00:00Z"_s), 10);
    // One result means the address led back to the file on disk, since usedSince drops files it
    // cannot find.
    ASSERT_EQ(recent.size(), 1);
    EXPECT_EQ(LocalURL::path(recent.first()), path);
    EXPECT_EQ(recent.first(), LocalURL::fromPath(path));
}

TEST_F(RecentFilesTest, OnlyLocalFilesAreNoted)
{
    RecentFiles::WriteOptions options;
    options.path = list_;
    const auto written = RecentFiles::noteOpened(QUrl(u"sftp://host/file.txt"_s), u"text/plain"_s, options);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().code, EINVAL);
    // The address is refused before anything is written, so no list comes into being.
    EXPECT_FALSE(QFile::exists(list_));
}

TEST_F(RecentFilesTest, MalformedOrHostileListsReadAsErrors)
{
    RecentFiles::Limits small;
    small.maxBytes = 1024;
    small.maxElements = 50;
    small.maxDepth = 8;
    // Other tests read this fixture without error under the default limits, so in the last case
    // only the smaller limits can cause the refusal.
    const QByteArray gtk = fixtureBytes(u"gtk-recently-used.xbel"_s);
    QByteArray deep = "<xbel>";
    for (int i = 0; i < 10; ++i)
        deep += "<info>";
    QByteArray wide = "<xbel>";
    for (int i = 0; i < 60; ++i)
        wide += "<bookmark href=\"file:///x\"/>";
    const struct {
        const char* name;
        QByteArray xml;
        RecentFiles::Limits limits;
    } cases[] = {
        {"empty", "", {}},
        {"not XML", "recently used: a.txt", {}},
        {"cut short", gtk.left(gtk.size() / 2), {}},
        {"another root", "<html><bookmark href=\"file:///a\"/></html>", {}},
        {"entity expansion", "<?xml version=\"1.0\"?><!DOCTYPE xbel [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                             "<xbel><bookmark href=\"file:///&b;\"/></xbel>", {}},
        {"external entity", "<!DOCTYPE xbel [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><xbel>&e;</xbel>", {}},
        {"undeclared entity", "<xbel><bookmark href=\"file:///&e;\"/></xbel>", {}},
        // The XML writer would copy this name unescaped when the list is rewritten.
        {"namespace with markup", "<xbel xmlns:bookmark=\"http:&amp;//x\"><bookmark href=\"file:///a\"/></xbel>", {}},
        // The reader lets a NUL through in a prefix, which a rewrite cannot copy.
        {"control characters in a name", [] {
             // The name contains NULs, so a conversion from a plain C string would stop at the
             // first. The array keeps its full size, and the 1 taken off is the terminator.
             const char raw[] = "<xbel xmlns:mi\0\0e=\"urn:x\"><bookmark href=\"file:///a\"/></xbel>";
             return QByteArray(raw, sizeof raw - 1);
         }(), {}},
        {"a namespace prefix that is not a name", "<xbel xmlns:mime~=\"urn:x\"><bookmark href=\"file:///a\"/></xbel>", {}},
        {"too deep", deep, small},
        {"too many elements", wide, small},
        {"too large", gtk, small},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(RecentFiles::parse(c.xml, c.limits).has_value());
        writeList(c.xml);
        // The same bytes must also fail as a file. That includes the empty one: a list that exists
        // but is empty is an error, while a missing list reads as empty.
        EXPECT_FALSE(RecentFiles::read(list_, c.limits).has_value());
    }
}

TEST_F(RecentFilesTest, InputsKeptFromFuzzingReadOrAreRefusedWhole)
{
    // Each kept input is refused, or reads, takes a noted file and reads again.
    const QUrl opened = QUrl::fromLocalFile(u"/nonexistent/vorel-fuzz/opened file.txt"_s);
    // Counted because entryList gives nothing for a missing folder. The loops would then pass
    // without checking a single input.
    int inputs = 0;
    for (const char* folder : {"corpus", "regressions"}) {
        const QDir dir(QStringLiteral(VOREL_SOURCE_DIR "/tests/fuzz/") + QLatin1StringView(folder) + u"/RecentFiles"_s);
        for (const QString& name : dir.entryList(QDir::Files)) {
            SCOPED_TRACE(name.toStdString());
            ++inputs;
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            const auto read = RecentFiles::parse(bytes);
            if (!read)
                continue;
            // withOpened works on bytes alone, with no list file involved. It must take whatever
            // parse accepted, and its output must parse again with the noted file in it.
            const auto written = RecentFiles::withOpened(bytes, opened, u"text/plain"_s);
            ASSERT_TRUE(written.has_value());
            const auto again = RecentFiles::parse(*written);
            ASSERT_TRUE(again.has_value()) << again.error().detail.toStdString();
            EXPECT_TRUE(hrefsOf(*again).contains(QString::fromLatin1(opened.toEncoded())));
        }
    }
    EXPECT_GT(inputs, 0);
}

TEST_F(RecentFilesTest, MissingListIsEmptyAndAFifoDoesNotHang)
{
    const auto missing = RecentFiles::read(list_);
    ASSERT_TRUE(missing.has_value());
    EXPECT_TRUE(missing->isEmpty());

    // Opening a FIFO for reading normally blocks until a writer appears, and none does here. The
    // read has to come back with an error instead.
    ASSERT_EQ(::mkfifo(QFile::encodeName(list_).constData(), 0600), 0);
    EXPECT_FALSE(RecentFiles::read(list_).has_value());
}

TEST_F(RecentFilesTest, OlderApplicationTimestampsCount)
{
    // The first bookmark has no dates of its own, and its application gives whole seconds since
    // 1970 in timestamp instead of a modified date. Its last use can come only from there.
    const QByteArray xml = "<xbel xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\">"
                           "<bookmark href=\"file:///a\"><info><metadata owner=\"http://freedesktop.org\">"
                           "<bookmark:applications><bookmark:application name=\"x\" exec=\"x\" timestamp=\"1796000000\" count=\"1\"/>"
                           "</bookmark:applications></metadata></info></bookmark>"
                           "<bookmark added=\"2026-01-01T00:00:00Z\"/></xbel>";
    const auto read = RecentFiles::parse(xml);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 1) << "a bookmark without href is skipped";
    EXPECT_EQ(read->first().lastUsed, QDateTime::fromSecsSinceEpoch(1796000000, Qt::UTC));
}

TEST_F(RecentFilesTest, RecentFilesLeaveOutWhatIsNotARecentFile)
{
    // These files all exist, so where one is left out below, the reason lies in its entry and not
    // on the disk. The one named missing.txt is deliberately not created.
    for (const char* file : {"listed.txt", "localhost.txt", "typed as folder.txt", "launcher.desktop", "typed as launcher",
                             "old.txt", "undated.txt", "twice.txt"})
        touch(QString::fromUtf8(file));
    QDir().mkpath(pathOf(u"a folder"_s));
    const QDateTime cutoff = at(u"2026-11-01T00:00:00Z"_s);
    auto entry = [&](const QString& href, const QString& mime, std::optional<QString> date) {
        return RecentFiles::Entry{href, mime, date ? std::optional(at(*date)) : std::nullopt};
    };
    // Most entries have a single reason to be left out, such as the type, the ending, a missing
    // date or a time one second before the cutoff. The sftp and otherhost entries carry the path
    // of listed.txt, which exists, so only the scheme or the host can exclude them. If they
    // counted, their date would put that file first.
    const QList<RecentFiles::Entry> list{
        entry(hrefOf(u"listed.txt"_s), u"text/plain"_s, u"2026-12-01T00:00:00Z"_s),
        entry(u"file://localhost"_s + urlOf(u"localhost.txt"_s).path(QUrl::FullyEncoded), u"text/plain"_s, u"2026-12-02T00:00:00Z"_s),
        entry(u"sftp://server"_s + urlOf(u"listed.txt"_s).path(QUrl::FullyEncoded), u"text/plain"_s, u"2026-12-03T00:00:00Z"_s),
        entry(u"file://otherhost"_s + urlOf(u"listed.txt"_s).path(QUrl::FullyEncoded), u"text/plain"_s, u"2026-12-03T00:00:00Z"_s),
        entry(hrefOf(u"typed as folder.txt"_s), u"inode/directory"_s, u"2026-12-03T00:00:00Z"_s),
        entry(hrefOf(u"a folder"_s), u"text/plain"_s, u"2026-12-03T00:00:00Z"_s),
        entry(hrefOf(u"launcher.desktop"_s), u"text/plain"_s, u"2026-12-03T00:00:00Z"_s),
        entry(hrefOf(u"typed as launcher"_s), u"application/x-desktop"_s, u"2026-12-03T00:00:00Z"_s),
        entry(hrefOf(u"missing.txt"_s), u"text/plain"_s, u"2026-12-03T00:00:00Z"_s),
        entry(hrefOf(u"old.txt"_s), u"text/plain"_s, u"2026-10-31T23:59:59Z"_s),
        entry(hrefOf(u"undated.txt"_s), u"text/plain"_s, std::nullopt),
        entry(hrefOf(u"twice.txt"_s), u"text/plain"_s, u"2026-11-15T00:00:00Z"_s),
        entry(hrefOf(u"twice.txt"_s), u"text/plain"_s, u"2026-12-05T00:00:00Z"_s),
        entry(u"not a url %%"_s, u"text/plain"_s, u"2026-12-05T00:00:00Z"_s),
    };
    // The file listed twice, on November 15 and December 5, appears once and takes its place by
    // the later date, ahead of December 2 and December 1. The localhost address comes back as a
    // plain file address without a host.
    EXPECT_EQ(RecentFiles::usedSince(list, cutoff, 100),
              (QList<QUrl>{urlOf(u"twice.txt"_s), urlOf(u"localhost.txt"_s), urlOf(u"listed.txt"_s)}));
}

} // namespace
