#include "batch/interrupted_jobs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "batch/source_record.h"
#include "common/directory_handle.h"

namespace {

const QString kRun = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kEarlierRun = QStringLiteral("fedcba9876543210fedcba9876543210");

QByteArray sourceOf(const QString &run)
{
    return sourceDocument({"png", "size=1;modified=2.000000003;inode=5", {}, run, false});
}

// base/tree      the output tree, opened as a batch opens it
// base/outside   a folder outside it that a link in the tree leads to
class InterruptedJobs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        ASSERT_TRUE(QDir(temp.path()).mkpath("tree"));
        tree = openDirectory(temp.filePath("tree"));
        ASSERT_TRUE(tree.isOpen());
    }

    void put(const QString &name, const QByteArray &bytes)
    {
        ASSERT_TRUE(QDir(temp.path()).mkpath(QFileInfo(temp.filePath(name)).path()));
        QFile file(temp.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QByteArray bytesOf(const QString &name) const
    {
        QFile file(temp.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir temp;
    DirectoryHandle tree;
};

// Only a job this run started, and that left no document, is told as
// interrupted: a job of an earlier run that failed, one that never started,
// one whose document was written, and whatever the tree holds that the
// batch does not write stay as they are.
TEST_F(InterruptedJobs, OnlyTheRunsOwnJobsWithoutADocumentAreTold)
{
    const struct
    {
        const char *name;
        QByteArray source; // empty: no source.json
        const char *document; // "": none; "file" or "folder" at result.json
        bool told;
    } cases[] = {
        {"cut.png", sourceOf(kRun), "", true},
        {"reel/cut deeper.png", sourceOf(kRun), "", true},
        {"finished.png", sourceOf(kRun), "file", false},
        {"earlier failure.png", sourceOf(kEarlierRun), "", false},
        {"no run named.png", sourceOf(QString()), "", false},
        {"document in the way.png", sourceOf(kRun), "folder", false},
        {"shape of another.png", R"({"type": "png", "identity": "x", "run": ")" + kRun.toUtf8() + R"(", "interrupted": 1})",
         "", false},
        {"run as a number.png", R"({"type": "png", "identity": "x", "run": 12})", "", false},
        {"not json.png", "{", "", false},
    };
    NulList names;
    for (const auto &c : cases) {
        const QString folder = QStringLiteral("tree/") + c.name;
        ASSERT_TRUE(QDir(temp.path()).mkpath(folder));
        if (!c.source.isEmpty())
            put(folder + "/source.json", c.source);
        if (QByteArray(c.document) == "file") {
            put(folder + "/result.json", "{}");
        } else if (QByteArray(c.document) == "folder") {
            ASSERT_TRUE(QDir(temp.path()).mkpath(folder + "/result.json"));
        }
        names.append(c.name);
    }
    // Names of no directory, of a link and of a path out of the tree.
    ASSERT_TRUE(QDir(temp.path()).mkpath("outside"));
    put("outside/source.json", sourceOf(kRun));
    ASSERT_TRUE(QFile::link(temp.filePath("outside"), temp.filePath("tree/link.png")));
    for (const char *name : {"never started.png", "link.png", "../outside", "/abs.png"})
        names.append(name);

    const CutJobs cut = markInterruptedJobs(tree.fd, temp.filePath("tree"), names, kRun);
    EXPECT_EQ(cut.interrupted, 2);
    EXPECT_EQ(cut.finished, 1);
    EXPECT_EQ(cut.failures, QStringList());
    for (const auto &c : cases) {
        const QByteArray now = bytesOf(QStringLiteral("tree/") + c.name + "/source.json");
        if (!c.told) {
            EXPECT_EQ(now, c.source) << c.name;
            continue;
        }
        const std::optional<SourceRecord> read = parseSourceDocument(QJsonDocument::fromJson(now).object());
        ASSERT_TRUE(read) << c.name;
        EXPECT_TRUE(read->interrupted) << c.name;
        EXPECT_EQ(read->run, kRun) << c.name;
        EXPECT_EQ(sourceDocument({read->type, read->identity, read->sha256, read->run, false}), c.source)
            << c.name << ": all else as it was";
    }
    EXPECT_EQ(bytesOf("outside/source.json"), sourceOf(kRun));
    EXPECT_FALSE(QFileInfo::exists(temp.filePath("tree/never started.png")));

    // Told once: a second look finds nothing more to tell.
    EXPECT_EQ(markInterruptedJobs(tree.fd, temp.filePath("tree"), names, kRun).interrupted, 0);
}

// A run is named by its token alone: no other text matches a source.json,
// not even an empty one against a source.json that names no run.
TEST_F(InterruptedJobs, NoTokenButARunsOwnMatches)
{
    ASSERT_TRUE(QDir(temp.path()).mkpath("tree/a.png"));
    put("tree/a.png/source.json", sourceOf(QString()));
    for (const QString &run : {QString(), QStringLiteral("0123"), kRun.toUpper()}) {
        const CutJobs cut = markInterruptedJobs(tree.fd, temp.filePath("tree"), nulList(QStringList{"a.png"}), run);
        EXPECT_EQ(cut.interrupted + cut.finished, 0) << run.toStdString();
    }
    EXPECT_EQ(bytesOf("tree/a.png/source.json"), sourceOf(QString()));
}

} // namespace
