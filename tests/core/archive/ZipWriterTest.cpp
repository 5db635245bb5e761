/*
 * Writes a folder with names in several encodings to a zip archive, then has three independent
 * tools extract it and compares names and some contents with the source. Paths are handled as raw
 * bytes throughout, since turning them into text could alter the names under test. A last pass
 * reads the archive's entries and checks which names are flagged as UTF-8.
 */
#include "core/archive/ZipWriter.h"

#include "tests/support/TestHome.h"
#include "tests/support/TreeCompare.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A failed assertion in here leaves just this function; the calling test is marked as failed but
// runs on.
void writeZipTestFile(const QByteArray& path, const QByteArray& data)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(::write(fd, data.constData(), size_t(data.size())), data.size());
    ::close(fd);
}

// Every path under the folder, relative, folders ending in "/", sorted.
QList<QByteArray> zipTestTree(const QByteArray& folder, const QByteArray& relative = {})
{
    QList<QByteArray> out;
    const QByteArray here = relative.isEmpty() ? folder : folder + '/' + relative;
    for (const QByteArray& name : TreeCompare::names(here)) {
        const QByteArray path = relative.isEmpty() ? name : relative + '/' + name;
        struct stat st {};
        // `lstat` does not follow links, so a link to a folder is listed as a plain entry and the
        // walk cannot run in circles.
        if (::lstat(QByteArray(folder + '/' + path).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
            out.append(path + '/');
            out += zipTestTree(folder, path);
        } else {
            out.append(path);
        }
    }
    // Sorting after the recursion makes two trees comparable whatever order their folders are read
    // in.
    std::sort(out.begin(), out.end());
    return out;
}

// The tools read names in a UTF-8 locale, as a user's session does.
QByteArray runZipTool(const QString& program, const QStringList& arguments, int* exitCode)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // Covers a tool that could not be started as well as one still running after 60 seconds. Both
    // give -1, which no normal exit yields, and the reason as output.
    if (!process.waitForFinished(60000)) {
        *exitCode = -1;
        return process.errorString().toUtf8();
    }
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput() + process.readAllStandardError();
}

