/*
 * Exercises path checking, file reading, directory walking and entry removal below an open
 * directory descriptor, against a real temporary tree. The fixture builds that tree before each
 * test and opens its root, and the tests hand the root's descriptor to the calls along with a
 * relative path or name. Expected failures are checked by status or errno value, so a refusal for
 * the wrong reason also fails. Where a call might have touched something it should not, the disk
 * is then looked at through Qt, by absolute path.
 */
#include "common/tree_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace {

// base/tree            the directory others may write into
// base/tree/dir/       an ordinary folder, with doc.json in it
// base/tree/away       a link to base/outside
// base/tree/fifo       a FIFO
// base/tree/zero       a link to /dev/zero
// base/tree/doc-link   a link to dir/doc.json
// base/outside/        a folder outside the tree, with secret.json in it
class TreeFiles : public testing::Test
{
protected:
    // A failed assertion here keeps the test body from running, so the tests can rely on the whole
    // tree and an open root.
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        base = temp.path();
        QDir dir(base);
        ASSERT_TRUE(dir.mkpath("tree/dir"));
        ASSERT_TRUE(dir.mkpath("outside"));
        ASSERT_TRUE(writeFileBytes(base + "/tree/dir/doc.json", "{\"a\": 1}"));
        ASSERT_TRUE(writeFileBytes(base + "/outside/secret.json", "{\"secret\": 1}"));
        ASSERT_TRUE(QFile::link(base + "/outside", base + "/tree/away"));
        ASSERT_TRUE(QFile::link("/dev/zero", base + "/tree/zero"));
        ASSERT_TRUE(QFile::link("dir/doc.json", base + "/tree/doc-link"));
        // A plain blocking open of a FIFO for reading waits for a writer, and none ever comes
        // here: a reader that opened it that way would hang the test.
        ASSERT_EQ(::mkfifo(QFile::encodeName(base + "/tree/fifo").constData(), 0600), 0);
        tree = openDirectory(base + "/tree");
        ASSERT_TRUE(tree.isOpen());
    }

    QTemporaryDir temp;
    QString base;
    // Declared after temp, so it is destroyed before temp removes the directory.
    DirectoryHandle tree;
};

