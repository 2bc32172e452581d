// Links, special files and unusual names, end to end through the built tool:
// nothing is ever written outside the output directory or through a link,
// no input makes the tool wait, and any name that reaches it is handled.

#include "reliability_support.h"
#include "test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Every entry below root, links described by their target, files by their
// content hash, found without following any link.
QMap<QString, QString> treeOf(const QString &root)
{
    QMap<QString, QString> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString key = QDir(root).relativeFilePath(path);
        if (info.isSymLink())
            tree[key] = "link to " + info.symLinkTarget();
        else if (info.isDir())
            tree[key] = "directory";
        else
            tree[key] = QCryptographicHash::hash(readFileBytes(path), QCryptographicHash::Sha256).toHex();
    }
    return tree;
}

QString input(const QTemporaryDir &temp)
{
    const QString path = temp.filePath("input.png");
    if (!QFile::exists(path))
        randomImage(23, 11, QImage::Format_RGB32, 4).save(path);
    return path;
}

// base/out             the output directory
// base/out/sub         an ordinary subdirectory
// base/out/inner       a link to out/sub
// base/out/away        a link to base/elsewhere
// base/out/linked.json a link to base/elsewhere/victim.json
// base/out/dangling.json a link to base/elsewhere/new.json, which does not exist
// base/out2            a sibling whose name starts like the output directory
// base/outlink         a link to base/out
// base/baselink        a link to base itself
// base/out/a/b         ordinary subdirectories
// base/out/lnk         a relative link to a/b, so out/lnk/.. is out/a, not out
// base/out/a/r.json    a link to base/elsewhere/victim.json
class Confinement : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        base = temp.path();
        QDir dir(base);
        ASSERT_TRUE(dir.mkpath("out/sub"));
        ASSERT_TRUE(dir.mkpath("out2"));
        ASSERT_TRUE(dir.mkpath("elsewhere"));
        ASSERT_TRUE(writeFileBytes(base + "/elsewhere/victim.json", "precious"));
        ASSERT_TRUE(QFile::link(base + "/out/sub", base + "/out/inner"));
        ASSERT_TRUE(QFile::link(base + "/elsewhere", base + "/out/away"));
        ASSERT_TRUE(QFile::link(base + "/elsewhere/victim.json", base + "/out/linked.json"));
        ASSERT_TRUE(QFile::link(base + "/elsewhere/new.json", base + "/out/dangling.json"));
        ASSERT_TRUE(QFile::link(base + "/out", base + "/outlink"));
        ASSERT_TRUE(QFile::link(base, base + "/baselink"));
        ASSERT_TRUE(dir.mkpath("out/a/b"));
        ASSERT_TRUE(QFile::link("a/b", base + "/out/lnk"));
        ASSERT_TRUE(QFile::link(base + "/elsewhere/victim.json", base + "/out/a/r.json"));
        input(temp);
    }

    QTemporaryDir temp;
    QString base;
};

