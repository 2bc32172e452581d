/*
 * Runs records through the summary and reads back what it left on disk, after trying the ranking
 * of images and the counting of folders on their own. The page tests share one path: records are
 * made with their flags raised, added in list order, and finish is called once with the tally of
 * the same list; then the JSON and text inside the written HTML are compared. Each works in a
 * temporary folder of its own. The last two put links, FIFOs and altered files where pages belong,
 * and expect an error that names the place, an untouched outside folder and the remaining pages
 * still written.
 */
#include "report/report_pages.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <future>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "common/scope_names.h"
#include "report/html_report.h"
#include "report/summary_columns.h"

namespace {
// Leaves the bit depths as FlagFigures starts them, so a case about padded depth has to set them
// itself.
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

// The figures are all different, so a flag that reads the wrong one gives a wrong number. The sums
// are of small whole numbers, which a double holds exactly, so they are compared without a
// tolerance: out-of-range is 5 + 6 = 11 and padded-depth 16 - 10 = 6. Underexposed is the negated
// mean, so that a darker image ranks higher: a mean of 10 gives -10, which is more than the -40
// here.
TEST(ReportPages, BadnessOfEachFlag)
{
    FlagFigures f = figures(40, 3, 4, 5, 6, 7);
    f.bitsPerChannel = 16;
    f.effectiveBits = 10;
    const struct
    {
        Flag flag;
        double badness;
    } cases[] = {{Flag::Underexposed, -40}, {Flag::Overexposed, 40}, {Flag::HighlightsClipped, 3},
                 {Flag::ShadowsCrushed, 4}, {Flag::OutOfRange, 11},  {Flag::Transparent, 7},
                 {Flag::NotSrgb, 0},        {Flag::PaddedDepth, 6}};
    for (const auto &c : cases)
        EXPECT_EQ(badness(c.flag, f), c.badness) << flagName(c.flag).toStdString();
    // NaN equals nothing, itself included, so it needs isnan rather than EXPECT_EQ. Problem has no
    // degree, and in the two lines after it the figures the flag needs are missing.
    EXPECT_TRUE(std::isnan(badness(Flag::Problem, f)));
    EXPECT_TRUE(std::isnan(badness(Flag::OutOfRange, FlagFigures())));
    EXPECT_TRUE(std::isnan(badness(Flag::PaddedDepth, FlagFigures())));
}

// With room for three, 5, 1 and 7 fill the list. The 5 at position 3 displaces the 1, the 9 at
// position 4 displaces that later 5, and the 5 at position 5 is refused as no worse than the one
// at 0. NaN and 2 are refused too, and the last 7 displaces the 5 at position 0, which leaves 9, 7
// and 7.
TEST(ReportPages, WorstImagesKeepTheWorstAndTheEarliestOfEquals)
{
    WorstImages worst(3);
    const double keys[] = {5, 1, 7, 5, 9, 5, std::nan(""), 2, 7};
    for (qsizetype position = 0; position < qsizetype(std::size(keys)); ++position) {
        // Asking first is part of the contract of add, and it is also what keeps the NaN out.
        if (worst.wants(keys[position]))
            worst.add(keys[position], position, QJsonObject{{"n", position}});
    }
    std::vector<std::pair<double, qsizetype>> kept;
    for (const RankedImage &image : worst.worstFirst()) {
        kept.emplace_back(image.key, image.position);
        // The image carries its own position, so data that came apart from its key during the
        // sorting or replacing would show here.
        EXPECT_EQ(image.image["n"].toInteger(), image.position);
    }
    EXPECT_EQ(kept, (std::vector<std::pair<double, qsizetype>>{{9, 4}, {7, 2}, {7, 8}}));
    // The list is full and its least bad key is 7. Another 7 would come later in the list and lose
    // the tie, so only something strictly worse gets in.
    EXPECT_FALSE(worst.wants(7));
    EXPECT_TRUE(worst.wants(7.5));
}

// One list of image paths and the folder rows it must give. The rows are written as text so that a
// failure prints them in readable form.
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
    // The last part of a path is the image itself, so top.png counts in no folder. In the second
    // case five folders exist: a, a/b, a/b/c, d and d/e. Dropping level 3 leaves four rows, still
    // over the cap of 3, so level 2 goes as well and a and d remain, with d still counting both of
    // its images. With a cap of 4 the first drop is enough. When only the top level exists there
    // is nothing deeper to drop, so the third row is omitted and levelsKept stays 0.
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
        // The folders of the last image are still open here, since no image outside them came to
        // close them; without this call they would be missing from the rows.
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

// Image 0 has two flags but counts once in flagged, while each of its flags counts in flagCounts.
// A problem and an image not run have counts of their own and do not add to flagged. Image 3 has
// no flags and adds only to images.
TEST(ReportPages, FoldersCountFlagsProblemsAndImagesNotRun)
{
    FolderCounts folders(10);
    folders.add(0, "a/b/1.png", {Flag::Underexposed, Flag::OutOfRange});
    folders.add(1, "a/b/2.png", {Flag::Problem});
    folders.add(2, "a/3.png", {Flag::NotRun});
    folders.add(3, "a/4.png", {});
    folders.finish();
    const std::vector<FolderRow> rows = folders.rows();
    // Stops the test here, because the next line indexes both rows.
    ASSERT_EQ(rows.size(), 2u);
    const FolderRow &a = rows[0], &b = rows[1];
    EXPECT_EQ(a.path, "a");
    EXPECT_EQ(b.path, "a/b");
    EXPECT_EQ(std::make_tuple(a.images, a.flagged, a.problems, a.notRun), std::make_tuple(4, 1, 1, 1));
    EXPECT_EQ(std::make_tuple(b.images, b.flagged, b.problems, b.notRun), std::make_tuple(2, 1, 1, 0));
    EXPECT_EQ(a.flagCounts[std::size_t(Flag::Underexposed)], 1);
    EXPECT_EQ(a.flagCounts[std::size_t(Flag::OutOfRange)], 1);
    // The image not run lies directly in a, so it must not be counted down into a/b.
    EXPECT_EQ(b.flagCounts[std::size_t(Flag::NotRun)], 0);
}

// A file that cannot be opened reads as empty, the same as an empty file. Links are followed, and
// a FIFO or an endless device would never finish, so callers look at the kind first where one may
// be present.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The images of a page's data.
QJsonArray pageImages(const QByteArray &html)
{
    // The data runs from this marker to the next closing script tag. Text that does not parse
    // gives an empty array, so the size checks of the callers fail instead of crashing.
    const QByteArray start = "id=\"vantrel-data\">";
    const qsizetype at = html.indexOf(start) + start.size();
    return QJsonDocument::fromJson(html.mid(at, html.indexOf("</script>", at) - at)).object()["images"].toArray();
}

// On these pages "v" is an array of column values with the path first; on the top page "v" is an
// object read by name.
QString firstPath(const QJsonArray &images) { return images.first().toObject()["v"].toArray().first().toString(); }

// Records of images that were not run, so no image files are needed. A new folder starts every 700
// images, and the number is padded to five digits so that text order is list order: image 1400 is
// f2/i01400.png. Sorted order is what the folder counts rely on, and it holds up to 7000 images,
// after which f10 would sort before f2.
QList<ImageRecord> records(qsizetype count)
{
    QList<ImageRecord> list;
    for (qsizetype i = 0; i < count; ++i) {
        ImageRecord record = notRunRecord(QStringLiteral("f%1/i%2.png").arg(i / 700).arg(i, 5, 10, QLatin1Char('0')));
        // ReportPages takes records with their flags already raised, and so does the tally made
        // from the same list.
        raiseFlags(&record, FlagSettings());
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
    // A folder that does not exist lists as empty, so an empty result alone does not tell whether
    // report-pages is there.
    return QDir(QDir(tree).filePath("report-pages")).entryList(QDir::Files, QDir::Name);
}

// The largest batch that still fits on one page, so the limit itself is tried and not just a size
// below it.
TEST(ReportPages, AtMostAPageOfImagesIsTheOnePage)
{
    QTemporaryDir tree;
    const QList<ImageRecord> list = records(kPageCards);
    QByteArray report;
    EXPECT_EQ(summarise(tree.path(), list, &report), QStringList());
    EXPECT_FALSE(QDir(tree.filePath("report-pages")).exists());
    EXPECT_EQ(report, htmlReport(list, BatchSettings()));
    // The comparison above would also pass if both pages held an unfilled placeholder.
    EXPECT_FALSE(report.contains("{{"));
}

TEST(ReportPages, OneImageMoreMakesTwoPagesAndATopPage)
{
    QTemporaryDir tree;
    // A page name has at least four digits before .html, so 0003.html and 00012.html are removed
    // as stale, while 12.html and notes.txt have to stay.
    QDir().mkpath(tree.filePath("report-pages"));
    // Left by an earlier summary of more images, or by someone else.
    for (const char *name : {"0003.html", "00012.html", "12.html", "notes.txt"})
        QFile(tree.filePath(QStringLiteral("report-pages/") + name)).open(QIODevice::WriteOnly);
    const QList<ImageRecord> list = records(kPageCards + 1);
    QByteArray report;
    EXPECT_EQ(summarise(tree.path(), list, &report), (QStringList{"0001.html", "0002.html", "12.html", "notes.txt"}));
    const QByteArray first = readAll(tree.filePath("report-pages/0001.html"));
    const QByteArray second = readAll(tree.filePath("report-pages/0002.html"));
    EXPECT_EQ(pageImages(first).size(), kPageCards);
    EXPECT_EQ(firstPath(pageImages(first)), list.first().path);
    EXPECT_EQ(pageImages(second).size(), 1);
    EXPECT_EQ(firstPath(pageImages(second)), list.last().path);
    // The literal is split after the dash because a hex escape takes in every hex digit that
    // follows it, and the 2 of 2000 would become part of it.
    EXPECT_TRUE(first.contains("page 1 of 2, images 1\xe2\x80\x93" "2000"));
    EXPECT_TRUE(first.contains("href=\"0002.html\""));
    EXPECT_TRUE(second.contains("page 2 of 2, images 2001\xe2\x80\x93" "2001"));
    EXPECT_TRUE(second.contains("href=\"0001.html\""));
    EXPECT_FALSE(second.contains("rel=\"next\""));
    // Paths are relative to the tree, and these pages lie one folder below it, so their script has
    // to go up one level.
    EXPECT_TRUE(first.contains("return \"../\" + String(path)"));
    EXPECT_TRUE(report.contains("report-pages/0002.html"));
    EXPECT_FALSE(report.contains("vantrel-data\">{\"columns\""));

    // A later summary of a page of images leaves no pages.
    EXPECT_EQ(summarise(tree.path(), records(kPageCards), &report), (QStringList{"12.html", "notes.txt"}));
}

// The scope table a page's script is given: the JSON after "var SCOPES = ",
// to the end of its line.
QJsonArray pageScopes(const QByteArray &html)
{
    const QByteArray start = "var SCOPES = ";
    const qsizetype at = html.indexOf(start);
    // Without the table the result is empty, and the size check of the caller reports it.
    if (at < 0)
        return {};
    const qsizetype from = at + start.size();
    return QJsonDocument::fromJson(html.mid(from, html.indexOf(";\n", from) - from)).array();
}

// The flags of the file on the top page: not-srgb has no degree, so its
// first images in list order; padded-depth the most padding bits first.
TEST(ReportPages, TheTopPageListsTheFilesFlags)
{
    QTemporaryDir tree;
    // A full page of records not run comes first, so the 40 files push the batch onto a second
    // page and a top page is made. Their folder, file, sorts after f0 to f2, which keeps the list
    // in order.
    QList<ImageRecord> list = records(kPageCards);
    for (int i = 0; i < 40; ++i) {
        // The profile name P0 to P39 identifies the image in the results below, and the effective
        // bits repeat every nine images.
        ImageRecord record = recordFromDocument(QStringLiteral("file/%1.png").arg(i, 2, 10, QLatin1Char('0')),
                                                R"({"data": {"Vantrel": {"value": [{"Width": 1}, {"Pixels": 1}]}}})");
        const int effective = 16 - i % 9; // 16 (none padded) down to 8
        record.quality = QJsonDocument::fromJson(QStringLiteral(R"({"source": {"bits_per_channel": 16,
            "effective_bits": %1, "icc_srgb": false, "icc_profile": "P%2"}})").arg(effective).arg(i).toUtf8()).object();
        list.append(record);
    }
    BatchSettings settings;
    // Differs from the default settings on purpose, so that the range found in the page's data
    // shows that the settings given reached it.
    settings.rules.range = LevelRange::Video;
    ReportPages pages(tree.path(), settings);
    // Raises the flags in the list itself and not in a copy, because the tally below is made from
    // the same records.
    for (ImageRecord &record : list) {
        raiseFlags(&record, settings.rules);
        pages.add(record);
    }
    ASSERT_EQ(pages.finish(tallyRecords(list)), QString());
    const QByteArray top = readAll(tree.filePath("report.html"));
    const QByteArray start = "id=\"vantrel-data\">";
    const qsizetype at = top.indexOf(start) + start.size();
    const QJsonObject data = QJsonDocument::fromJson(top.mid(at, top.indexOf("</script>", at) - at)).object();
    EXPECT_EQ(data["range"].toString(), "video");
    std::map<QString, QStringList> worst;
    std::map<QString, int> counts;
    // Each entry has the count of all images with the flag, but only the worst of them as images.
    // That is why not-srgb counts 40 and lists 24.
    for (const QJsonValue &entry : data["worst"].toArray()) {
        for (const QJsonValue &image : entry["images"].toArray())
            worst[entry["flag"].toString()].append(image["v"]["icc_profile"].toString() + "/"
                                                   + QString::number(image["v"]["effective_bits"].toInt()));
        counts[entry["flag"].toString()] = entry["count"].toInt();
    }
    EXPECT_EQ(counts["not-srgb"], 40);
    QStringList firstInList;
    for (int i = 0; i < 24; ++i)
        firstInList.append(QStringLiteral("P%1/%2").arg(i).arg(16 - i % 9));
    EXPECT_EQ(worst["not-srgb"], firstInList);
    // 5 of the 40 pad nothing; of the rest, 8 bits padded first, those as padded in list order.
    EXPECT_EQ(counts["padded-depth"], 35);
    ASSERT_EQ(worst["padded-depth"].size(), 24);
    // Images 8, 17, 26 and 35 have 8 effective bits of 16 and so pad 8; image 7 has 9 and pads 7.
    // P35 lies beyond the first 24 files, so it is listed only if the whole batch was ranked.
    EXPECT_EQ(worst["padded-depth"].mid(0, 5), (QStringList{"P8/8", "P17/8", "P26/8", "P35/8", "P7/9"}));
}

TEST(ReportPages, EveryPageTakesItsScopesFromTheScopesNames)
{
    // The three kinds of page are a single report, a numbered page and a top page. Each has to
    // carry the same scope table, as scripts that disagreed with kScopeNames would cut the scopes
    // at the wrong rows or sizes.
    QTemporaryDir small, large;
    QByteArray smallReport, topPage;
    summarise(small.path(), records(3), &smallReport);
    summarise(large.path(), records(kPageCards + 1), &topPage);
    const struct
    {
        const char *name;
        QByteArray html;
    } pages[] = {
        {"report.html of a small batch", smallReport},
        {"report-pages/0002.html", readAll(large.filePath("report-pages/0002.html"))},
        {"report.html of a large batch", topPage},
    };
    for (const auto &page : pages) {
        const QJsonArray scopes = pageScopes(page.html);
        ASSERT_EQ(scopes.size(), qsizetype(kScopeNames.size())) << page.name;
        for (std::size_t i = 0; i < kScopeNames.size(); ++i) {
            const ScopeName &scope = kScopeNames[i];
            // Whole objects are compared, so an extra or missing key fails as well as a wrong
            // value.
            EXPECT_EQ(scopes[qsizetype(i)].toObject(), (QJsonObject{{"row", scope.rowName},
                                                                    {"kind", scope.word},
                                                                    {"width", scope.width},
                                                                    {"height", scope.height}}))
                << page.name << ", scope " << i;
        }
    }
}

// What stands at path itself, a link not followed.
QString kindAt(const QString &path)
{
    struct stat st;
    // lstat looks at the link itself, so a link whose target is gone still counts as a link. Any
    // failure, not just a missing name, gives "nothing".
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("nothing");
    return S_ISLNK(st.st_mode) ? QStringLiteral("link")
           : S_ISDIR(st.st_mode) ? QStringLiteral("folder")
           : S_ISREG(st.st_mode) ? QStringLiteral("file")
                                 : QStringLiteral("other");
}

// Every name of a folder with its content, one a line, to tell that nothing
// in it changed.
std::string folderState(const QString &path)
{
    QStringList state;
    const QDir folder(path);
    // System is needed to list broken links and special files, which QDir otherwise leaves out. A
    // folder inside cannot be read as a file, so it shows by name with no content.
    for (const QString &name : folder.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                                QDir::Name))
        state << name + QLatin1Char('=') + QString::fromUtf8(readAll(folder.filePath(name)));
    return state.join(QLatin1Char('\n')).toStdString();
}

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// What stands at report-pages before a summary, and what must stand there after it. The number of
// images decides whether the folder is needed at all.
struct PagesFolderCase
{
    const char *name;
    qsizetype images;
    // Puts what the case is about at report-pages in the tree; outside is a
    // folder beside the tree.
    std::function<bool(const QString &tree, const QString &outside)> make;
    bool refused; // finish names report-pages as what is in the way
    QString kindAfter; // what stands at report-pages after the summary
    QStringList namesAfter = {}; // in report-pages, when it is a folder
};

