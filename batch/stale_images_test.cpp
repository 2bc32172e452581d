/*
 * Builds an input tree of small images and the output tree a batch would leave, changes one thing
 * for each image, and checks which then count as stale. Every image carries two expectations, one
 * for the check by identity and one for the check by content. They are compared with
 * needsMeasuring image by image and then with the positions staleImages returns for the whole
 * list. The order matters: images are written and dated first, then measured, then changed.
 */
#include "batch/stale_images.h"
#include "batch/source_record.h"

#include "common/directory_handle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Three rows and no Status, which reads as a measured document.
const QByteArray measured = R"({"data": {"Vantrel": {"value": [{"Width": 1}, {"Height": 1}, {"Pixels": 1}]}}})";
// The Status row makes this a problem report.
const QByteArray problemReport = R"({"data": {"Vantrel": {"value": [{"Status": "UnsupportedOrMalformed"},
    {"Reason": "the file cannot be decoded as an image"}]}}})";

// Holds the two trees and the helpers that fill them. Both trees are temporary and start empty for
// each test.
class StaleImages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One image lies in a subfolder, which has to exist before the image can be written.
        ASSERT_TRUE(QDir(input.path()).mkpath("sub"));
    }

    QByteArray image(const QByteArray &name) const { return QFile::encodeName(input.path()) + '/' + name; }

    static void write(const QByteArray &file, const QByteArray &bytes)
    {
        // O_TRUNC rewrites an existing file in place, so it keeps its inode. The rewritten.png
        // case depends on this.
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << file.constData();
        ASSERT_EQ(::write(fd, bytes.constData(), std::size_t(bytes.size())), bytes.size());
        ::close(fd);
    }

    static void setModified(const QByteArray &file, time_t seconds)
    {
        const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.constData(), times, 0), 0);
    }

    void putOutput(const QString &name, const QString &file, const QByteArray &bytes)
    {
        // Makes the missing folders on the way as well, as sub/same.png needs.
        ASSERT_TRUE(QDir(output.path()).mkpath(name));
        write(QFile::encodeName(output.filePath(name + "/" + file)), bytes);
    }

    // An image measured as a batch job measures it: source.json first, then
    // the result document and, for a measured image, qc.json.
    void measure(const QByteArray &name, const QString &outputName, const QByteArray &document = measured)
    {
        // Describes the image as it is at this moment, so its bytes and time must be set before.
        // The digest is taken too, so that the same output serves the checks by identity and by
        // content.
        putOutput(outputName, kSourceFile, sourceDocument(describeImage(image(name), true)));
        putOutput(outputName, "result.json", document);
        if (document == measured)
            putOutput(outputName, "qc.json", R"({"pixels": 1})");
    }

    // Goes through the version for plain lists, which passes its work on to the packed one, so
    // both are covered.
    QList<qsizetype> stale(const QList<QByteArray> &images, const QStringList &names, bool content) const
    {
        return staleImages(output.path(), QFile::encodeName(input.path()), images, names, content);
    }

    QTemporaryDir input, output;
};

