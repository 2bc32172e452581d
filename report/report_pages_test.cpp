/*
 * Checks how a batch's summary is split up, from the ranking and folder counts to the files left
 * on disk. The ranking and folder tests feed literal values straight into the classes and touch no
 * files. The page tests go through summarise(), which adds generated records in list order, calls
 * finish() and reads back what is there. The last test summarises into one tree twice, so its
 * closing check depends on the files its first run left.
 */
#include "report/report_pages.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

#include "report/html_report.h"
#include "report/summary_columns.h"

namespace {
FlagFigures figures(double mean, double all255, double all0, double below16, double above235, double alpha)
{
    FlagFigures f;
    f.lumaMean = mean;
    f.all255Pct = all255;
    f.all0Pct = all0;
    f.below16Pct = below16;
    f.above235Pct = above235;
    f.alphaPct = alpha;
    return f;
}

TEST(ReportPages, BadnessOfEachFlag)
{
    // The six figures differ, so a flag that reads the wrong one fails. Out-of-range adds two of
    // them, 5 + 6 = 11; underexposed negates the mean, so that a darker image ranks as worse.
    const FlagFigures f = figures(40, 3, 4, 5, 6, 7);
    const struct
    {
        Flag flag;
        double badness;
    } cases[] = {{Flag::Underexposed, -40}, {Flag::Overexposed, 40}, {Flag::HighlightsClipped, 3},
                 {Flag::ShadowsCrushed, 4}, {Flag::OutOfRange, 11},  {Flag::Transparent, 7}};
    for (const auto &c : cases)
        EXPECT_EQ(badness(c.flag, f), c.badness) << flagName(c.flag).toStdString();
    EXPECT_TRUE(std::isnan(badness(Flag::Problem, f)));
    EXPECT_TRUE(std::isnan(badness(Flag::OutOfRange, FlagFigures())));
}

TEST(ReportPages, WorstImagesKeepTheWorstAndTheEarliestOfEquals)
{
    WorstImages worst(3);
    // With room for three, 5, 1 and 7 go in first. The 5 at position 3 pushes out the 1, and the 9
    // pushes out that later 5, not the one at position 0. The last 7 displaces the remaining 5.
    // The NaN must not get in.
    const double keys[] = {5, 1, 7, 5, 9, 5, std::nan(""), 2, 7};
    for (qsizetype position = 0; position < qsizetype(std::size(keys)); ++position) {
        if (worst.wants(keys[position]))
            worst.add(keys[position], position, QJsonObject{{"n", position}});
    }
    std::vector<std::pair<double, qsizetype>> kept;
    for (const RankedImage &image : worst.worstFirst()) {
        kept.emplace_back(image.key, image.position);
        EXPECT_EQ(image.image["n"].toInteger(), image.position);
    }
    EXPECT_EQ(kept, (std::vector<std::pair<double, qsizetype>>{{9, 4}, {7, 2}, {7, 8}}));
    // A tie with the least bad image kept is refused, since an image offered now comes later in
    // the list.
    EXPECT_FALSE(worst.wants(7));
    EXPECT_TRUE(worst.wants(7.5));
}

struct FolderCase
{
    const char *name;
    qsizetype maxRows;
    QStringList paths;
    QStringList rows; // "path images first-last"
    qsizetype folders;
    int levelsKept;
    qsizetype omitted;
};

TEST(ReportPages, FoldersCountTheirSubtreesWithinTheCap)
{
    // A path's last part is the image, so top.png makes no row. In the second case five folders
    // exceed three rows: dropping a/b/c leaves four, dropping a/b and d/e leaves a and d, hence
    // one level kept. With only top-level folders over the cap no level can go, so levelsKept
    // stays 0 and the surplus is counted as omitted.
    const FolderCase cases[] = {
        {"nested", 10, {"a/x.png", "a/b/y.png", "a/b/z.png", "c/w.png", "top.png"},
         {"a 3 0-2", "a/b 2 1-2", "c 1 3-3"}, 3, 0, 0},
        {"deepest levels dropped first", 3, {"a/b/c/1.png", "d/e/2.png", "d/3.png"}, {"a 1 0-0", "d 2 1-2"}, 5, 1, 0},
        {"one level dropped", 4, {"a/b/c/1.png", "d/e/2.png"}, {"a 1 0-0", "a/b 1 0-0", "d 1 1-1", "d/e 1 1-1"}, 5, 2, 0},
        {"top level cut", 2, {"a/1.png", "b/1.png", "c/1.png"}, {"a 1 0-0", "b 1 1-1"}, 3, 0, 1},
        {"a folder that comes back", 10, {"a/1.png", "b/1.png", "a/2.png"}, {"a 1 0-0", "b 1 1-1", "a 1 2-2"}, 3, 0, 0},
        {"same names at other places", 10, {"a/x/1.png", "b/x/1.png"}, {"a 1 0-0", "a/x 1 0-0", "b 1 1-1", "b/x 1 1-1"}, 4, 0, 0},
    };
    for (const FolderCase &c : cases) {
        FolderCounts folders(c.maxRows);
        for (qsizetype i = 0; i < c.paths.size(); ++i)
            folders.add(i, c.paths[i], {});
        folders.finish();
        QStringList rows;
        for (const FolderRow &row : folders.rows())
            rows << QStringLiteral("%1 %2 %3-%4").arg(row.path).arg(row.images).arg(row.first).arg(row.last);
        EXPECT_EQ(rows, c.rows) << c.name;
        EXPECT_EQ(folders.folders(), c.folders) << c.name;
        EXPECT_EQ(folders.levelsKept(), c.levelsKept) << c.name;
        EXPECT_EQ(folders.omitted(), c.omitted) << c.name;
    }
}

TEST(ReportPages, FoldersCountFlagsProblemsAndImagesNotRun)
{
    FolderCounts folders(10);
    // Two flags on one image raise two flagCounts but add one to flagged.
    folders.add(0, "a/b/1.png", {Flag::Underexposed, Flag::OutOfRange});
    folders.add(1, "a/b/2.png", {Flag::Problem});
    // Lies in a but outside a/b, so notRun differs between the two rows.
    folders.add(2, "a/3.png", {Flag::NotRun});
    folders.add(3, "a/4.png", {});
    folders.finish();
    const std::vector<FolderRow> rows = folders.rows();
    ASSERT_EQ(rows.size(), 2u);
    const FolderRow &a = rows[0], &b = rows[1];
    EXPECT_EQ(a.path, "a");
    EXPECT_EQ(b.path, "a/b");
    EXPECT_EQ(std::make_tuple(a.images, a.flagged, a.problems, a.notRun), std::make_tuple(4, 1, 1, 1));
    EXPECT_EQ(std::make_tuple(b.images, b.flagged, b.problems, b.notRun), std::make_tuple(2, 1, 1, 0));
    EXPECT_EQ(a.flagCounts[std::size_t(Flag::Underexposed)], 1);
    EXPECT_EQ(a.flagCounts[std::size_t(Flag::OutOfRange)], 1);
    EXPECT_EQ(b.flagCounts[std::size_t(Flag::NotRun)], 0);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The images of a page's data.
QJsonArray pageImages(const QByteArray &html)
{
    const QByteArray start = "id=\"vantrel-data\">";
    const qsizetype at = html.indexOf(start) + start.size();
    return QJsonDocument::fromJson(html.mid(at, html.indexOf("</script>", at) - at)).object()["images"].toArray();
}

QString firstPath(const QJsonArray &images) { return images.first().toObject()["v"].toArray().first().toString(); }

QList<ImageRecord> records(qsizetype count)
{
    QList<ImageRecord> list;
    for (qsizetype i = 0; i < count; ++i) {
        // The folder changes every 700 images and the index is padded to five digits, which keeps
        // the paths sorted at the sizes used here; image 2000 is f2/i02000.png.
        ImageRecord record = notRunRecord(QStringLiteral("f%1/i%2.png").arg(i / 700).arg(i, 5, 10, QLatin1Char('0')));
        raiseFlags(&record, defaultThresholds());
        list << record;
    }
    return list;
}

// What a summary of the records leaves in report-pages/ (the names there),
// and report.html.
QStringList summarise(const QString &tree, const QList<ImageRecord> &list, QByteArray *report)
{
    ReportPages pages(tree, BatchSettings());
    for (const ImageRecord &record : list)
        pages.add(record);
    EXPECT_EQ(pages.finish(tallyRecords(list)), QString());
    *report = readAll(QDir(tree).filePath("report.html"));
    // A directory that does not exist lists as empty, which is what a one-page summary gives.
    return QDir(QDir(tree).filePath("report-pages")).entryList(QDir::Files, QDir::Name);
}

TEST(ReportPages, AtMostAPageOfImagesIsTheOnePage)
{
    QTemporaryDir tree;
    const QList<ImageRecord> list = records(kPageCards);
    QByteArray report;
    EXPECT_EQ(summarise(tree.path(), list, &report), QStringList());
    EXPECT_FALSE(QDir(tree.filePath("report-pages")).exists());
    EXPECT_EQ(report, htmlReport(list, BatchSettings()));
    EXPECT_FALSE(report.contains("{{"));
}

TEST(ReportPages, OneImageMoreMakesTwoPagesAndATopPage)
{
    QTemporaryDir tree;
    QDir().mkpath(tree.filePath("report-pages"));
    // Left by an earlier summary of more images, or by someone else.
    for (const char *name : {"0003.html", "00012.html", "12.html", "notes.txt"})
        QFile(tree.filePath(QStringLiteral("report-pages/") + name)).open(QIODevice::WriteOnly);
    const QList<ImageRecord> list = records(kPageCards + 1);
    QByteArray report;
    // With two pages written, 0003.html and 00012.html go: both have at least four digits and a
    // number past 2. 12.html has too few digits for a page name and stays.
    EXPECT_EQ(summarise(tree.path(), list, &report), (QStringList{"0001.html", "0002.html", "12.html", "notes.txt"}));
    const QByteArray first = readAll(tree.filePath("report-pages/0001.html"));
    const QByteArray second = readAll(tree.filePath("report-pages/0002.html"));
    EXPECT_EQ(pageImages(first).size(), kPageCards);
    EXPECT_EQ(firstPath(pageImages(first)), list.first().path);
    EXPECT_EQ(pageImages(second).size(), 1);
    EXPECT_EQ(firstPath(pageImages(second)), list.last().path);
    // The literal is split after the dash because a hex escape takes in every hex digit that
    // follows and would swallow the 2000.
    EXPECT_TRUE(first.contains("page 1 of 2, images 1\xe2\x80\x93" "2000"));
    EXPECT_TRUE(first.contains("href=\"0002.html\""));
    EXPECT_TRUE(second.contains("page 2 of 2, images 2001\xe2\x80\x93" "2001"));
    EXPECT_TRUE(second.contains("href=\"0001.html\""));
    EXPECT_FALSE(second.contains("rel=\"next\""));
    // Pages lie one directory below report.html, so their script must step up before a path.
    EXPECT_TRUE(first.contains("return \"../\" + String(path)"));
    EXPECT_TRUE(report.contains("report-pages/0002.html"));
    EXPECT_FALSE(report.contains("vantrel-data\">{\"columns\""));

    // A later summary of a page of images leaves no pages.
    EXPECT_EQ(summarise(tree.path(), records(kPageCards), &report), (QStringList{"12.html", "notes.txt"}));
}
} // namespace