TEST_F(Confinement, ResultPathsThroughTheTool)
{
    struct Case
    {
        const char *output;
        const char *outputDir;
        const char *written; // where the document lands, relative to base; null: refused
    };
    const Case cases[] = {
        {"out/r", "out", "out/r.json"},
        {"out/sub/r", "out", "out/sub/r.json"},
        {"out/./sub/../r", "out", "out/r.json"},
        {"out/../r", "out", nullptr},
        {"out/../out2/r", "out", nullptr},
        {"out2/r", "out", nullptr},
        {"out/missing/r", "out", nullptr},
        {"out/inner/r", "out", nullptr},
        {"out/away/r", "out", nullptr},
        {"out/away/victim.json", "out", nullptr},
        {"out/linked.json", "out", nullptr},
        {"out/dangling.json", "out", nullptr},
        {"out/..r", "out", nullptr},
        {"out/...json", "out", nullptr},
        {"out/..", "out", nullptr},
        {"outlink/r", "outlink", nullptr},
        {"out/r", "outlink", "out/r.json"},
        {"outlink/r", "out", nullptr},
        {"baselink/out/r", "baselink/out", nullptr},
        {"out/sub/r", "out/sub", "out/sub/r.json"},
        {"out/r", "out/sub", nullptr},
        {"out", "out", nullptr},
        // A lexical clean-up turns "lnk/.." into nothing; the kernel follows
        // the link first and lands in out/a, where r.json leads elsewhere.
        {"out/lnk/../r", "out", nullptr},
        {"out/lnk/../b/r", "out", nullptr},
        {"out/lnk/../../r", "out", nullptr},
        {"out/inner/../r", "out", nullptr},
        {"out/a/b/../../r", "out", "out/r.json"},
        {"out/a/./b/../s", "out", "out/a/s.json"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.output) + " in " + c.outputDir);
        const QMap<QString, QString> before = treeOf(base);
        const ChildRun run = runChild(VANTREL_BINARY, {"--input", input(temp), "--output", base + "/" + c.output,
                                                       "--output-dir", base + "/" + c.outputDir});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.output, QByteArray());
        QMap<QString, QString> after = treeOf(base);
        if (!c.written) {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(after, before) << "a refused run changed the tree";
            continue;
        }
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(isMeasurement(readFileBytes(base + "/" + c.written)));
        // Only the document and the scope images, all in the real output directory.
        QStringList added;
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            if (!before.contains(it.key()))
                added << it.key();
        const QString realOut = QFileInfo(base + "/" + c.outputDir).canonicalFilePath();
        QStringList expected = {c.written};
        for (const ScopeImage &image : kScopeImages)
            expected << QDir(base).relativeFilePath(realOut + "/" + image.name);
        expected.sort();
        added.sort();
        EXPECT_EQ(added, expected);
        EXPECT_EQ(readFileBytes(base + "/elsewhere/victim.json"), QByteArray("precious"));
        for (const QString &path : added)
            QFile::remove(base + "/" + path);
    }
}

// Images are written under fixed names: a link there is never followed, a
// hard link is replaced and its other name keeps the old bytes.
TEST_F(Confinement, LinksAtScopeImageNamesThroughTheTool)
{
    enum class Kind { ToFileOutside, Dangling, ToFileInside, ToDirectoryOutside, HardLink, Fifo };
    struct Case
    {
        const char *what;
        Kind kind;
    };
    const Case cases[] = {
        {"a link to a file elsewhere", Kind::ToFileOutside},
        {"a link to a file that does not exist yet", Kind::Dangling},
        {"a link to a file inside the output directory", Kind::ToFileInside},
        {"a link to a directory elsewhere", Kind::ToDirectoryOutside},
        {"a hard link to a file elsewhere", Kind::HardLink},
        {"a FIFO", Kind::Fifo},
    };
    const QString out = base + "/out";
    for (const Case &c : cases) {
        for (const ScopeImage &image : kScopeImages) {
            SCOPED_TRACE(std::string(c.what) + " at " + image.name);
            const QString name = out + "/" + image.name;
            const QString victim = c.kind == Kind::ToFileInside ? out + "/sub/victim" : base + "/elsewhere/victim";
            ASSERT_TRUE(writeFileBytes(victim, "precious"));
            QString target = victim;
            if (c.kind == Kind::Dangling)
                target = base + "/elsewhere/created-through-link";
            else if (c.kind == Kind::ToDirectoryOutside)
                target = base + "/elsewhere";
            if (c.kind == Kind::HardLink)
                ASSERT_EQ(::link(QFile::encodeName(victim).constData(), QFile::encodeName(name).constData()), 0);
            else if (c.kind == Kind::Fifo)
                ASSERT_EQ(::mkfifo(QFile::encodeName(name).constData(), 0644), 0);
            else
                ASSERT_TRUE(QFile::link(target, name));
            const QMap<QString, QString> elsewhereBefore = treeOf(base + "/elsewhere");

            const ChildRun run = runChild(VANTREL_BINARY, {"--input", input(temp), "--output", out + "/r",
                                                           "--output-dir", out});
            ASSERT_TRUE(run.finished);
            EXPECT_EQ(readFileBytes(victim), QByteArray("precious"));
            EXPECT_EQ(treeOf(base + "/elsewhere"), elsewhereBefore);
            if (c.kind == Kind::HardLink) {
                EXPECT_EQ(run.exitCode, 0);
                EXPECT_TRUE(isCompletePng(readFileBytes(name), image.size));
            } else if (c.kind == Kind::Fifo) {
                struct stat entry;
                EXPECT_EQ(run.exitCode, 1);
                ASSERT_EQ(::lstat(QFile::encodeName(name).constData(), &entry), 0);
                EXPECT_TRUE(S_ISFIFO(entry.st_mode)) << "the FIFO was replaced";
                EXPECT_FALSE(QFile::exists(out + "/r.json")) << "a failed run wrote its document";
            } else {
                EXPECT_EQ(run.exitCode, 1);
                EXPECT_EQ(QFileInfo(name).symLinkTarget(), target) << "the link was replaced or moved";
                EXPECT_FALSE(QFile::exists(out + "/r.json")) << "a failed run wrote its document";
            }
            const QStringList fixture = {"sub", "inner", "away", "linked.json", "dangling.json", "a", "lnk"};
            for (const QString &entry : entriesOf(out)) {
                if (!fixture.contains(entry)) {
                    EXPECT_TRUE(QFile::remove(out + "/" + entry)) << entry.toStdString();
                }
            }
            QFile::remove(victim);
        }
    }
}

