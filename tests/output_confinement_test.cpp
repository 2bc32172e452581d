/*
 * Builds a small directory tree with real links in a temporary directory and checks which result
 * paths the confinement check accepts for a given output directory. The fixture makes a fresh tree
 * for each of its tests, and a table of path pairs covers the accepted and refused shapes. Further
 * tests cover relative paths and the link test by itself. The last one passes literal paths to
 * pathCrossesLink and needs no tree.
 */
#include "app/output_confinement.h"
#include "app/symbolic_link.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// base/out          the output directory
// base/out/sub      an ordinary subdirectory
// base/out/inner    a link to out/sub
// base/out/away     a link to base/elsewhere
// base/out/linked.json  a link to out/target.json
// base/out2         a sibling whose name starts like the output directory
// base/outlink      a link to base/out
class Confinement : public testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion here is fatal, so the test body does not run on a half-built tree.
        // QFile::link takes the target first and the link's name second. Nothing creates
        // out/target.json, which leaves linked.json dangling.
        ASSERT_TRUE(temp.isValid());
        base = temp.path();
        QDir dir(base);
        ASSERT_TRUE(dir.mkpath("out/sub"));
        ASSERT_TRUE(dir.mkpath("out2"));
        ASSERT_TRUE(dir.mkpath("elsewhere"));
        ASSERT_TRUE(QFile::link(base + "/out/sub", base + "/out/inner"));
        ASSERT_TRUE(QFile::link(base + "/elsewhere", base + "/out/away"));
        ASSERT_TRUE(QFile::link(base + "/out/target.json", base + "/out/linked.json"));
        ASSERT_TRUE(QFile::link(base + "/out", base + "/outlink"));
    }

    QTemporaryDir temp;
    QString base;
};

TEST_F(Confinement, AcceptsOnlyPlainPathsBelowTheOutputDirectory)
{
    struct Case
    {
        const char *result;
        const char *outputDir;
        bool accepted;
    };
    // Dot segments alone do not refuse a path: out/./sub/../r.json comes down to out/r.json and
    // passes. A name that merely starts with two dots, such as ..r.json, is refused although it
    // lies inside. With outlink as the output directory, out/r.json passes but outlink/r.json does
    // not.
    const Case cases[] = {
        {"out/r.json", "out", true},
        {"out/sub/r.json", "out", true},
        {"out/./sub/../r.json", "out", true},
        {"out/missing/r.json", "out", false},
        {"out/../r.json", "out", false},
        {"out/../out2/r.json", "out", false},
        {"out2/r.json", "out", false},
        {"out/linked.json", "out", false},
        {"out/inner/r.json", "out", false},
        {"out/away/r.json", "out", false},
        {"out/..r.json", "out", false},
        {"out/...json", "out", false},
        {"outlink/r.json", "outlink", false},
        {"out/r.json", "outlink", true},
        {"out/r.json", "missing", false},
        {"out/sub", "out", true},
    };
    for (const Case &c : cases) {
        const QString result = base + "/" + c.result;
        const QString outputDir = base + "/" + c.outputDir;
        EXPECT_EQ(isOutputPathConfined(result, outputDir), c.accepted) << c.result << " in " << c.outputDir;
    }
    // QDir leaves broken links out of a listing unless QDir::System is given, so linked.json does
    // not count here.
    EXPECT_TRUE(QDir(base + "/out").entryList(QDir::Files).isEmpty()) << "the check creates nothing";
}

TEST_F(Confinement, RelativePathsCountFromTheCurrentDirectory)
{
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(base));
    const bool plain = isOutputPathConfined("out/r.json", "out");
    const bool escaping = isOutputPathConfined("r.json", "out");
    const bool insideRelative = isOutputPathConfined("r.json", ".");
    // The current directory belongs to the whole process, so it is put back before any result is
    // judged, and before the fixture removes the directory it points to.
    QDir::setCurrent(previous);
    EXPECT_TRUE(plain);
    EXPECT_FALSE(escaping);
    EXPECT_TRUE(insideRelative);
}

TEST_F(Confinement, SymbolicLinkCheckSeesLinksWithoutFollowingThem)
{
    EXPECT_TRUE(isSymbolicLink(base + "/out/inner"));
    EXPECT_TRUE(isSymbolicLink(base + "/out/linked.json")) << "a dangling link is still a link";
    EXPECT_FALSE(isSymbolicLink(base + "/out/sub"));
    EXPECT_FALSE(isSymbolicLink(base + "/out/nothing-here"));
}

TEST(PathCrossesLink, RefusesTheRootItselfAndDotDotNames)
{
    // True means refused here, even where no link is involved: the root itself, a path outside it
    // and a name with leading dots all give true.
    EXPECT_TRUE(pathCrossesLink("/tmp", "/tmp"));
    EXPECT_TRUE(pathCrossesLink("/tmp/a", "/tmp/b/r.json"));
    EXPECT_TRUE(pathCrossesLink("/tmp/a", "/tmp/a/..hidden"));
}

} // namespace
