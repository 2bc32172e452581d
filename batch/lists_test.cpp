/*
 * Checks which entries the two path rules refuse, and that lists survive the way from disk and
 * back. The first test runs one table through both rules and then looks at the message for the
 * first bad entry. The second writes raw bytes to a temporary folder, reads them with readNulList,
 * and joins the entries again with nulList to compare the bytes.
 */
#include "batch/lists.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/directory_handle.h"
#include "common/tree_files.h"

// An entry read back from the tree becomes a path only when it names
// something below it, and an earlier output name only when the batch could
// have given it.
TEST(BatchLists, EntriesThatCouldLeaveTheTreeAreRefused)
{
    const struct
    {
        QByteArray entry;
        // True where the check must find no problem. The two differ for a raw byte and for a path
        // below one of the batch's own names.
        bool image, output;
    } cases[] = {
        {"a.png", true, true},
        {"sub/dir/caf%E9.png", true, true},
        {"line\nbreak.png", true, true},
        {"caf\xe9.png", true, false}, // an image path of raw bytes; its output name escapes them
        {"images.list/a.png", true, false},
        {"task-logs/a.png", true, false},
        {"../victim", false, false},
        {"a/../../victim", false, false},
        {"/abs/victim", false, false},
        {"a/./b.png", false, false},
        {"a//b.png", false, false},
        {QByteArray(kTreePathMax + 1, 'x'), false, false},
    };
    // The label is cut to 40 bytes, as one entry is longer than kTreePathMax.
    for (const auto &c : cases) {
        EXPECT_EQ(listedImageProblem(c.entry).isEmpty(), c.image) << c.entry.left(40).constData();
        EXPECT_EQ(outputNameProblem(c.entry).isEmpty(), c.output) << c.entry.left(40).constData();
    }
    // Both the second and the third entry are bad; only the earlier is told, and counting starts
    // at one.
    EXPECT_EQ(firstRefusedEntry("out/outputs.list", nulList(QList<QByteArray>{"a.png", "../victim", "/x"}),
                                outputNameProblem),
              "out/outputs.list entry 2 (../victim): it has a component '..'");
    EXPECT_EQ(firstRefusedEntry("out/outputs.list", nulList(QList<QByteArray>{"a.png"}), outputNameProblem), "");
}

TEST(BatchLists, ListsKeepTheirEntriesInOrderWithoutEmptyOnes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct
    {
        // Lengths are given because a literal with NULs inside would otherwise end at the first.
        // The 16 bytes of the "second" case take in the literal's own terminator, so only "only,
        // no end" lacks its last NUL.
        QByteArray file;
        QList<QByteArray> entries;
    } cases[] = {
        {"", {}},
        {QByteArray("\0\0", 2), {}},
        {QByteArray("a/b.png\0c d.jpg\0", 16), {"a/b.png", "c d.jpg"}},
        {QByteArray("\0first\0\0\0second", 16), {"first", "second"}},
        {QByteArray("only, no end", 12), {"only, no end"}},
    };
    for (const auto &c : cases) {
        QFile out(dir.filePath("images.list"));
        // Truncated, since the cases share one file and a longer earlier one would leave bytes
        // behind.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.file);
        out.close();
        NulList list;
        // The temporary directory handle lives until the read has returned.
        ASSERT_EQ(readNulList(openDirectory(dir.path()).fd, "images.list", &list), QString());
        QList<QByteArray> entries;
        for (qsizetype i = 0; i < list.size(); ++i)
            entries.append(list.at(i));
        EXPECT_EQ(entries, c.entries) << c.file.toHex().constData();
        // join puts NULs only between entries, so the last is added by hand; with no entries that
        // would leave a lone NUL, hence the separate empty case.
        EXPECT_EQ(nulList(entries).bytes, c.entries.isEmpty() ? QByteArray() : c.entries.join('\0') + '\0')
            << "written back with every entry ended";
    }
    NulList missing;
    EXPECT_NE(readNulList(openDirectory(dir.path()).fd, "no.list", &missing), QString());
}
