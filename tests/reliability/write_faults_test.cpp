// Writes that fail part way: a read-only output directory, a file system that
// fills, a file size limit, a user without write permission. Whatever fails,
// the run exits 1, every target holds its old bytes or its complete new
// content, and no temporary is left behind.

#include "common/atomic_write.h"
#include "tests/support/atomic_file.h"
#include "reliability_support.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

enum class After { Old, New, Absent };

const QByteArray kOldResult = "old result document\n";

QByteArray oldImage(const char *name)
{
    return QByteArray("old ") + name;
}

// The bytes the tool writes for the sample chart; they never change between
// runs, so the sizes of a run that fails part way are known in advance.
struct Reference
{
    QByteArray images[3];
    QByteArray document;
};

const Reference &reference()
{
    static const Reference made = [] {
        Reference r;
        QTemporaryDir dir;
        const ToolRun run = runTool({"--input", VANTREL_SAMPLE, "--output", dir.filePath("r"), "--output-dir", dir.path()});
        if (run.exitCode != 0)
            return r;
        for (int i = 0; i < 3; ++i)
            r.images[i] = readFileBytes(dir.filePath(kScopeImages[i].name));
        r.document = readFileBytes(dir.filePath("r.json"));
        return r;
    }();
    return made;
}

class WriteFaults : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        ASSERT_FALSE(reference().document.isEmpty()) << "the sample chart could not be analysed at all";
    }

    // A fresh output directory (and result directory, which may be the
    // same) holding an old result and old scope images.
    void plantOldFiles(const QString &outDir, const QString &resultDir, bool images = true)
    {
        ASSERT_TRUE(QDir().mkpath(resultDir));
        ASSERT_TRUE(writeFileBytes(resultDir + "/r.json", kOldResult));
        for (const ScopeImage &image : kScopeImages) {
            if (images) {
                ASSERT_TRUE(writeFileBytes(outDir + "/" + image.name, oldImage(image.name)));
            }
        }
    }

    // Each target holds what the case expects, complete; nothing else is there
    // but the ballast a case may have put down and the result's subdirectory.
    void expectTargets(const QString &outDir, const QString &resultDir, const After (&images)[3], After result,
                       const QStringList &alsoThere = {})
    {
        for (int i = 0; i < 3; ++i) {
            const QByteArray bytes = readFileBytes(outDir + "/" + kScopeImages[i].name);
            if (images[i] == After::Absent) {
                EXPECT_FALSE(QFile::exists(outDir + "/" + kScopeImages[i].name)) << kScopeImages[i].name;
            } else if (images[i] == After::Old) {
                EXPECT_EQ(bytes, oldImage(kScopeImages[i].name)) << kScopeImages[i].name;
            } else {
                EXPECT_EQ(bytes, reference().images[i]) << kScopeImages[i].name;
            }
        }
        const QByteArray document = readFileBytes(resultDir + "/r.json");
        EXPECT_EQ(document, result == After::Old ? kOldResult : reference().document);

        QStringList expected = alsoThere;
        for (int i = 0; i < 3; ++i)
            if (images[i] != After::Absent)
                expected << kScopeImages[i].name;
        if (resultDir == outDir)
            expected << "r.json";
        expected.sort();
        EXPECT_EQ(entriesOf(outDir), expected) << "a temporary or stray file was left";
        if (resultDir != outDir) {
            EXPECT_EQ(entriesOf(resultDir), QStringList{"r.json"}) << "a temporary or stray file was left";
        }
    }

    ChildRun runInto(const QString &outDir, const QString &resultDir, const std::function<void()> &modifier = {})
    {
        return runChild(VANTREL_BINARY,
                        {"--input", VANTREL_SAMPLE, "--output", resultDir + "/r", "--output-dir", outDir}, 60000,
                        modifier);
    }

    QTemporaryDir temp;
};

