// Extracting, compressing and moving to the Trash where the disk refuses
// what is written: a disk that fills up (a small tmpfs), a write past the
// process's file size limit (EFBIG, any write failure other than a full
// disk) and a folder that takes no new entries. Each ends failed, says why
// in the sentence of the other file failures, naming what the user chose or
// the folder that refused (never a hidden item of its own), and leaves
// nothing of itself in the folder.

#include "app/fileops/ArchiveExtractor.h"
#include "app/fileops/ArchiveJob.h"
#include "app/fileops/FileAlertPresenter.h"
#include "app/fileops/OperationCenter.h"
#include "app/fileops/TransferCards.h"
#include "core/archive/ZipWriter.h"
#include "core/platform/LocalURL.h"
#include "core/transfer/FileActions.h"
#include "core/transfer/TransferJournal.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/ThrowawayUser.h"
#include "tests/support/TreeCompare.h"
#include "tests/support/WaitUntil.h"

#include "RecordingAlerts.h"

#include <QLabel>
#include <QRandomGenerator>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

enum class Road { extract, compress, moveToTrash };

enum class Refusal {
    fullDisk,       // the folder is a tmpfs with `freeKiB` of room for the work (a move to the Trash: none)
    fileSizeLimit,  // RLIMIT_FSIZE of 2 MiB while the work runs: writes past it fail with EFBIG
    closedFolder,   // the folder may not be changed (mode 0555), as a user who is not root
};

struct WriteFailureCase {
    const char* label;
    Road road;
    QList<qsizetype> sizes; // incompressible files "f1.bin", "f2.bin" … in the folder "multi"
    Refusal refusal;
    qint64 freeKiB;  // fullDisk only
    QString message; // "%1": the folder
};

const QString fullText = u"There isn’t enough space on the volume."_s;
const QString tooLargeText = u"The file is too large for the volume."_s;

const QList<WriteFailureCase>& writeFailureCases()
{
    static const QList<WriteFailureCase> cases = {
        {"extract two entries onto a disk that fills up", Road::extract, {1'500'000, 3 * 1024 * 1024},
         Refusal::fullDisk, 2200, fullText},
        {"extract one entry onto a disk that fills up", Road::extract, {3 * 1024 * 1024}, Refusal::fullDisk, 2500,
         fullText},
        {"extract many small entries onto a disk that fills up", Road::extract, QList<qsizetype>(40, 100'000),
         Refusal::fullDisk, 2200, fullText},
        {"compress onto a disk that fills up", Road::compress, {1'500'000, 3 * 1024 * 1024}, Refusal::fullDisk, 2200,
         fullText},
        {"extract past the file size limit", Road::extract, {3 * 1024 * 1024}, Refusal::fileSizeLimit, 0,
         tooLargeText},
        {"compress past the file size limit", Road::compress, {1'500'000, 3 * 1024 * 1024}, Refusal::fileSizeLimit, 0,
         tooLargeText},
        {"extract into a folder that takes no new entries", Road::extract, {1000}, Refusal::closedFolder, 0,
         u"You don’t have permission to add, rename or delete items in the folder “%1”."_s},
        {"compress into a folder that takes no new entries", Road::compress, {1000}, Refusal::closedFolder, 0,
         u"You don’t have permission to add, rename or delete items in the folder “%1”."_s},
        {"move to the Trash on a disk that is full", Road::moveToTrash, {1000}, Refusal::fullDisk, 0,
         fullText + u" “%1/multi” stays where it is."_s},
    };
    return cases;
}

// The folder "multi" in `parent` with the case's files of random bytes.
void makeItems(const QByteArray& parent, const QList<qsizetype>& sizes)
{
    ASSERT_EQ(::mkdir(QByteArray(parent + "/multi").constData(), 0755), 0);
    QRandomGenerator random(146);
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        QByteArray data(sizes[i], Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
        TestFiles::writeFile(parent + "/multi/f" + QByteArray::number(i + 1) + ".bin", data);
    }
}

// Room on a tmpfs for `sizes` and `freeKiB` more, in whole pages.
QByteArray tmpfsSize(const QList<qsizetype>& sizes, qint64 freeKiB)
{
    qint64 kib = freeKiB;
    for (const qsizetype size : sizes)
        kib += (size + 4095) / 4096 * 4;
    return QByteArray::number(kib) + 'k';
}

// A file size limit for this process while it lives; writes past it fail
// with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        signal_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, before_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, signal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit before_{};
    void (*signal_)(int) = nullptr;
};