TEST(ZipWriterTest, NamesThatAreNotUtf8AreStoredAsTheirBytesWithoutTheUtf8Flag)
{
    // The test is skipped, not failed, when a reader is absent, because the archive could then not
    // be checked by all three.
    for (const char* tool : {"bsdtar", "unzip", "python3"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is missing (scripts/setup installs it)";

    const QByteArray scratch = TestHome::makeScratchFolder(u"zipnames"_s).toUtf8();
    const QByteArray source = scratch + "/source";
    ASSERT_EQ(::mkdir(source.constData(), 0755), 0);
    // unzip drops a byte 0xff from any name (from zip's own archives too):
    // the names here do without it.
    const QByteArray top = source + "/Mappe \xc3\xbc";
    ASSERT_EQ(::mkdir(top.constData(), 0755), 0);
    // The bytes fe and fd occur nowhere in valid UTF-8, so this name cannot pass for it.
    writeZipTestFile(top + "/\xfe\xfd odd", "not UTF-8");
    // The literal is split because the "e" that follows would otherwise be read as another hex
    // digit of \x9f.
    writeZipTestFile(top + "/Gr\xc3\xbc\xc3\x9f" "e.txt", "UTF-8");
    writeZipTestFile(top + "/caf\xe9 au lait", "Latin-1");
    writeZipTestFile(top + "/plain.txt", "ASCII");
    ASSERT_EQ(::mkdir(QByteArray(top + "/\xc3\x9c" "bersicht").constData(), 0755), 0);
    // c3 opens a two-byte sequence and nothing follows, so the name is broken at its very end,
    // inside a folder whose own name is valid.
    writeZipTestFile(top + "/\xc3\x9c" "bersicht/half \xc3", "cut short");
    ASSERT_EQ(::mkdir(QByteArray(top + "/\xe9t\xe9 sub").constData(), 0755), 0);
    writeZipTestFile(top + "/\xe9t\xe9 sub/ok.txt", "inside a folder that is not UTF-8");
    // Taken from the disk, not from a list of names, so it holds exactly the bytes the file system
    // stored.
    const QList<QByteArray> expected = zipTestTree(source);

    const QByteArray archive = scratch + "/names.zip";
    const int fd = ::open(archive.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // The entry is named relative to `source`, so the archive's paths begin with the "Mappe"
    // folder and extracting gives the same tree as `expected`.
    const auto written = ZipWriter::write(fd, source, {"Mappe \xc3\xbc"}, CancelToken());
    ::close(fd);
    ASSERT_TRUE(written.has_value()) << written.error().message.toStdString();

    struct Reader {
        const char* name;
        QString program;
        QStringList arguments; // the archive, then the folder to extract into
    };
    const QString zip = QString::fromUtf8(archive);
    // The Python reader creates folders from their own entries alone, so it also needs each folder
    // to be stored ahead of the files in it; otherwise opening the file fails and the exit code
    // shows it.
    const QList<Reader> readers = {
        {"bsdtar", u"bsdtar"_s, {u"-x"_s, u"-f"_s, zip, u"-C"_s}},
        {"unzip", u"unzip"_s, {u"-q"_s, zip, u"-d"_s}},
        // zipfile decodes a name flagged UTF-8 as UTF-8 and any other as
        // cp437, so encoding it back gives the stored bytes.
        {"zipfile",
         u"python3"_s,
         {u"-c"_s,
          u"import os, sys, zipfile\n"
          "with zipfile.ZipFile(sys.argv[1]) as z:\n"
          "    for i in z.infolist():\n"
          "        raw = i.filename.encode('utf-8' if i.flag_bits & 0x800 else 'cp437')\n"
          "        path = os.path.join(os.fsencode(sys.argv[2]), raw)\n"
          "        if raw.endswith(b'/'):\n"
          "            os.makedirs(path, exist_ok=True)\n"
          "        else:\n"
          "            with open(path, 'wb') as f: f.write(z.read(i))\n"_s,
          zip}},
    };
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.name);
        const QByteArray out = scratch + "/out-" + reader.name;
        ASSERT_EQ(::mkdir(out.constData(), 0755), 0);
        int exitCode = 0;
        // The output folder goes last because every argument list ends where that path belongs:
        // after -C, after -d, or as the script's second argument.
        const QByteArray output = runZipTool(reader.program, reader.arguments + QStringList{QString::fromUtf8(out)},
                                             &exitCode);
        EXPECT_EQ(exitCode, 0) << output.toStdString();
        EXPECT_EQ(zipTestTree(out), expected);
        EXPECT_EQ(TreeCompare::contents(out + "/Mappe \xc3\xbc/\xfe\xfd odd"), "not UTF-8");
        EXPECT_EQ(TreeCompare::contents(out + "/Mappe \xc3\xbc/Gr\xc3\xbc\xc3\x9f" "e.txt"), "UTF-8");
    }

    // The flag is set on the names that are UTF-8 and only on them.
    int exitCode = 0;
    // Names are printed as hex so that spaces and odd bytes cannot break the split into name and
    // flag. 0x800 is the bit by which the zip format marks a name as UTF-8.
    const QByteArray flags = runZipTool(
        u"python3"_s,
        {u"-c"_s,
         u"import sys, zipfile\n"
         "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
         "    raw = i.filename.encode('utf-8' if i.flag_bits & 0x800 else 'cp437')\n"
         "    print(raw.hex(), 1 if i.flag_bits & 0x800 else 0)\n"_s,
         zip},
        &exitCode);
    ASSERT_EQ(exitCode, 0) << flags.toStdString();
    for (const QByteArray& line : flags.split('\n')) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> parts = line.split(' ');
        ASSERT_EQ(parts.size(), 2) << line.toStdString();
        const QByteArray name = QByteArray::fromHex(parts[0]);
        // Pure ASCII is valid UTF-8 as well, but is expected without the flag: plain.txt gives 0,
        // the folder with the bytes c3 bc gives 1, and the name with a lone e9 gives 0.
        const bool ascii = std::all_of(name.cbegin(), name.cend(), [](char c) { return uchar(c) < 0x80; });
        const bool utf8 = !ascii && QByteArrayView(name).isValidUtf8();
        EXPECT_EQ(parts[1] == "1", utf8) << name.toPercentEncoding("/").toStdString();
    }
}

} // namespace