TEST_F(StaleImages, EachChangeSinceTheJobMarksTheImage)
{
    // Whether the image is stale by its identity, and by its content.
    std::map<QByteArray, std::pair<bool, bool>> expected;
    // Records the two expectations for an image, first by identity, then by content.
    const auto add = [&](const QByteArray &image, bool stale, bool staleByContent) {
        expected[image] = {stale, staleByContent};
    };
    // Each image starts with the same 8 bytes and a time of its own, and is
    // measured; then some change.
    const QList<QByteArray> images = {"same.png", "sub/same.png", "caf\xe9.png", "problem.png", "new.png",
                                      "grown.png", "touched.png", "replaced.png", "rewritten.png", "no-qc.png",
                                      "no-result.png", "no-source.png", "bad-source.png", "bad-result.png",
                                      "no-hash.png", "gone.png", "problem-no-source.png", "linked.png",
                                      "fifo-result.png", "linked-qc.png"};
    // Matches the list above position by position; the names differ only where a byte is escaped,
    // as caf\xe9.png becomes caf%E9.png.
    const QStringList names = {"same.png", "sub/same.png", "caf%E9.png", "problem.png", "new.png",
                               "grown.png", "touched.png", "replaced.png", "rewritten.png", "no-qc.png",
                               "no-result.png", "no-source.png", "bad-source.png", "bad-result.png",
                               "no-hash.png", "gone.png", "problem-no-source.png", "linked.png",
                               "fifo-result.png", "linked-qc.png"};
    for (qsizetype i = 0; i < images.size(); ++i) {
        write(image(images[i]), "12345678");
        // The time follows from the position: grown.png at index 5 gets 1700000005, replaced.png
        // 1700000007 and rewritten.png 1700000008. The changes below use these numbers to put a
        // time back.
        setModified(image(images[i]), 1700000000 + i);
        // new.png gets no output directory at all, like an image added since the last run.
        if (names[i] != "new.png")
            measure(images[i], names[i], names[i].startsWith("problem") ? problemReport : measured);
    }

    add("same.png", false, false);
    add("sub/same.png", false, false);
    add("caf\xe9.png", false, false);
    add("problem.png", false, false); // a problem report has no qc.json
    add("new.png", true, true);

    // Nine bytes instead of eight, with the old time put back, so that the size gives the change
    // away.
    write(image("grown.png"), "123456789");
    setModified(image("grown.png"), 1700000005);
    add("grown.png", true, true);

    // Only the time moves. The identity differs, the digest does not.
    setModified(image("touched.png"), 1800000000);
    add("touched.png", true, false);

    // Same bytes and time, another file: the inode differs, the content not.
    write(image("replaced.tmp"), "12345678");
    // The old and the new file exist side by side until the rename, so they cannot have the same
    // inode.
    setModified(image("replaced.tmp"), 1700000007);
    ASSERT_EQ(::rename(image("replaced.tmp").constData(), image("replaced.png").constData()), 0);
    add("replaced.png", true, false);

    // Other bytes of the same size, the time put back: only the content tells.
    write(image("rewritten.png"), "87654321");
    setModified(image("rewritten.png"), 1700000008);
    add("rewritten.png", false, true);

    ASSERT_TRUE(QFile::remove(output.filePath("no-qc.png/qc.json")));
    add("no-qc.png", true, true);
    ASSERT_TRUE(QFile::remove(output.filePath("no-result.png/result.json")));
    add("no-result.png", true, true);
    ASSERT_TRUE(QFile::remove(output.filePath("no-source.png/source.json")));
    add("no-source.png", true, true);
    // Valid JSON, but the identity is a number, which parseSourceDocument refuses.
    putOutput("bad-source.png", kSourceFile, R"({"type": "png", "identity": 12})");
    add("bad-source.png", true, true);
    // Cut off in the middle, so it does not parse and the state is Broken.
    putOutput("bad-result.png", "result.json", R"({"data": )");
    add("bad-result.png", true, true);
    // Written again without a digest: the identity still matches, but the check by content has
    // nothing to compare and must measure.
    putOutput("no-hash.png", kSourceFile, sourceDocument(describeImage(image("no-hash.png"), false)));
    add("no-hash.png", false, true);
    // A missing image has neither identity nor digest now, so both checks find a difference.
    ASSERT_EQ(::unlink(image("gone.png").constData()), 0);
    add("gone.png", true, true);
    // A problem report can do without qc.json, but not without the record of its source.
    ASSERT_TRUE(QFile::remove(output.filePath("problem-no-source.png/source.json")));
    add("problem-no-source.png", true, true);

    // What stands in the tree in place of a file or folder of the job's is
    // never followed or read: a complete measurement elsewhere does not count.
    const QString elsewhere = output.filePath("../" + QFileInfo(output.path()).fileName() + "-elsewhere");
    // The directory moves out of the output tree and a link takes its place, so everything needed
    // could be found by following the link.
    ASSERT_TRUE(QDir().rename(output.filePath("linked.png"), elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, output.filePath("linked.png")));
    add("linked.png", true, true);
    ASSERT_TRUE(QFile::remove(output.filePath("fifo-result.png/result.json")));
    // Nothing writes to this FIFO either, so reading it as a file could wait without end.
    ASSERT_EQ(::mkfifo(QFile::encodeName(output.filePath("fifo-result.png/result.json")).constData(), 0600), 0);
    add("fifo-result.png", true, true);
    ASSERT_TRUE(QFile::rename(output.filePath("linked-qc.png/qc.json"), output.filePath("linked-qc.png/qc.real")));
    // The link's target is relative and lies in the same directory. The content behind it is
    // complete, so the image is stale only because qc.json is no regular file.
    ASSERT_TRUE(QFile::link("qc.real", output.filePath("linked-qc.png/qc.json")));
    add("linked-qc.png", true, true);

    // Catches an image added to the list without an expectation.
    ASSERT_EQ(expected.size(), std::size_t(images.size()));
    QList<qsizetype> byIdentity, byContent;
    for (qsizetype i = 0; i < images.size(); ++i) {
        const auto [stale, staleByContent] = expected.at(images[i]);
        const DirectoryHandle tree = openDirectory(output.path());
        EXPECT_EQ(needsMeasuring(tree.fd, names[i], image(images[i]), false), stale) << images[i].constData();
        EXPECT_EQ(needsMeasuring(tree.fd, names[i], image(images[i]), true), staleByContent) << images[i].constData();
        // Positions count from 1: rewritten.png at index 8 adds 9 to byContent and nothing to
        // byIdentity.
        if (stale)
            byIdentity.append(i + 1);
        if (staleByContent)
            byContent.append(i + 1);
    }
    EXPECT_EQ(stale(images, names, false), byIdentity);
    EXPECT_EQ(stale(images, names, true), byContent);
    // This directory lies beside the temporary one, so it is not removed along with it.
    QDir(elsewhere).removeRecursively();
}
} // namespace
