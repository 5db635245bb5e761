/*
 * Checks that a name index written to its cache comes back with the same live entries, and that
 * damaged bytes are refused or at least decode to a consistent index. Small cases share one
 * hand-built index and one settings value; others build a large index or walk a real folder tree.
 * Data goes either through save and read on disk or through encode and decode in memory, and the
 * tests require both routes to give the same bytes. Entries are compared as lines of text made
 * from path, kind, size and time.
 */
#include "searchd/IndexCache.h"
#include "searchd/IndexBuilder.h"
#include "SearchFixture.h"

#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Seven entries are added under two tops, and removing "gone" also kills "inside", which leaves
// five alive. The dead pair sits between live entries, so a cache that merely cut off the end
// could not pass. Only the text file has a size, a time and tags.
std::unique_ptr<NameIndex> sampleIndex()
{
    auto index = std::make_unique<NameIndex>();
    const uint32_t top = index->addTop("/home/ann");
    const uint32_t docs = index->add(top, "Documents", EntryKind::Folder);
    const uint32_t gone = index->add(top, "gone", EntryKind::Folder);
    index->add(gone, "inside", EntryKind::File);
    const uint32_t file = index->add(docs, "Ärger.TXT", EntryKind::File);
    index->add(docs, "link", EntryKind::Symlink);
    index->setStat(file, 1234, 1700000000);
    index->setTags(file, {"Red", "Project X"});
    index->remove(gone);
    index->addTop("/mnt/include");
    return index;
}

const IndexSettings settings{"/home/ann", {"/home/ann/.cache"}, {"/mnt/include"}};

QStringList allPaths(const NameIndex& index)
{
    // The arguments are filled into the suffix before it is joined to the path, so a percent sign
    // in a file name cannot be taken for a placeholder. Lines follow entry order, so an unsorted
    // comparison also checks that order.
    QStringList out;
    for (uint32_t e = 0; e < index.count(); ++e)
        if (!index.isDead(e))
            out.append(QString::fromUtf8(index.path(e)) + QStringLiteral(" %1 %2 %3")
                           .arg(int(index.kind(e)))
                           .arg(index.size(e))
                           .arg(index.modified(e)));
    return out;
}

} // namespace

TEST(IndexCache, RoundTripKeepsEveryLiveEntryAndDropsTheDead)
{
    const auto index = sampleIndex();
    const QString path = TestHome::makeScratchFolder("cache") + "/index/duraduva.cache";
    ASSERT_TRUE(IndexCache::save(path, *index, settings));
    const auto read = IndexCache::read(path);
    ASSERT_TRUE(read) << read.error().toStdString();
    EXPECT_EQ(read->settings, settings);
    const NameIndex& loaded = *read->index;
    EXPECT_EQ(allPaths(loaded), allPaths(*index));
    EXPECT_EQ(loaded.deadCount(), 0u);
    EXPECT_EQ(loaded.itemCount(), index->itemCount());
    const auto file = loaded.find("/home/ann/Documents/Ärger.TXT");
    ASSERT_TRUE(file);
    EXPECT_EQ(loaded.foldedName(*file), NameIndex::fold("Ärger.TXT").toStdString());
    ASSERT_TRUE(loaded.tags(*file));
    EXPECT_EQ(*loaded.tags(*file), (QList<QByteArray>{"Red", "Project X"}));
    EXPECT_FALSE(loaded.find("/home/ann/gone"));

    // Writing an index with dead entries and writing it compacted give the same bytes.
    NameIndex compacted = *index;
    // Compacting a copy leaves the dead entries in the original, so the two encodings start from
    // different states.
    compacted.compact();
    EXPECT_EQ(IndexCache::encode(compacted, settings), IndexCache::encode(*index, settings));
}

