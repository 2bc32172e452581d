/*
 * Exercises the source record on real files in a temporary directory and on JSON text. The file
 * tests build each kind of file with POSIX calls and compare describeImage with stat() and with
 * known digests. The last test writes records, reads them back, and then feeds the parser small
 * documents that each depart from the shape in one way.
 */
#include "batch/source_record.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Each test gets a temporary directory of its own, which is removed with the fixture.
class SourceRecordFiles : public ::testing::Test
{
protected:
    QByteArray path(const QByteArray &name) const { return QFile::encodeName(dir.path()) + '/' + name; }

    // Creates or overwrites a file and returns its full path. The name goes to open() as raw
    // bytes, so that one such as caf\xe9.png, which is not valid UTF-8, reaches the file system
    // unchanged.
    QByteArray put(const QByteArray &name, const QByteArray &bytes) const
    {
        const QByteArray file = path(name);
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0) << file.constData();
        EXPECT_EQ(::write(fd, bytes.constData(), std::size_t(bytes.size())), bytes.size());
        ::close(fd);
        return file;
    }

    static void setModified(const QByteArray &file, time_t seconds, long nanoseconds)
    {
        // The first entry is the access time, the second the modification time, which is the one
        // the identity uses.
        const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.constData(), times, 0), 0);
    }

    static struct stat statOf(const QByteArray &file)
    {
        struct stat status{};
        // An EXPECT, because GoogleTest's ASSERT macros return without a value and so do not fit a
        // function that returns one.
        EXPECT_EQ(::stat(file.constData(), &status), 0);
        return status;
    }

    QTemporaryDir dir;
};

TEST_F(SourceRecordFiles, IdentityNamesSizeTimeAndInode)
{
    const QByteArray file = put("a.png", "abc");
    setModified(file, 1734370000, 123456789);
    struct stat status = statOf(file);
    // The inode is the file system's choice, so it is taken from stat(); size and time are known
    // from what the test wrote.
    EXPECT_EQ(currentIdentity(file),
              QStringLiteral("size=3;modified=1734370000.123456789;inode=%1").arg(quint64(status.st_ino)));
    // Five nanoseconds must come out with eight leading zeros.
    setModified(file, 1734370000, 5);
    EXPECT_TRUE(currentIdentity(file).contains(";modified=1734370000.000000005;")) << currentIdentity(file).toStdString();
    EXPECT_EQ(describeImage(file, false).identity, currentIdentity(file));
    EXPECT_EQ(currentIdentity(path("gone.png")), "");
}

TEST_F(SourceRecordFiles, TypeAndContentOfEachKindOfFile)
{
    // The SHA-256 of no bytes at all and of the three bytes abc, written out so that the
    // expectation does not come from the code under test.
    const QByteArray emptySha = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    const QByteArray abcSha = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    // 100 bytes more than 1 MiB follow the signature, so the file does not fit in a single block
    // of hashRest.
    const QByteArray png = put("caf\xe9.png", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray((1 << 20) + 100, '\x7f'));
    // The extension says JPEG and the content is text: the type has to come from the content.
    const QByteArray text = put("notes.jpg", "abc");
    const QByteArray empty = put("empty.png", "");
    ASSERT_EQ(::mkdir(path("folder.png").constData(), 0755), 0);
    // Nothing ever writes to this FIFO, so a describeImage that waited on it would hang the test.
    ASSERT_EQ(::mkfifo(path("pipe.png").constData(), 0644), 0);

    // An empty sha256 means that the loop does not compare the digest. The one for the large PNG
    // is checked after the loop, as is the folder's empty one.
    const struct
    {
        QByteArray file;
        const char *type;
        QByteArray sha256;
        // Whether stat() finds the file, and so whether an identity is expected.
        bool identity;
    } cases[] = {
        {png, "png", {}, true},
        {text, "text", abcSha, true},
        {empty, "empty", emptySha, true},
        {path("folder.png"), "unknown", {}, true},
        {path("pipe.png"), "unknown", {}, true},
        {path("gone.png"), "unknown", {}, false},
    };
    for (const auto &c : cases) {
        const SourceRecord withoutContent = describeImage(c.file, false);
        const SourceRecord withContent = describeImage(c.file, true);
        EXPECT_EQ(withoutContent.type, c.type) << c.file.constData();
        EXPECT_EQ(withContent.type, c.type) << c.file.constData();
        // Without the content flag no digest is taken, whatever the kind of file.
        EXPECT_EQ(withoutContent.sha256, "") << c.file.constData();
        if (!c.sha256.isEmpty()) {
            EXPECT_EQ(withContent.sha256, c.sha256) << c.file.constData();
        }
        EXPECT_EQ(withContent.identity, currentIdentity(c.file)) << c.file.constData();
        EXPECT_EQ(withContent.identity.isEmpty(), !c.identity) << c.file.constData();
    }
    // Read to its end: a file of several blocks hashes as a whole.
    const SourceRecord big = describeImage(png, true);
    EXPECT_EQ(big.sha256.size(), 64);
    // The second file differs only by one byte at its very end, so a hash that stopped early would
    // give both the same digest.
    EXPECT_NE(big.sha256, describeImage(put("other.png", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray((1 << 20) + 100, '\x7f') + 'x'), true).sha256);
    EXPECT_EQ(contentHash(text), abcSha);
    EXPECT_EQ(contentHash(path("folder.png")), "");
}