class SpecialInputs : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        out = temp.filePath("out");
        ASSERT_TRUE(QDir().mkpath(out));
    }
    QTemporaryDir temp;
    QString out;
};

// None of these may be read: a FIFO blocks its reader until a writer comes,
// a device never ends, /proc/kmsg is a "regular" file of size 0 whose reads
// wait for the next kernel message. Each is reported at once, and the run
// never waits.
TEST_F(SpecialInputs, OnlyRegularFilesAreRead)
{
    const QString dir = temp.path();
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + "/fifo.png").constData(), 0644), 0);
    ASSERT_TRUE(QDir(dir).mkdir("folder.tif"));
    ASSERT_TRUE(writeFileBytes(dir + "/real.png", readFileBytes(VANTREL_SAMPLE)));
    const QList<QPair<QString, QString>> links = {
        {"zero.png", "/dev/zero"},         {"urandom.jpg", "/dev/urandom"}, {"null.bmp", "/dev/null"},
        {"fifo-link.bmp", dir + "/fifo.png"}, {"folder-link.webp", dir + "/folder.tif"},
        {"loop-a.png", dir + "/loop-b.png"}, {"loop-b.png", dir + "/loop-a.png"},
        {"dangling.jpg", dir + "/nothing.jpg"}, {"real-link.png", dir + "/real.png"},
        {"kmsg.png", "/proc/kmsg"},
    };
    for (const auto &link : links)
        ASSERT_TRUE(QFile::link(link.second, dir + "/" + link.first)) << link.first.toStdString();

    // A listening socket named like an image.
    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socketFd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(dir + "/socket.webp");
    ASSERT_LT(size_t(socketPath.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.constData(), socketPath.size());
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(socketFd, 1), 0);

    struct Case
    {
        QString path;
        const char *status; // null: a measurement
    };
    const Case cases[] = {
        {dir + "/zero.png", "ReadError"},       {dir + "/urandom.jpg", "ReadError"},
        {dir + "/null.bmp", "ReadError"},       {"/dev/zero", "ReadError"},
        {dir + "/fifo.png", "ReadError"},       {dir + "/fifo-link.bmp", "ReadError"},
        {dir + "/folder.tif", "ReadError"},     {dir + "/folder-link.webp", "ReadError"},
        {dir + "/loop-a.png", "ReadError"},     {dir + "/dangling.jpg", "ReadError"},
        {dir + "/socket.webp", "ReadError"},    {dir + "/real-link.png", nullptr},
        {dir + "/kmsg.png", "UnsupportedOrMalformed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QFile::remove(out + "/r.json");
        // Far above a run's normal length, far below a hang that only a
        // time-out would end.
        const ChildRun run = runChild(VANTREL_BINARY, {"--input", c.path, "--output", out + "/r", "--output-dir", out},
                                      30000);
        ASSERT_TRUE(run.finished) << "the run was still waiting after 30 s";
        EXPECT_EQ(run.exitCode, 0);
        const QByteArray document = readFileBytes(out + "/r.json");
        if (c.status) {
            EXPECT_EQ(statusOf(document).toStdString(), c.status);
        } else {
            EXPECT_TRUE(isMeasurement(document));
        }
    }
    ::close(socketFd);
}

