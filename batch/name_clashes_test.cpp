/*
 * Sends raw image paths through the same naming as a batch and compares every clash found, as
 * text, with the expected ones. Whole vectors are compared, so an extra clash, a missing one or a
 * wrong order fails too. The last test builds clashes by hand and looks only at their description.
 */
#include "batch/name_clashes.h"

#include "batch/batch_files.h"
#include "batch/lists.h"
#include "tests/support/batch_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using Kind = NameClash::Kind;

// The clashes as (kind, name, other) text, for readable failures.
std::string clashText(Kind kind, const QString &name, const QString &other)
{
    // The kind prints as its number: Nested is 1, so "a/b" inside "a" reads "1 a/b | a".
    return QStringLiteral("%1 %2 | %3").arg(int(kind)).arg(name, other).toStdString();
}

std::vector<std::string> clashesOf(const QList<QByteArray> &images)
{
    std::vector<std::string> found;
    for (const NameClash &clash : nameClashes(outputNames(images)))
        found.push_back(clashText(clash.kind, clash.name, clash.other));
    return found;
}

std::string clash(Kind kind, const char *name, const char *other)
{
    return clashText(kind, QString::fromUtf8(name), QString::fromUtf8(other));
}

TEST(NameClashes, AnEscapedNameThatHoldsAnotherImagesDirectoryIsFound)
{
    // The clashes appear only after escaping: "a\xff.png" becomes "a%FF.png", the very folder that
    // the other image lies in. With two images inside one, the expected order is by name, not the
    // order of the images. The rows without clashes would fail if names were matched by prefix and
    // not by whole components.
    const struct
    {
        const char *label;
        QList<QByteArray> images;
        std::vector<std::string> clashes;
    } cases[] = {
        {"escaped byte, image below its name", {"a\xff.png", "a%FF.png/waveform.png"},
         {clash(Kind::Nested, "a%FF.png/waveform.png", "a%FF.png")}},
        {"Latin-1 byte, nested two folders deep", {"x/caf\xe9.jpg", "x/caf%E9.jpg/y/z.png"},
         {clash(Kind::Nested, "x/caf%E9.jpg/y/z.png", "x/caf%E9.jpg")}},
        {"escaped percent holds the image", {"100%\xff.png", "100%25%FF.png/a.png"},
         {clash(Kind::Nested, "100%25%FF.png/a.png", "100%25%FF.png")}},
        {"the escaped name is the inner one", {"d%C0.png", "d\xc0.png/i.png"},
         {clash(Kind::Nested, "d%C0.png/i.png", "d%C0.png")}},
        {"two images inside one", {"a\xff.png", "a%FF.png/c/d.png", "a%FF.png/b.png"},
         {clash(Kind::Nested, "a%FF.png/b.png", "a%FF.png"), clash(Kind::Nested, "a%FF.png/c/d.png", "a%FF.png")}},
        {"same name twice", {"caf\xe9.jpg", "caf%E9.jpg"}, {clash(Kind::Shared, "caf%E9.jpg", "caf%E9.jpg")}},
        {"a longer name is no enclosing directory", {"a\xff.png", "a%FF.pngx/b.png", "a%FF/b.png"}, {}},
        {"a shared prefix that ends inside a name", {"ab/c.png", "a/b.png", "abc.png"}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(clashesOf(c.images), c.clashes) << c.label;
}

TEST(NameClashes, EveryFileOfTheBatchIsKeptFromTheImages)
{
    for (const QString &file : batchFileNames()) {
        for (const QString &below : {QStringLiteral("/a.png"), QStringLiteral("/deeper/b.png")}) {
            const QByteArray image = (file + below).toUtf8();
            // Exactly one clash is expected at either depth, as a lone image can neither share a
            // directory nor lie in another's.
            EXPECT_EQ(clashesOf({image}), std::vector{clash(Kind::Reserved, image.constData(), file.toUtf8().constData())})
                << image.constData();
        }
    }
    // Only at the top of the output tree, and only the name itself.
    EXPECT_EQ(clashesOf({"reel/summary.csv/a.png", "summary.csv2/a.png", "Report.html/a.png", ".images.list.Ab12Cd/a.png",
                         "joblog.tsv.old/a.png", "reel/batch.json/a.png", "batch.json.old/a.png"}),
              std::vector<std::string>());
}

TEST(NameClashes, DescriptionsNameBothDirectories)
{
    // The name with "%1" guards the way the text is filled in: with one arg call after another,
    // the second would put "summary.csv" inside the name, giving "summary.csv/summary.csv.png",
    // and the text would no longer start with the name.
    for (const NameClash &clash : {NameClash{Kind::Nested, "a%FF.png/b.png", "a%FF.png"},
                                   NameClash{Kind::Reserved, "summary.csv/%1.png", "summary.csv"}}) {
        const QString text = describeClash(clash);
        EXPECT_TRUE(text.startsWith(clash.name)) << text.toStdString();
        // The search starts behind the name, because the other side is also the beginning of the
        // name and would be found there.
        EXPECT_TRUE(text.indexOf(clash.other, clash.name.size()) > 0) << text.toStdString();
    }
}
} // namespace