TEST_F(WriteFaults, FullOrReadOnlyFileSystems)
{
    const QString namespaceError = enterPrivateMountNamespace();
    if (!namespaceError.isEmpty())
        GTEST_SKIP() << "needs a private mount namespace to mount a tmpfs or a read-only bind: "
                     << namespaceError.toStdString();

    const Reference &ref = reference();
    const qint64 pages[3] = {pagesFor(ref.images[0].size()), pagesFor(ref.images[1].size()),
                             pagesFor(ref.images[2].size())};
    // An image that replaces a one-page old file gives that page back only
    // once it is complete, so each stage needs its full size free.
    ASSERT_GT(pages[1], 1);
    ASSERT_GT(pages[2], 1);

    enum class Fault { None, ReadOnlyOutputDir, ReadOnlyResultDir, FreePages };
    struct Case
    {
        const char *what;
        Fault fault;
        bool oldImages;   // old scope images in the output directory beforehand
        qint64 freePages; // for Fault::FreePages and Fault::None: pages left on the tmpfs
        int exitCode;
        After images[3];
        After result;
    };
    const Case cases[] = {
        {"room for everything (the mount itself lets writes through)", Fault::None, true, 200, 0,
         {After::New, After::New, After::New}, After::New},
        {"output directory mounted read-only", Fault::ReadOnlyOutputDir, true, 0, 1,
         {After::Old, After::Old, After::Old}, After::Old},
        {"result directory mounted read-only, images writable", Fault::ReadOnlyResultDir, true, 0, 1,
         {After::New, After::New, After::New}, After::Old},
        {"disk full before the first image", Fault::FreePages, true, 0, 1, {After::Old, After::Old, After::Old},
         After::Old},
        {"disk fills while the waveform is written", Fault::FreePages, true, pages[0], 1,
         {After::New, After::Old, After::Old}, After::Old},
        // The vectorscope and the document are smaller than Qt's write
        // buffer, so their writes only fail when the file is committed.
        {"disk fills while the vectorscope is written", Fault::FreePages, true, pages[0] + pages[1] - 1, 1,
         {After::New, After::New, After::Old}, After::Old},
        {"disk fills while the result document is written", Fault::FreePages, false, pages[0] + pages[1] + pages[2],
         1, {After::New, After::New, After::New}, After::Old},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir caseDir(temp.filePath("case-XXXXXX"));
        const QString outDir = caseDir.filePath("out");
        ASSERT_TRUE(QDir().mkpath(outDir));
        const QString resultDir = c.fault == Fault::ReadOnlyResultDir ? outDir + "/sub" : outDir;
        QStringList alsoThere;
        if (resultDir != outDir)
            alsoThere << "sub";

        std::optional<TmpfsMount> tmpfs;
        if (c.fault == Fault::FreePages || c.fault == Fault::None) {
            tmpfs.emplace(outDir, qint64(1) << 20);
            ASSERT_TRUE(tmpfs->error().isEmpty()) << tmpfs->error().toStdString();
        }
        plantOldFiles(outDir, resultDir, c.oldImages);
        if (tmpfs) {
            ASSERT_TRUE(leaveFreePages(outDir, c.freePages));
            alsoThere << "ballast";
        }
        std::optional<ReadOnlyBind> readOnly;
        if (c.fault == Fault::ReadOnlyOutputDir || c.fault == Fault::ReadOnlyResultDir) {
            readOnly.emplace(resultDir);
            ASSERT_TRUE(readOnly->error().isEmpty()) << readOnly->error().toStdString();
            ASSERT_FALSE(QFile(resultDir + "/probe").open(QIODevice::WriteOnly)) << "the mount is not read-only";
        }

        const ChildRun run = runInto(outDir, resultDir);
        ASSERT_TRUE(run.finished);
        EXPECT_FALSE(run.crashed);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.output, QByteArray());
        expectTargets(outDir, resultDir, c.images, c.result, alsoThere);
    }
}

// The disk fills at each point of a run in turn: with every count of free
// pages from none to one short of what the run writes, the run exits 1, the
// earlier result document stays whole, and each image is absent or complete.
TEST_F(WriteFaults, DiskFullAtEachPointOfARun)
{
    const QString namespaceError = enterPrivateMountNamespace();
    if (!namespaceError.isEmpty())
        GTEST_SKIP() << "needs a private mount namespace to mount a tmpfs: " << namespaceError.toStdString();
    const Reference &ref = reference();
    qint64 needed = pagesFor(ref.document.size());
    for (const QByteArray &image : ref.images)
        needed += pagesFor(image.size());

    for (qint64 freePages = 0; freePages <= needed; ++freePages) {
        SCOPED_TRACE(QString("%1 of %2 pages free").arg(freePages).arg(needed).toStdString());
        QTemporaryDir caseDir(temp.filePath("case-XXXXXX"));
        const QString outDir = caseDir.filePath("out");
        ASSERT_TRUE(QDir().mkpath(outDir));
        TmpfsMount tmpfs(outDir, qint64(1) << 20);
        ASSERT_TRUE(tmpfs.error().isEmpty()) << tmpfs.error().toStdString();
        plantOldFiles(outDir, outDir, false);
        ASSERT_TRUE(leaveFreePages(outDir, freePages));

        const ChildRun run = runInto(outDir, outDir);
        ASSERT_TRUE(run.finished);
        EXPECT_FALSE(run.crashed);
        EXPECT_EQ(run.output, QByteArray());
        const bool room = freePages == needed;
        EXPECT_EQ(run.exitCode, room ? 0 : 1);
        EXPECT_EQ(readFileBytes(outDir + "/r.json"), room ? ref.document : kOldResult);
        QStringList expected = {"ballast", "r.json"};
        for (int i = 0; i < 3; ++i) {
            const QString path = outDir + "/" + kScopeImages[i].name;
            if (!QFile::exists(path))
                continue;
            EXPECT_EQ(readFileBytes(path), ref.images[i]) << kScopeImages[i].name;
            expected << kScopeImages[i].name;
        }
        expected.sort();
        EXPECT_EQ(entriesOf(outDir), expected) << "a temporary or stray file was left";
    }
}