TEST(IndexCache, ALargeIndexIsSavedInPiecesAsEncoded)
{
    // Columns large enough to go out past the write buffer, names of odd
    // lengths so the pieces meet the checksum's blocks anywhere.
    NameIndex index;
    const uint32_t top = index.addTop("/home/ann");
    uint32_t folder = top;
    for (int i = 0; i < 120000; ++i) {
        // Each folder holds the next hundred files: "folder 500" gets those numbered 500 to 599.
        // The second pass below removes it and with it 101 entries, then saves over the first
        // pass's file.
        if (i % 100 == 0)
            folder = index.add(top, "folder " + std::to_string(i), EntryKind::Folder);
        const uint32_t e = index.add(folder, std::string(size_t(1 + i % 13), 'a') + std::to_string(i), EntryKind::File);
        index.setStat(e, uint64_t(i), 1700000000 + i);
    }
    const QString path = TestHome::makeScratchFolder("large") + "/duraduva.cache";
    for (const bool withDead : {false, true}) {
        if (withDead)
            index.remove(index.find("/home/ann/folder 500").value());
        ASSERT_TRUE(IndexCache::save(path, index, settings));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both buffers, which run to
        // megabytes.
        EXPECT_TRUE(file.readAll() == IndexCache::encode(index, settings)) << "with dead entries: " << withDead;
        const auto read = IndexCache::read(path);
        ASSERT_TRUE(read) << read.error().toStdString();
        EXPECT_EQ(read->index->itemCount(), index.itemCount());
    }
    // Hidden files are listed too, so a temporary file left behind by either save would fail here.
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{"duraduva.cache"});
}

TEST(IndexCache, DamageIsReportedNeverTrusted)
{
    const QByteArray good = IndexCache::encode(*sampleIndex(), settings);
    struct Case {
        const char* what;
        std::function<QByteArray(QByteArray)> damage;
    };
    // Every function receives its own copy of the good bytes, so damage from one case does not
    // reach the next. The XOR cases are sure to change their byte, whatever it held.
    const Case cases[] = {
        {"empty", [](QByteArray) { return QByteArray(); }},
        {"magic", [](QByteArray b) { b[0] = 'X'; return b; }},
        {"version", [](QByteArray b) { b[8] = 9; return b; }},
        {"truncated", [](QByteArray b) { return b.left(b.size() - 5); }},
        {"extended", [](QByteArray b) { return QByteArray(b + "junk"); }},
        {"flipped payload bit", [](QByteArray b) { b[b.size() / 2] = char(b[b.size() / 2] ^ 0x10); return b; }},
        {"flipped last byte", [](QByteArray b) { b[b.size() - 1] = char(b[b.size() - 1] ^ 1); return b; }},
    };
    for (const Case& c : cases) {
        const auto decoded = IndexCache::decode(c.damage(good));
        EXPECT_FALSE(decoded.has_value()) << c.what;
    }
}

TEST(IndexCache, StructuralChecksHoldWithoutTheChecksum)
{
    // A fuzzer skips the checksum; every byte changed on its own must still
    // give either an error or an index whose entries all make sense.
    const QByteArray good = IndexCache::encode(*sampleIndex(), settings);
    for (qsizetype i = 32; i < good.size(); ++i) {
        // The masks flip the lowest bit, the highest bit and all bits, so a byte of 0x05 is tried
        // as 0x04, 0x85 and 0xFA.
        for (const char x : {char(0x01), char(0x80), char(0xFF)}) {
            QByteArray b = good;
            b[i] = char(b[i] ^ x);
            const auto decoded = IndexCache::decode(b, false);
            if (!decoded)
                continue;
            const NameIndex& index = *decoded->index;
            for (uint32_t e = 0; e < index.count(); ++e) {
                // A parent numbered below its child rules out cycles, so climbing from any entry
                // must end at a top. This is checked before the path is asked for. The printed
                // number is the offset of the changed byte.
                ASSERT_TRUE(index.isTop(e) || index.parent(e) < e) << i;
                ASSERT_FALSE(index.path(e).isEmpty());
            }
        }
    }
}

TEST(IndexCache, AWalkedTreeSurvivesTheCache)
{
    const QString root = TestHome::makeScratchFolder("walked");
    SearchFixture::makeTree(root);
    WalkOptions options;
    options.roots = {QFile::encodeName(root)};
    IndexBuilder::Walk walk = IndexBuilder::walk(options);
    NameIndex& index = *walk.index;
    // The walk supplies names and kinds; this pass adds the file facts. The first callback lends
    // the index to stat, the second applies each batch of facts to it, so both work on the index
    // encoded below.
    IndexBuilder::stat(walk.folders, [&](const auto& fn) { fn(index); },
                       [&](const std::vector<IndexBuilder::Facts>& f) { IndexBuilder::apply(index, f); });
    const auto decoded = IndexCache::decode(IndexCache::encode(index, settings));
    ASSERT_TRUE(decoded);
    QStringList before = allPaths(index), after = allPaths(*decoded->index);
    // Sorting makes this a comparison of contents alone; the round-trip test above is the one that
    // holds the order fixed.
    before.sort();
    after.sort();
    EXPECT_EQ(before, after);
}