TEST(RelativePathProblem, RefusesEveryPathThatCouldLeaveItsDirectory)
{
    // Two bytes over kTreePathMax, whatever its value, and otherwise well formed, so only the
    // length can get it refused.
    const QByteArray tooLong = QByteArray("a/") + QByteArray(kTreePathMax, 'x');
    const struct
    {
        // A QByteArray rather than a C string, so that the entry with an embedded NUL keeps all
        // three of its bytes.
        QByteArray path;
        bool refused;
    } cases[] = {
        {"a.png", false},         {"sub/dir/a.png", false},      {"name with\nnewline.png", false},
        {"..png", false},         {"a..b/c.png", false},         {"", true},
        {"/abs/a.png", true},     {"..", true},                  {"../victim", true},
        {"a/../../victim", true}, {"a/./b.png", true},           {".", true},
        {"a//b.png", true},       {"a/", true},                  {tooLong, true},
        {QByteArray("a\0b", 3), true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(!relativePathProblem(c.path).isEmpty(), c.refused) << c.path.constData();
}

TEST_F(TreeFiles, ReadsOnlyRegularFilesUpToTheCap)
{
    const DirectoryHandle dir = openDirectoryBelow(tree.fd, "dir", false);
    ASSERT_TRUE(dir.isOpen());
    const TreeFileRead doc = readTreeFile(dir.fd, "doc.json", kTreeDocumentCap);
    EXPECT_TRUE(doc.read());
    EXPECT_EQ(doc.bytes, QByteArray("{\"a\": 1}"));

    const struct
    {
        const char *name;
        qint64 cap;
        TreeFileRead::Status status;
    } cases[] = {
        {"fifo", kTreeDocumentCap, TreeFileRead::Status::NotRegular},
        {"zero", kTreeDocumentCap, TreeFileRead::Status::NotRegular},
        {"doc-link", kTreeDocumentCap, TreeFileRead::Status::NotRegular},
        {"away", kTreeDocumentCap, TreeFileRead::Status::NotRegular},
        {"dir", kTreeDocumentCap, TreeFileRead::Status::NotRegular},
        {"none.json", kTreeDocumentCap, TreeFileRead::Status::Missing},
        {"../outside", kTreeDocumentCap, TreeFileRead::Status::Failed},
    };
    // Besides its status, each refusal must carry no bytes and must yield a message.
    for (const auto &c : cases) {
        const TreeFileRead read = readTreeFile(tree.fd, c.name, c.cap);
        EXPECT_EQ(read.status, c.status) << c.name;
        EXPECT_TRUE(read.bytes.isEmpty()) << c.name;
        EXPECT_FALSE(treeReadProblem(read).isEmpty()) << c.name;
    }
    // The document is 8 bytes long and the cap is inclusive: a cap of 8 reads it, a cap of 7 is
    // too small.
    EXPECT_EQ(readTreeFile(dir.fd, "doc.json", 8).status, TreeFileRead::Status::Read);
    EXPECT_EQ(readTreeFile(dir.fd, "doc.json", 7).status, TreeFileRead::Status::TooLarge);
}

TEST_F(TreeFiles, WalksDownWithoutFollowingALink)
{
    int error = 0;
    EXPECT_FALSE(openDirectoryBelow(tree.fd, "away", false, &error).isOpen());
    EXPECT_EQ(error, ELOOP);
    // With creation allowed, the walk must stop at the link before making anything, or "made"
    // would appear in base/outside.
    EXPECT_FALSE(openDirectoryBelow(tree.fd, "away/made", true, &error).isOpen());
    EXPECT_EQ(error, ELOOP);
    EXPECT_FALSE(QDir(base + "/outside/made").exists());
    EXPECT_FALSE(openDirectoryBelow(tree.fd, "dir/doc.json/x", true, &error).isOpen());
    EXPECT_EQ(error, ENOTDIR);
    EXPECT_FALSE(openDirectoryBelow(tree.fd, "fifo", true, &error).isOpen());
    EXPECT_EQ(error, ENOTDIR);
    // The path leads to a folder that exists, so EINVAL shows it is refused for its form, not for
    // a missing entry.
    EXPECT_FALSE(openDirectoryBelow(tree.fd, "dir/../../outside", false, &error).isOpen());
    EXPECT_EQ(error, EINVAL);
    EXPECT_FALSE(openDirectoryBelow(tree.fd, "new/deeper", false, &error).isOpen());
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(QDir(base + "/tree/new").exists());

    const DirectoryHandle made = openDirectoryBelow(tree.fd, "new/deeper/a.png", true, &error);
    ASSERT_TRUE(made.isOpen());
    // The call before left ENOENT here, so this also checks that success resets the error.
    EXPECT_EQ(error, 0);
    // The last component becomes a directory too, despite its file-like name.
    EXPECT_TRUE(QDir(base + "/tree/new/deeper/a.png").exists());
    EXPECT_TRUE(openDirectoryBelow(tree.fd, "new/deeper/a.png", false).isOpen());
}

TEST_F(TreeFiles, RemovesLinksThemselvesAndNeverDirectories)
{
    EXPECT_TRUE(removeTreeEntry(tree.fd, "away"));
    EXPECT_TRUE(removeTreeEntry(tree.fd, "zero"));
    EXPECT_TRUE(removeTreeEntry(tree.fd, "fifo"));
    // An entry that is already absent counts as removed.
    EXPECT_TRUE(removeTreeEntry(tree.fd, "gone.json"));
    EXPECT_FALSE(removeTreeEntry(tree.fd, "dir"));
    EXPECT_FALSE(removeTreeEntry(tree.fd, "../outside/secret.json"));
    EXPECT_TRUE(QFile::exists(base + "/outside/secret.json"));
    EXPECT_TRUE(QDir(base + "/tree/dir").exists());
    // QDir::System makes the listing include FIFOs and devices; without it a leftover "fifo" would
    // go unnoticed.
    EXPECT_EQ(QDir(base + "/tree").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
              QStringList({"dir", "doc-link"}));
}

} // namespace