QString labelText(const QWidget& card, const QString& name)
{
    const auto* label = card.findChild<QLabel*>(name);
    return label ? label->text() : u"<none>"_s;
}

class ArchiveWriteFailureTest : public ::testing::Test {
protected:
    void TearDown() override { FileAlertPresenter::install(nullptr); }

    // Runs one case from nothing; where it cannot (no tmpfs), why not.
    static QString run(const WriteFailureCase& c)
    {
        const QByteArray root = TestHome::makeScratchFolder(QString::fromUtf8(c.label)).toUtf8();
        const QByteArray folder = root + "/folder";
        EXPECT_EQ(::mkdir(folder.constData(), 0755), 0);
        std::unique_ptr<ScratchMount> disk;
        if (c.refusal == Refusal::fullDisk) {
            disk = std::make_unique<ScratchMount>(
                folder, tmpfsSize(c.road != Road::extract ? c.sizes : QList<qsizetype>{}, c.freeKiB));
            if (!disk->mounted())
                return disk->reason();
        }
        switch (c.road) {
        case Road::extract:
            extract(c, root, folder);
            break;
        case Road::compress:
            compress(c, folder);
            break;
        case Road::moveToTrash:
            moveToTrash(c, folder);
            break;
        }
        return {};
    }

    static void extract(const WriteFailureCase& c, const QByteArray& root, const QByteArray& folder)
    {
        const QByteArray stage = root + "/stage";
        ASSERT_EQ(::mkdir(stage.constData(), 0755), 0);
        makeItems(stage, c.sizes);
        const QByteArray archive = root + "/multi.zip";
        const int fd = ::open(archive.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const auto written = ZipWriter::write(fd, stage, {"multi"}, CancelToken());
        ::close(fd);
        ASSERT_TRUE(written.has_value()) << written.error().message.toStdString();
        if (c.refusal == Refusal::closedFolder) {
            ASSERT_EQ(::chmod(folder.constData(), 0555), 0);
        }

        RecordingAlerts alerts;
        FileAlertPresenter::install(&alerts);
        bool done = false;
        {
            std::optional<FileSizeLimit> limit;
            if (c.refusal == Refusal::fileSizeLimit)
                limit.emplace(2 * 1024 * 1024);
            ArchiveExtractor::run(LocalURL::fromPath(archive), LocalURL::fromPath(folder), [&] { done = true; });
            EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, vorelWaitMilliseconds(30000)));
        }
        FileAlertPresenter::install(nullptr);
        ::chmod(folder.constData(), 0755);