TEST(ReportPages, ThePagesFolderIsNeverFollowedOutOfTheTree)
{
    const auto linkOutside = [](const QString &tree, const QString &outside) {
        return QFile::link(outside, tree + "/report-pages");
    };
    const auto linkToAFile = [](const QString &tree, const QString &outside) {
        return QFile::link(outside + "/keep.txt", tree + "/report-pages");
    };
    const auto plainFile = [](const QString &tree, const QString &) { return write(tree + "/report-pages", "mine"); };
    // Something in the way is an error only if pages must be written: with 10 images the same link
    // or file is left alone and finish returns nothing. In the real folder, the stale file
    // 0003.html and the link 0005.html go, but a folder named 0007.html stays. In the last case
    // removing the link empties the folder, and the folder goes too.
    const PagesFolderCase cases[] = {
        {"a link to a folder outside", kPageCards + 1, linkOutside, true, "link"},
        {"a link to a folder outside, no pages needed", 10, linkOutside, false, "link"},
        {"a link to a file outside", kPageCards + 1, linkToAFile, true, "link"},
        {"a regular file", kPageCards + 1, plainFile, true, "file"},
        {"a regular file, no pages needed", 10, plainFile, false, "file"},
        {"the real folder with stale pages, a link and a folder named as pages", kPageCards + 1,
         [](const QString &tree, const QString &outside) {
             return QDir(tree).mkpath("report-pages/0007.html") && write(tree + "/report-pages/0003.html", "stale")
                    && QFile::link(outside + "/0009.html", tree + "/report-pages/0005.html");
         },
         false, "folder", {"0001.html", "0002.html", "0007.html"}},
        {"the real folder with a stale page, no pages needed", 10,
         [](const QString &tree, const QString &outside) {
             return QDir(tree).mkpath("report-pages")
                    && QFile::link(outside + "/0001.html", tree + "/report-pages/0004.html");
         },
         false, "nothing"},
    };
    for (const PagesFolderCase &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        const QString tree = root.filePath("tree"), outside = root.filePath("outside");
        ASSERT_TRUE(QDir().mkpath(tree) && QDir().mkpath(outside));
        // The outside folder holds names that pages use, so a write or a removal that went through
        // the link would change a file here.
        ASSERT_TRUE(write(outside + "/0001.html", "outside one") && write(outside + "/0009.html", "outside nine")
                    && write(outside + "/keep.txt", "keep"));
        const std::string outsideBefore = folderState(outside);
        ASSERT_TRUE(c.make(tree, outside));

        const QList<ImageRecord> list = records(c.images);
        ReportPages pages(tree, BatchSettings());
        for (const ImageRecord &record : list)
            pages.add(record);
        const QString why = pages.finish(tallyRecords(list));

        if (c.refused) {
            EXPECT_TRUE(why.startsWith("cannot make the folder " + tree + "/report-pages: ")) << why.toStdString();
            EXPECT_TRUE(why.contains("in the way")) << why.toStdString();
        } else {
            EXPECT_EQ(why, QString());
        }
        // Holds for every case, refused or not: removing a link must leave its target as it was.
        EXPECT_EQ(folderState(outside), outsideBefore);
        EXPECT_EQ(kindAt(tree + "/report-pages"), c.kindAfter);
        if (c.kindAfter == "file") {
            EXPECT_EQ(readAll(tree + "/report-pages"), "mine");
        }
        if (c.kindAfter == "folder") {
            const QStringList names = QDir(tree + "/report-pages")
                                          .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            EXPECT_EQ(names.join(' ').toStdString(), c.namesAfter.join(' ').toStdString());
        }
        // The top page is written whatever became of the pages.
        const QByteArray report = readAll(tree + "/report.html");
        // The top page links to the numbered pages whenever the batch needs them, even when their
        // folder was refused.
        EXPECT_EQ(report.contains("report-pages/0002.html"), c.images > kPageCards);
        EXPECT_FALSE(report.isEmpty());
    }
}