// Names reach the tool as the shell hands them over; nothing in them is
// special to it.
TEST_F(SpecialInputs, UnusualCharactersInEveryPath)
{
    const QStringList names = {
        "with space",   "new\nline",       "tab\tand\rreturn", "accent é ü ß", "日本語のファイル",
        "emoji 🎨",     "-reverse",        "--input",          "quote ' \" `",  "percent %1 %2 %n",
        "back\\slash",  "glob * ? [a]",    "semicolon; $(x)",  " leading and trailing ", "dot.",
    };
    const QByteArray image = readFileBytes(input(temp));
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString dir = temp.filePath("dir " + name);
        ASSERT_TRUE(QDir().mkpath(dir));
        ASSERT_TRUE(writeFileBytes(dir + "/" + name + ".png", image));
        const ChildRun run = runChild(VANTREL_BINARY, {"--input", dir + "/" + name + ".png", "--output",
                                                       dir + "/" + name, "--output-dir", dir});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, QByteArray());
        EXPECT_TRUE(isMeasurement(readFileBytes(dir + "/" + name + ".json")));
        QStringList expected = {name + ".json", name + ".png", "rgb-histogram.png", "vectorscope.png", "waveform.png"};
        expected.sort();
        EXPECT_EQ(entriesOf(dir), expected);
    }
}

QByteArray readRawFile(const std::string &path)
{
    QByteArray bytes;
    FILE *raw = std::fopen(path.c_str(), "rb");
    if (!raw)
        return bytes;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, raw)) > 0)
        bytes.append(chunk, qsizetype(n));
    std::fclose(raw);
    return bytes;
}

// File names are byte strings: a name that is not valid UTF-8 (Latin-1 from
// an old archive, a stray byte) names its file exactly, for the input, the
// result and the output directory alike, and nothing lands outside.
TEST_F(SpecialInputs, NamesThatAreNotUtf8)
{
    const std::string dir = QFile::encodeName(out).toStdString();
    const std::string latin1Input = dir + "/caf\xe9.png";
    {
        // Written through the raw name: Qt would turn the byte into U+FFFD.
        FILE *raw = std::fopen(latin1Input.c_str(), "wb");
        ASSERT_NE(raw, nullptr);
        const QByteArray bytes = readFileBytes(input(temp));
        ASSERT_EQ(std::fwrite(bytes.constData(), 1, size_t(bytes.size()), raw), size_t(bytes.size()));
        std::fclose(raw);
    }
    ASSERT_EQ(::mkdir((dir + "\xfe").c_str(), 0755), 0);
    const std::string chart = QFile::encodeName(input(temp)).toStdString();
    struct Case
    {
        const char *what;
        std::string input;
        std::string output;
        std::string outputDir;
        std::string document; // where the measurement lands; empty when the run is refused
    };
    const Case cases[] = {
        {"input name in Latin-1", latin1Input, dir + "/r1", dir, dir + "/r1.json"},
        {"result name with a stray byte", chart, dir + "/r\xff", dir, dir + "/r\xff.json"},
        {"result name with a stray byte and a parent step", chart, dir + "/\xff/../../escaped", dir, ""},
        {"output directory with a stray byte", chart, dir + "\xfe/r", dir + "\xfe", dir + "\xfe/r.json"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QMap<QString, QString> before = treeOf(temp.path());
        const ChildRun run = runToolRaw({"--input", c.input, "--output", c.output, "--output-dir", c.outputDir});
        ASSERT_TRUE(run.finished);
        EXPECT_FALSE(run.crashed);
        EXPECT_EQ(run.exitCode, c.document.empty() ? 1 : 0);
        EXPECT_EQ(run.output, QByteArray());
        if (!c.document.empty()) {
            EXPECT_TRUE(isMeasurement(readRawFile(c.document)));
            EXPECT_TRUE(isCompletePng(readRawFile(c.outputDir + "/waveform.png"), kScopeImages[1].size));
        }
        // Whatever was written is a whole document or image inside out/.
        const QMap<QString, QString> tree = treeOf(temp.path());
        for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
            if (before.contains(it.key()))
                continue;
            EXPECT_TRUE(it.key().startsWith("out/")) << "written outside: " << it.key().toStdString();
            if (it.key().endsWith(".json")) {
                EXPECT_TRUE(resultProblem(readFileBytes(temp.filePath(it.key()))).isEmpty()) << it.key().toStdString();
            }
        }
    }
}

} // namespace

