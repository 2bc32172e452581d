/*
 * Runs the preparing and removing of an image's directory on a real temporary tree, beside a
 * folder that must stay as it was. That folder holds a file under each job file name, all with the
 * same known bytes, so a write led there by a link shows up as a changed file. The tests cover
 * leftovers of an earlier run, links and other obstacles on the way, and the climb that removes
 * empty folders.
 */
#include "batch/image_directory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/directory_handle.h"

namespace {

// base/tree      the output tree, opened as a batch opens it
// base/outside   a folder outside it, with victim.json
class ImageDirectory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        ASSERT_TRUE(QDir(temp.path()).mkpath("tree"));
        ASSERT_TRUE(QDir(temp.path()).mkpath("outside"));
        put("outside/victim.json", "victim");
        for (const QByteArray &file : jobFileNames())
            put("outside/" + QString::fromUtf8(file), "victim");
        tree = openDirectory(path("tree"));
        ASSERT_TRUE(tree.isOpen());
    }

    QString path(const QString &name) const { return temp.filePath(name); }

    // Makes missing parent folders first. A failed ASSERT here returns from put only; the calling
    // test runs on, marked as failed.
    void put(const QString &name, const QByteArray &bytes)
    {
        ASSERT_TRUE(QDir(temp.path()).mkpath(QFileInfo(path(name)).path()));
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // System and Hidden make QDir list broken links, FIFOs and dot files too, so a leftover of
    // such a kind shows. The names come sorted.
    QStringList entries(const QString &name) const
    {
        return QDir(path(name)).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Returns the names whose bytes differ from the known ones or cannot be read, so an empty list
    // is the good answer. A removed file is not among them; only a count of the entries shows
    // that.
    QStringList outsideUntouched() const
    {
        QStringList changed;
        for (const QString &name : entries("outside")) {
            QFile file(path("outside/" + name));
            if (!file.open(QIODevice::ReadOnly) || file.readAll() != "victim")
                changed.append(name);
        }
        return changed;
    }

    // Declared before tree and so destroyed after it: the folder is deleted once the handle on it
    // is gone.
    QTemporaryDir temp;
    DirectoryHandle tree;
};

TEST_F(ImageDirectory, PreparingWritesTheRecordAndClearsAnEarlierRun)
{
    for (const QByteArray &file : jobFileNames())
        put("tree/sub/a.png/" + QString::fromUtf8(file), "old");
    put("tree/sub/a.png/notes.txt", "mine");
    // A link at a name of the job's own is replaced, never written through.
    ASSERT_TRUE(QFile::remove(path("tree/sub/a.png/source.json")));
    ASSERT_TRUE(QFile::link(path("outside/source.json"), path("tree/sub/a.png/source.json")));
    ASSERT_TRUE(QFile::remove(path("tree/sub/a.png/qc.json")));
    ASSERT_TRUE(QFile::link(path("outside/qc.json"), path("tree/sub/a.png/qc.json")));

    EXPECT_EQ(prepareImageDirectory(tree.fd, path("tree"), "sub/a.png", "{\"type\": \"png\"}\n"), "");
    EXPECT_EQ(entries("tree/sub/a.png"), QStringList({"notes.txt", "source.json"}));
    QFile source(path("tree/sub/a.png/source.json"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    EXPECT_EQ(source.readAll(), "{\"type\": \"png\"}\n");
    EXPECT_EQ(outsideUntouched(), QStringList());

    EXPECT_EQ(prepareImageDirectory(tree.fd, path("tree"), "new/deep/b.png", "{}\n"), "");
    EXPECT_EQ(entries("tree/new/deep/b.png"), QStringList({"source.json"}));
}

TEST_F(ImageDirectory, ALinkOnTheWayFailsTheJobAndTouchesNothingBeyondIt)
{
    // One link stands at the last component, the other in the middle of up/b.png, so both
    // positions are tried.
    ASSERT_TRUE(QFile::link(path("outside"), path("tree/a.png")));
    ASSERT_TRUE(QFile::link(path("outside"), path("tree/up")));
    put("tree/file", "a file where a folder should be");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("tree/fifo.png")).constData(), 0600), 0);
    const struct
    {
        QByteArray name;
        QString why;
    } cases[] = {
        {"a.png", "a symbolic link is in its way"},
        {"up/b.png", "a symbolic link is in its way"},
        {"file/c.png", "something other than a directory is in its way"},
        {"fifo.png", "something other than a directory is in its way"},
    };
    for (const auto &c : cases) {
        const QString why = prepareImageDirectory(tree.fd, path("tree"), c.name, "{}\n");
        EXPECT_EQ(why, "cannot make " + path("tree/") + QString::fromUtf8(c.name) + ": " + c.why);
        removeImageOutputs(tree.fd, c.name);
    }
    // One more than the job's names, for victim.json; a smaller count would mean a removal through
    // a link.
    EXPECT_EQ(entries("outside").size(), jobFileNames().size() + 1);
    EXPECT_EQ(outsideUntouched(), QStringList());
}

TEST_F(ImageDirectory, RemovingTakesTheJobsFilesThenEmptyFoldersUpToTheTree)
{
    for (const QByteArray &file : jobFileNames()) {
        put("tree/x/y/gone.png/" + QString::fromUtf8(file), "old");
        put("tree/kept/mine.png/" + QString::fromUtf8(file), "old");
    }
    put("tree/kept/mine.png/notes.txt", "mine");
    put("tree/x/other.txt", "mine");
    // gone.png and y end up empty and go, while other.txt keeps x and ends the climb.
    removeImageOutputs(tree.fd, "x/y/gone.png");
    removeImageOutputs(tree.fd, "kept/mine.png");
    // Neither this name nor the next may change anything: one leads out of the tree, the other was
    // never made.
    removeImageOutputs(tree.fd, "../outside");
    removeImageOutputs(tree.fd, "never/made.png");
    EXPECT_EQ(entries("tree"), QStringList({"kept", "x"}));
    EXPECT_EQ(entries("tree/x"), QStringList({"other.txt"}));
    EXPECT_EQ(entries("tree/kept/mine.png"), QStringList({"notes.txt"}));
    EXPECT_EQ(outsideUntouched(), QStringList());
    EXPECT_TRUE(QDir(path("tree")).exists());
}

} // namespace