// The write itself, on a file system with too little room: whatever the
// size of the content, the old file stays and no temporary is left.
TEST(AtomicWrite, FailsWholeOnAFullDisk)
{
    const QString namespaceError = enterPrivateMountNamespace();
    if (!namespaceError.isEmpty())
        GTEST_SKIP() << "needs a private mount namespace to mount a tmpfs: " << namespaceError.toStdString();
    struct Case
    {
        qsizetype bytes;
        qint64 freePages;
    };
    // Qt buffers writes of up to 16 KiB and sends them to the file only when
    // the file is committed; larger ones go straight through.
    const Case cases[] = {{1, 0}, {2000, 0}, {12000, 1}, {16384, 2}, {16385, 3}, {40000, 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("%1 bytes, %2 pages free").arg(c.bytes).arg(c.freePages).toStdString());
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        TmpfsMount tmpfs(dir.path(), qint64(1) << 20);
        ASSERT_TRUE(tmpfs.error().isEmpty()) << tmpfs.error().toStdString();
        const QString target = dir.filePath("target");
        ASSERT_TRUE(writeFileBytes(target, "old"));
        ASSERT_TRUE(leaveFreePages(dir.path(), c.freePages));

        EXPECT_FALSE(writeFileAtomically(target, QByteArray(c.bytes, 'n')));
        EXPECT_EQ(readFileBytes(target), QByteArray("old"));
        EXPECT_EQ(entriesOf(dir.path()), QStringList({"ballast", "target"}));

        QFile::remove(dir.filePath("ballast"));
        EXPECT_TRUE(writeFileAtomically(target, QByteArray(c.bytes, 'n'))) << "with room again";
        EXPECT_EQ(readFileBytes(target), QByteArray(c.bytes, 'n'));
    }
}

// A file size limit makes write() fail with EFBIG in the middle of a file,
// on any machine and without privileges. The signal the kernel sends with it
// (SIGXFSZ, whose default action ends the process) is the tool's to ignore:
// a failed write is exit status 1, never a death by signal.
TEST_F(WriteFaults, FileSizeLimit)
{
    const qint64 documentSize = reference().document.size();
    const qint64 smallestImage =
        std::min({reference().images[0].size(), reference().images[1].size(), reference().images[2].size()});
    ASSERT_LT(documentSize + 512, smallestImage);
    struct Case
    {
        const char *what;
        rlim_t limit;
        int exitCode;
        After images;
        After result;
    };
    const Case cases[] = {
        {"limit below every file", 512, 1, After::Old, After::Old},
        {"limit between the document and the smallest image", rlim_t(documentSize + 512), 1, After::Old,
         After::Old},
        {"limit above every file", rlim_t(1) << 24, 0, After::New, After::New},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir caseDir(temp.filePath("case-XXXXXX"));
        const QString outDir = caseDir.path();
        plantOldFiles(outDir, outDir);
        const rlim_t limit = c.limit;
        const ChildRun run = runInto(outDir, outDir, [limit] {
            ::signal(SIGXFSZ, SIG_DFL);
            const rlimit fileSize{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &fileSize);
        });
        ASSERT_TRUE(run.finished);
        EXPECT_FALSE(run.crashed);
        EXPECT_EQ(run.exitCode, c.exitCode);
        const After images[3] = {c.images, c.images, c.images};
        expectTargets(outDir, outDir, images, c.result);
    }
}

// Permission bits stop every user but root, so the run is made as "nobody".
TEST_F(WriteFaults, UserWithoutWritePermission)
{
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    if (::geteuid() != 0 || setpriv.isEmpty())
        GTEST_SKIP() << "needs root and setpriv to run the tool as another user";
    // The user must reach the tool, the input and the output directory.
    const QString unreachable = firstDirectoryOthersCannotEnter(VANTREL_BINARY);
    if (!unreachable.isEmpty())
        GTEST_SKIP() << "the tool lies in " << unreachable.toStdString() << ", which other users cannot enter";
    ASSERT_TRUE(QFile::setPermissions(temp.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                       | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                       | QFileDevice::ExeOther));
    const QString input = temp.filePath("input.png");
    ASSERT_TRUE(QFile::copy(VANTREL_SAMPLE, input));
    const QString outDir = temp.filePath("out");
    plantOldFiles(outDir, outDir);
    ASSERT_TRUE(QFile::setPermissions(outDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                  | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                  | QFileDevice::ExeOther));

    const ChildRun run = runChild(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", VANTREL_BINARY,
                                            "--input", input, "--output", outDir + "/r", "--output-dir", outDir});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, QByteArray());
    const After images[3] = {After::Old, After::Old, After::Old};
    expectTargets(outDir, outDir, images, After::Old);
}

} // namespace