namespace {

// The entries of a directory reached through an open descriptor, whatever
// its name is at the moment.
QStringList entriesThrough(int dirFd)
{
    return entriesOf(QStringLiteral("/proc/self/fd/%1").arg(dirFd));
}

void emptyThrough(int dirFd, const QStringList &keep = {})
{
    for (const QString &name : entriesThrough(dirFd))
        if (!keep.contains(name))
            ::unlinkat(dirFd, QFile::encodeName(name).constData(), 0);
}

// The output directory changes places with a link to another directory,
// over and over, while runs go. A run writes every file into the one
// directory it opened and checked, through its descriptor, or writes
// nothing: never some files in one and some in the other, never anything
// anywhere else.
TEST(SwappedOutputDirectory, ARunWritesIntoOneDirectoryOrNowhere)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString base = temp.path();
    ASSERT_TRUE(QDir(base).mkpath("out") && QDir(base).mkpath("elsewhere"));
    ASSERT_TRUE(writeFileBytes(base + "/elsewhere/precious", "precious"));
    ASSERT_TRUE(QFile::link(base + "/elsewhere", base + "/swap"));
    const QString image = input(temp);
    const int checked = ::open(QFile::encodeName(base + "/out").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int away = ::open(QFile::encodeName(base + "/elsewhere").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(checked, 0);
    ASSERT_GE(away, 0);
    const QStringList runFiles = {"r.json", "rgb-histogram.png", "vectorscope.png", "waveform.png"};

    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    const QByteArray outName = QFile::encodeName(base + "/out");
    const QByteArray swapName = QFile::encodeName(base + "/swap");
    std::thread swapper([&] {
        while (!stop) {
            if (::renameat2(AT_FDCWD, outName.constData(), AT_FDCWD, swapName.constData(), RENAME_EXCHANGE) == 0)
                ++swaps;
            ::usleep(20);
        }
    });

    int intoOut = 0;
    int intoElsewhere = 0;
    constexpr int kRounds = 30;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        emptyThrough(checked);
        emptyThrough(away, {"precious"});
        const ChildRun run =
            runChild(VANTREL_BINARY, {"--input", image, "--output", base + "/out/r", "--output-dir", base + "/out"});
        ASSERT_TRUE(run.finished);
        EXPECT_FALSE(run.crashed);
        const QStringList inChecked = entriesThrough(checked);
        QStringList inAway = entriesThrough(away);
        inAway.removeOne("precious");
        EXPECT_TRUE(inChecked.isEmpty() || inAway.isEmpty()) << "files in both directories";
        const QStringList written = inChecked.isEmpty() ? inAway : inChecked;
        if (run.exitCode == 0) {
            EXPECT_EQ(written, runFiles);
            ++(inChecked.isEmpty() ? intoElsewhere : intoOut);
        } else {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_FALSE(written.contains("r.json"));
        }
        EXPECT_EQ(entriesOf(base), QStringList({"elsewhere", "input.png", "out", "swap"}));
        EXPECT_EQ(readFileBytes(base + "/elsewhere/precious"), QByteArray("precious"));
    }
    stop = true;
    swapper.join();
    ::close(checked);
    ::close(away);
    EXPECT_GT(swaps.load(), kRounds) << "the directory hardly moved";
    RecordProperty("runsIntoOut", intoOut);
    RecordProperty("runsIntoElsewhere", intoElsewhere);
}

} // namespace