        EXPECT_EQ(TreeCompare::names(folder), QList<QByteArray>()) << "nothing of the extraction stays";
        ASSERT_EQ(alerts.alerts.size(), 1) << "the extraction ended without an alert";
        EXPECT_EQ(alerts.alerts[0].first, u"“multi.zip” could not be extracted."_s);
        EXPECT_EQ(alerts.alerts[0].second, QString(c.message).replace(u"%1"_s, QString::fromUtf8(folder)));
    }

    static void compress(const WriteFailureCase& c, const QByteArray& folder)
    {
        makeItems(folder, c.sizes);
        if (c.refusal == Refusal::closedFolder) {
            ASSERT_EQ(::chmod(folder.constData(), 0555), 0);
        }
        const auto job = std::make_shared<ArchiveJob>(QList<QUrl>{LocalURL::fromPath(folder + "/multi")});
        bool ended = false;
        {
            std::optional<FileSizeLimit> limit;
            if (c.refusal == Refusal::fileSizeLimit)
                limit.emplace(2 * 1024 * 1024);
            job->run([&] { ended = true; });
            ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, vorelWaitMilliseconds(30000)));
        }
        ::chmod(folder.constData(), 0755);
        const QString message = QString(c.message).replace(u"%1"_s, QString::fromUtf8(folder));
        EXPECT_EQ(job->status().kind, ArchiveJob::Status::Kind::failed);
        EXPECT_EQ(job->status().message, message);
        EXPECT_EQ(job->archive(), std::nullopt);
        EXPECT_EQ(TreeCompare::names(folder), QList<QByteArray>{"multi"}) << "neither temporary nor archive stays";
        EXPECT_EQ(transferJournal().entries(), QList<TransferJournal::Entry>());

        OperationCenter center;
        const ArchiveCard card(job, center);
        EXPECT_EQ(labelText(card, u"title"_s), u"Compression of “multi” did not finish"_s);
        if (!c.message.contains(u"%1"_s)) { // a long path is shortened on the card
            EXPECT_EQ(labelText(card, u"status"_s), message);
        }
    }

    // The item on a disk that is full once the Trash's folders are made:
    // its record cannot be written there.
    static void moveToTrash(const WriteFailureCase& c, const QByteArray& folder)
    {
        makeItems(folder, c.sizes);
        const QByteArray trash = folder + "/.Trash-" + QByteArray::number(::geteuid());
        for (const QByteArray& made : QByteArrayList{trash, trash + "/files", trash + "/info"})
            ASSERT_EQ(::mkdir(made.constData(), 0700), 0);
        {
            const int fd = ::open(QByteArray(folder + "/filler").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            const QByteArray page(4096, 'f');
            while (::write(fd, page.constData(), size_t(page.size())) > 0) {
            }
            ASSERT_EQ(errno, ENOSPC);
            ::close(fd);
        }
        const FileActionOutcome outcome = FileActions::trash({LocalURL::fromPath(folder + "/multi")});
        ASSERT_EQ(outcome.failed.size(), 1);
        EXPECT_EQ(outcome.failed[0].error.localizedDescription(),
                  QString(c.message).replace(u"%1"_s, QString::fromUtf8(folder)));
        EXPECT_EQ(TreeCompare::names(folder + "/multi"), QList<QByteArray>{"f1.bin"}) << "the item stays whole";
        EXPECT_EQ(TreeCompare::names(trash + "/info"), QList<QByteArray>()) << "no record is left";
        EXPECT_EQ(TreeCompare::names(trash + "/files"), QList<QByteArray>());
    }
};

// On a disk that fills up libarchive only warns of a write that failed, then
// sets the file's full length: the extraction must not land that file with a
// tail of zeros as a success.
TEST_F(ArchiveWriteFailureTest, AWriteTheDiskRefusesFailsAndLeavesNothing)
{
    QStringList skipped;
    for (const WriteFailureCase& c : writeFailureCases()) {
        SCOPED_TRACE(c.label);
        if (c.refusal == Refusal::closedFolder)
            continue;
        if (const QString why = run(c); !why.isEmpty())
            skipped.append(QString::fromUtf8(c.label) + u": "_s + why);
    }
    // Root changes any folder: those cases run as a user who is not root.
    ThrowawayUser::runAsUserWhoIsNotRoot(
        [] {
            for (const WriteFailureCase& c : writeFailureCases())
                if (c.refusal == Refusal::closedFolder) {
                    SCOPED_TRACE(c.label);
                    (void)run(c);
                }
        },
        u"ArchiveWriteFailureTest.DISABLED_ClosedFolderAsAUserWhoIsNotRoot"_s);
    if (!skipped.isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: " << skipped.join(u"; "_s).toStdString();
}

TEST_F(ArchiveWriteFailureTest, DISABLED_ClosedFolderAsAUserWhoIsNotRoot)
{
    ASSERT_NE(::geteuid(), 0u) << "must run as a user who is not root";
    for (const WriteFailureCase& c : writeFailureCases())
        if (c.refusal == Refusal::closedFolder) {
            SCOPED_TRACE(c.label);
            (void)run(c);
        }
}

} // namespace