// Something that is no ordinary page at the place of page 1, and the reason finish has to give for
// it.
struct PageInTheWayCase
{
    const char *name;
    bool afterItsWrite; // put there once page 1 is written, before the pages are finished
    std::function<bool(const QString &path)> make; // at report-pages/0001.html
    const char *why; // what finish says of report-pages/0001.html
    QString kindAfter;
};

TEST(ReportPages, APageThatIsNoRegularFileIsNeverRead)
{
    // Removes what is there first, since mkfifo and QFile::link do not replace an existing name.
    // Opening a FIFO that has no writer blocks, and /dev/zero never ends, so a summary that read
    // either one would hang.
    const auto fifo = [](const QString &path) {
        QFile::remove(path);
        return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
    };
    const auto zero = [](const QString &path) {
        QFile::remove(path);
        return QFile::link("/dev/zero", path);
    };
    const char *inTheWay = "a link, directory or other file that is not a regular file is in the way";
    // Page 1 is met twice. It is written when it is full, and finish has to return to it because
    // the total in "page 1 of 2" is known only at the end. The first two cases are in the way of
    // the write and the others of the return, hence the different reasons.
    const PageInTheWayCase cases[] = {
        {"a FIFO", false, fifo, inTheWay, "other"},
        {"a link to /dev/zero", false, zero, inTheWay, "link"},
        {"a FIFO once the page is written", true, fifo, "it is not a regular file", "other"},
        {"a link to /dev/zero once the page is written", true, zero, "it is not a regular file", "link"},
        {"the page grown once written", true,
         [](const QString &path) {
             // Appending leaves the page's own data intact but makes the file larger than it was
             // written, and adds a second pair of the markers.
             QFile file(path);
             return file.open(QIODevice::Append) && file.write("<!--pages-->?<!--/pages-->") > 0;
         },
         "it is larger than any file the batch writes", "file"},
    };
    for (const PageInTheWayCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Shared with the thread because that is detached and may outlive this round of the loop;
        // the folder is deleted only when the last owner lets go.
        const auto tree = std::make_shared<QTemporaryDir>();
        ASSERT_TRUE(QDir(tree->path()).mkpath("report-pages"));
        const QString first = tree->filePath("report-pages/0001.html");
        if (!c.afterItsWrite) {
            ASSERT_TRUE(c.make(first));
        }
        const QList<ImageRecord> list = records(kPageCards + 1);

        // On a thread of its own, so that a summary that blocks fails the
        // test rather than holding it; the thread keeps what it uses.
        std::promise<QString> done;
        // Has to be taken before the promise is moved into the thread.
        std::future<QString> outcome = done.get_future();
        // Captures copies of the list and the case for the same reason. It is mutable because
        // setting the value changes the promise it holds.
        std::thread([tree, list, first, c, done = std::move(done)]() mutable {
            ReportPages pages(tree->path(), BatchSettings());
            for (const ImageRecord &record : list)
                pages.add(record);
            if (c.afterItsWrite && !c.make(first)) {
                // Every way out sets a value, and this text differs from the expected error, so a
                // failed setup is reported as a mismatch.
                done.set_value(QStringLiteral("the case could not be set up"));
                return;
            }
            done.set_value(pages.finish(tallyRecords(list)));
        }).detach();
        if (outcome.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "the summary did not end";
            // The checks below would read files that the stuck thread may still be writing.
            continue;
        }
        EXPECT_EQ(outcome.get().toStdString(), ("cannot write " + first + ": ").toStdString() + c.why);
        // What was in the way is still there: the summary neither replaces nor removes it.
        EXPECT_EQ(kindAt(first), c.kindAfter);
        // Only a regular file is read back, as reading the FIFO or the device would block the test
        // itself.
        if (c.kindAfter == "file") {
            const QByteArray kept = readAll(first);
            EXPECT_EQ(pageImages(kept).size(), kPageCards);
            EXPECT_TRUE(kept.endsWith("<!--pages-->?<!--/pages-->"));
        }
        // Trouble with page 1 must not stop the rest: page 2 is complete, with the right total,
        // and the top page links to it.
        const QByteArray second = readAll(tree->filePath("report-pages/0002.html"));
        EXPECT_EQ(pageImages(second).size(), 1);
        EXPECT_EQ(firstPath(pageImages(second)), list.last().path);
        EXPECT_TRUE(second.contains("page 2 of 2, images 2001\xe2\x80\x93" "2001"));
        EXPECT_TRUE(readAll(tree->filePath("report.html")).contains("report-pages/0002.html"));
    }
}
} // namespace