TEST_F(SourceRecordFiles, AFileThatCannotBeOpenedKeepsItsIdentity)
{
    // A socket is there for stat() but cannot be opened, even by root.
    const QByteArray file = path("socket.png");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    struct sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a short fixed array. The path must leave room for at least one of its zero
    // bytes, which ends the name.
    ASSERT_LT(std::size_t(file.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, file.constData(), std::size_t(file.size()));
    // bind() creates the socket's file, which stays in the directory after the descriptor is
    // closed.
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
    ::close(sock);
    // Makes sure of the premise: if this open succeeded, the checks below would not reach the
    // fallback to stat() by path.
    ASSERT_LT(::open(file.constData(), O_RDONLY), 0);
    const SourceRecord record = describeImage(file, true);
    EXPECT_EQ(record.type, "unknown");
    EXPECT_EQ(record.identity, currentIdentity(file));
    EXPECT_FALSE(record.identity.isEmpty());
    EXPECT_EQ(record.sha256, "");
}

TEST(SourceRecord, DocumentsReadBackOnlyInTheirOwnShape)
{
    const SourceRecord record{"gif", "size=1;modified=2.000000003;inode=5", QString(64, QLatin1Char('a')), {}, false};
    const QJsonObject written = QJsonDocument::fromJson(sourceDocument(record)).object();
    // QJsonObject lists its keys in sorted order, not in the order they were written. The empty
    // run and the false interrupted flag leave no member behind.
    EXPECT_EQ(written.keys(), (QStringList{"identity", "sha256", "type"}));
    const std::optional<SourceRecord> read = parseSourceDocument(written);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->type, record.type);
    EXPECT_EQ(read->identity, record.identity);
    EXPECT_EQ(read->sha256, record.sha256);
    EXPECT_FALSE(QJsonDocument::fromJson(sourceDocument({"png", "", {}, {}, false})).object().contains("sha256"));
    EXPECT_EQ(QJsonDocument::fromJson(sourceDocument({"png", "", {}, {}, false})).object().keys(), (QStringList{"identity", "type"}));

    // The run that started the job, and its word that it ended the job.
    const SourceRecord cut{"png", "size=1;modified=2.000000003;inode=5", {}, QString(32, QLatin1Char('0')), true};
    const QJsonObject cutWritten = QJsonDocument::fromJson(sourceDocument(cut)).object();
    EXPECT_EQ(cutWritten.keys(), (QStringList{"identity", "interrupted", "run", "type"}));
    const std::optional<SourceRecord> cutRead = parseSourceDocument(cutWritten);
    ASSERT_TRUE(cutRead);
    EXPECT_EQ(cutRead->run, cut.run);
    EXPECT_TRUE(cutRead->interrupted);
    // The first record was written without the member, and its absence reads as false.
    EXPECT_FALSE(parseSourceDocument(QJsonDocument::fromJson(sourceDocument(record)).object())->interrupted);

    // A member the parser does not know is ignored, while a known one with a wrong type or form
    // refuses the whole document. The run of 32 digits without quotes fails because it is a JSON
    // number, and the array because object() makes an empty object of it, which has no type.
    const struct
    {
        const char *json;
        bool good;
    } cases[] = {
        {R"({"type": "png", "identity": ""})", true},
        {R"({"type": "png", "identity": "x", "extra": 1})", true},
        {R"({"type": "png"})", false},
        {R"({"identity": "x"})", false},
        {R"({"type": "PNG", "identity": "x"})", false},
        {R"({"type": "exe", "identity": "x"})", false},
        {R"({"type": 1, "identity": "x"})", false},
        {R"({"type": "png", "identity": 5})", false},
        {R"({"type": "png", "identity": null})", false},
        {R"({"type": "png", "identity": "x", "sha256": 5})", false},
        {R"({"type": "png", "identity": "x", "sha256": "abc"})", false},
        {R"({"type": "png", "identity": "x", "sha256": "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789"})", false},
        {R"({"type": "png", "identity": "x", "sha256": "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789"})", true},
        {R"([])", false},
        {R"({"type": "png", "identity": "x", "run": "0123456789abcdef0123456789abcdef"})", true},
        {R"({"type": "png", "identity": "x", "run": "0123456789ABCDEF0123456789ABCDEF"})", false},
        {R"({"type": "png", "identity": "x", "run": "0123456789abcdef"})", false},
        {R"({"type": "png", "identity": "x", "run": 12345678901234567890123456789012})", false},
        {R"({"type": "png", "identity": "x", "interrupted": true})", true},
        {R"({"type": "png", "identity": "x", "interrupted": false})", false},
        {R"({"type": "png", "identity": "x", "interrupted": "true"})", false},
        {R"({"type": "png", "identity": "x", "interrupted": 1})", false},
        {R"({"type": "png", "identity": "x", "interrupted": null})", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(bool(parseSourceDocument(QJsonDocument::fromJson(c.json).object())), c.good) << c.json;
}
} // namespace
