/*
 * Writes the HTML report of an output tree: a single report.html when the images fit on one page,
 * otherwise numbered pages in a folder of their own and a report.html that sums them up and links
 * to them. Records arrive through add in list order and are held for the current page only, while
 * running totals, histograms, rankings and folder rows are kept for the whole list. finish comes
 * after the last add: it writes the last page, puts the page count into the earlier ones, removes
 * pages left from a longer report and writes report.html. Files are reached through open directory
 * descriptors, and the first error is kept and returned at the end.
 */
#include "report/report_pages.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/atomic_write.h"
#include "common/system_error.h"
#include "common/tree_files.h"
#include "report/html_report.h"
#include "report/summary_columns.h"

namespace {
const QString kPagesFolder = QStringLiteral("report-pages");
// Built from kPagesFolder, which has to stay above it: such constants of one file are initialised
// in the order they stand in.
const QByteArray kPagesFolderName = kPagesFolder.toLatin1();
const QByteArray kReportName = "report.html";
// With 8 ranked flags the top page holds at most 8 * 24 = 192 ranked images, however long the list
// is.
constexpr qsizetype kWorstPerFlag = 24;
constexpr qsizetype kFolderRows = 5000;
constexpr qsizetype kListed = 24; // problems and images not run named on the top page
// Each bin is 256 / 64 = 4 luma levels wide.
constexpr int kLumaBins = 64;
// Upper edges of the clipping bins (percent), after a bin for exactly none.
constexpr std::array<double, 8> kClipEdges{0.1, 1, 2, 5, 10, 25, 50, 100};
// Written where a page says how many pages there are, until that is known.
const QByteArray kPageCountSlot = "<!--pages-->?<!--/pages-->";

// The flags a measured image is ranked by on the top page.
constexpr std::array<Flag, 8> kRankedFlags{Flag::Underexposed,   Flag::Overexposed, Flag::HighlightsClipped,
                                           Flag::ShadowsCrushed, Flag::OutOfRange,  Flag::Transparent,
                                           Flag::NotSrgb,        Flag::PaddedDepth};

// The columns the top page shows of an image.
const QStringList kShownColumns{"path",         "status",       "reason",      "type",         "flags",
                                "width",        "height",       "luma_mean",   "luma_p01",     "luma_p99",
                                "all_255_pct",  "all_0_pct",    "below_16_pct", "above_235_pct", "alpha_pct",
                                "chroma_mean",  "mean_r",       "mean_g",      "mean_b",       "format",
                                "bits",         "channels",     "icc_profile", "effective_bits"};

// position counts from 0 and n from 1, the same number as in the "image-N" ids that writePage's
// script gives the cards. n and v are inserted last, so they win over members of the same name
// from imageFiles.
QJsonObject shownImage(const ImageRecord &record, qsizetype position, bool files)
{
    QJsonObject values;
    for (const SummaryColumn &column : pageColumns()) {
        if (kShownColumns.contains(column.name))
            values.insert(column.name, summaryValue(record, column));
    }
    QJsonObject image = files ? imageFiles(record) : QJsonObject();
    image.insert(QStringLiteral("n"), position + 1);
    image.insert(QStringLiteral("v"), values);
    return image;
}

// "0001.html", "00012.html": a name the pages of some summary have had.
bool isPageName(const QByteArray &name)
{
    // 5 is the length of ".html". A shorter name gives a negative count, which the test for 4
    // digits turns down before the iterators are used.
    const qsizetype digits = name.size() - 5;
    return digits >= 4 && name.endsWith(".html")
           && std::all_of(name.cbegin(), name.cbegin() + digits, [](char c) { return c >= '0' && c <= '9'; });
}

// Expects a name that isPageName accepted. Comparing with the name made anew turns down other
// spellings: "00012.html" gives 12, but page 12 is "0012.html". A number too large for toLongLong
// gives 0 and fails the range.
bool isPageOf(const QByteArray &name, qsizetype pages)
{
    const qsizetype page = name.chopped(5).toLongLong();
    return page >= 1 && page <= pages && name == pageFileName(page).toLatin1();
}

bool isRealDirectory(int dirFd, const QByteArray &name, const struct dirent &entry)
{
    // Some file systems do not fill in d_type; only then is the entry itself looked at. A link to
    // a directory has a type of its own and is not a directory here.
    if (entry.d_type != DT_UNKNOWN)
        return entry.d_type == DT_DIR;
    return treeEntryAt(dirFd, name) == TreeEntry::Directory;
}

bool isProblem(const QList<Flag> &flags) { return flags.contains(Flag::Problem); }
bool isNotRun(const QList<Flag> &flags) { return flags.contains(Flag::NotRun); }
// Problems and images not run have counts of their own, so they are left out here although they
// carry a flag.
bool isFlagged(const QList<Flag> &flags) { return !flags.isEmpty() && !isProblem(flags) && !isNotRun(flags); }

// The folder an output directory name is in, empty at the top.
QString folderOf(const QString &path)
{
    // "a/b/c.png" gives "a/b", and "c.png" gives an empty text.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

// toHtmlEscaped also escapes double quotes, so the result can stand in the double-quoted
// attributes writePage builds.
QByteArray html(const QString &text) { return text.toHtmlEscaped().toUtf8(); }

QByteArray number(qsizetype n) { return QByteArray::number(n); }

// Bin 0 is for none, bin i + 1 for shares up to kClipEdges[i], the edge included: 5 goes to bin 4
// and 5.5 to bin 5.
int clipBin(double share)
{
    // Written as a negation so that NaN ends here too; count leaves NaN out before it calls.
    if (!(share > 0))
        return 0;
    for (std::size_t i = 0; i < kClipEdges.size(); ++i) {
        if (share <= kClipEdges[i])
            return int(i) + 1;
    }
    // A share above 100 goes to the last bin, which keeps the index inside arrays of one more than
    // the number of edges.
    return int(kClipEdges.size());
}

// A template because the histograms differ in length: 64 bins for luma, 9 for clipping.
template <typename Bins>
QJsonArray counts(const Bins &bins)
{
    QJsonArray array;
    for (const qsizetype n : bins)
        array.append(n);
    return array;
}
} // namespace

// What the top page needs to know of the whole list. Its lists are capped, so they do not grow
// with the number of images.
struct ReportPages::Overview
{
    // Runs parallel to kRankedFlags: worst[i] ranks the images that have kRankedFlags[i].
    std::vector<WorstImages> worst = std::vector<WorstImages>(kRankedFlags.size(), WorstImages(kWorstPerFlag));
    std::vector<QJsonObject> problems, notRun;
    FolderCounts folders{kFolderRows};
    std::array<qsizetype, kLumaBins> luma{};
    // One bin more than there are edges, for clipBin's bin 0.
    std::array<qsizetype, kClipEdges.size() + 1> highlights{}, shadows{};
    // Measured images without a finite luma mean, which are in no bin of luma.
    qsizetype lumaMissing = 0;
};

// Four digits are the least, not the most: page 7 is "0007.html" and page 12345 is "12345.html".
// isPageOf relies on each page having just one name.
QString pageFileName(qsizetype page)
{
    return QStringLiteral("%1.html").arg(page, 4, 10, QLatin1Char('0'));
}

// A larger key is worse. Keys are compared within one flag only, so the flags may use different
// units.
double badness(Flag flag, const FlagFigures &f)
{
    switch (flag) {
    case Flag::Underexposed:
        // Negated because darker is worse: a mean of 10 gives -10 and ranks above a mean of 30
        // with -30.
        return -f.lumaMean;
    case Flag::Overexposed:
        return f.lumaMean;
    case Flag::HighlightsClipped:
        return f.all255Pct;
    case Flag::ShadowsCrushed:
        return f.all0Pct;
    case Flag::OutOfRange:
        return f.below16Pct + f.above235Pct;
    case Flag::Transparent:
        return f.alphaPct;
    case Flag::NotSrgb:
        // There is no degree to this flag. All keys are equal, so the images earliest in the list
        // are the ones kept.
        return 0;
    case Flag::PaddedDepth:
        return f.bitsPerChannel - f.effectiveBits;
    case Flag::Problem:
    case Flag::NotRun:
        break;
    }
    // These two flags are not ranked; WorstImages::wants turns NaN down, also when it comes from a
    // missing figure.
    return std::numeric_limits<double>::quiet_NaN();
}

// Lets a caller find out whether an image would be kept before it builds the image's JSON.
bool WorstImages::wants(double key) const
{
    if (std::isnan(key) || m_cap <= 0)
        return false;
    if (qsizetype(m_kept.size()) < m_cap)
        return true;
    // Strictly less: once the list is full, an image just as bad as the least one does not push it
    // out.
    return std::any_of(m_kept.cbegin(), m_kept.cend(), [key](const RankedImage &kept) { return kept.key < key; });
}

void WorstImages::add(double key, qsizetype position, const QJsonObject &image)
{
    if (!wants(key))
        return;
    if (qsizetype(m_kept.size()) == m_cap) {
        // The least bad goes; of those as little bad, the latest in the list.
        const auto least = std::min_element(m_kept.begin(), m_kept.end(), [](const RankedImage &a, const RankedImage &b) {
            return a.key < b.key || (a.key == b.key && a.position > b.position);
        });
        // In a full list with key 9 at position 3 and key 5 at positions 4 and 8, a new 7 puts out
        // the 5 at position 8.
        m_kept.erase(least);
    }
    m_kept.push_back({key, position, image});
}

// Sorts a copy; m_kept itself has no order. Position breaks ties, so the result does not depend on
// the order in m_kept.
std::vector<RankedImage> WorstImages::worstFirst() const
{
    std::vector<RankedImage> sorted = m_kept;
    std::sort(sorted.begin(), sorted.end(), [](const RankedImage &a, const RankedImage &b) {
        return a.key > b.key || (a.key == b.key && a.position < b.position);
    });
    return sorted;
}

// Keeps the chain of folders down to the current image open. Going from a/b to a/c/d leaves a
// open, closes b and opens c and d. The images of a folder must stand together in the list: a
// folder left and entered again gets a second row.
void FolderCounts::add(qsizetype position, const QString &path, const QList<Flag> &flags)
{
    // An image at the top has no folder names: it closes all open folders and is counted in no
    // row.
    const QStringList names = folderOf(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    std::size_t same = 0;
    while (same < m_openNames.size() && same < std::size_t(names.size()) && m_openNames[same] == names[qsizetype(same)])
        ++same;
    // The deepest folder is closed first. m_open and m_openNames run parallel and must be popped
    // together.
    while (m_open.size() > same) {
        FolderRow row = std::move(m_open.back());
        m_open.pop_back();
        m_openNames.pop_back();
        close(std::move(row));
    }
    for (qsizetype level = qsizetype(same); level < names.size(); ++level) {
        FolderRow row;
        row.path = m_open.empty() ? names[level] : m_open.back().path + QLatin1Char('/') + names[level];
        row.depth = int(level) + 1;
        row.first = position;
        m_open.push_back(std::move(row));
        m_openNames.push_back(names[level]);
    }
    // All open folders contain this image, so a row's numbers include its subfolders: an image in
    // a/b counts for a and for a/b.
    for (FolderRow &row : m_open) {
        row.last = position;
        ++row.images;
        row.flagged += isFlagged(flags) ? 1 : 0;
        row.problems += isProblem(flags) ? 1 : 0;
        row.notRun += isNotRun(flags) ? 1 : 0;
        for (const Flag flag : flags)
            ++row.flagCounts[std::size_t(flag)];
    }
}

// The folders of the last image have no later image to close them. Without this call they would be
// missing from rows().
void FolderCounts::finish()
{
    while (!m_open.empty()) {
        FolderRow row = std::move(m_open.back());
        m_open.pop_back();
        m_openNames.pop_back();
        close(std::move(row));
    }
}

// Counts the folder even when its row is not kept. An m_levels of 0 means no limit on depth yet.
void FolderCounts::close(FolderRow row)
{
    ++m_folders;
    if (m_levels > 0 && row.depth > m_levels)
        return;
    m_rows.push_back(std::move(row));
    // Past the cap the whole deepest level goes, not single rows, so the levels that remain are
    // complete. If the deepest is 3, all rows of depth 3 are dropped, m_levels becomes 2, and
    // deeper folders closed later are counted only.
    while (qsizetype(m_rows.size()) > m_maxRows) {
        int deepest = 0;
        for (const FolderRow &kept : m_rows)
            deepest = std::max(deepest, kept.depth);
        // The first level has none above it to fall back on, so the row just added is dropped and
        // counted as omitted.
        if (deepest <= 1) {
            m_rows.pop_back();
            ++m_omitted;
            break;
        }
        m_rows.erase(std::remove_if(m_rows.begin(), m_rows.end(),
                                    [deepest](const FolderRow &kept) { return kept.depth == deepest; }),
                     m_rows.end());
        m_levels = deepest - 1;
    }
}

// Rows are stored as folders close, children before parents. Sorting by first image and then by
// depth puts a before a/b when both begin at the same image.
std::vector<FolderRow> FolderCounts::rows() const
{
    std::vector<FolderRow> sorted = m_rows;
    std::stable_sort(sorted.begin(), sorted.end(), [](const FolderRow &a, const FolderRow &b) {
        return a.first < b.first || (a.first == b.first && a.depth < b.depth);
    });
    return sorted;
}

ReportPages::ReportPages(const QString &outputTree, const BatchSettings &settings)
    : m_outputTree(outputTree), m_settings(settings), m_overview(std::make_shared<Overview>())
{
    // The tree's own path is the user's, links on the way to it included.
    m_tree = openDirectory(outputTree);
    // errno is taken at once, before another call can change it. The failure is not reported here
    // but by save, when a file is to be written.
    m_treeError = m_tree.isOpen() ? 0 : errno;
}

// Keeps the first error only. An empty m_error means success to the caller of finish.
void ReportPages::note(const QString &why)
{
    if (m_error.isEmpty())
        m_error = why;
}

QString ReportPages::folderPath() const
{
    return QDir(m_outputTree).filePath(kPagesFolder);
}

QString ReportPages::pagePath(qsizetype page) const
{
    return QDir(m_outputTree).filePath(kPagesFolder + QLatin1Char('/') + pageFileName(page));
}

// Replaces name in the directory dirFd; path serves for messages only. On failure the reason is
// already noted when false is returned.
bool ReportPages::save(int dirFd, const QByteArray &name, const QString &path, const QByteArray &bytes)
{
    // Empty bytes stand for a page that could not be made. Writing them would put an empty file in
    // place of an earlier report.
    if (bytes.isEmpty()) {
        note(QStringLiteral("cannot make ") + path);
        return false;
    }
    // Only the tree can be unopened here; said as a write to a path would say it.
    const QString why = dirFd >= 0 ? atomicWriteErrorAt(dirFd, name, bytes)
                                   : systemErrorText(m_treeError);
    if (!why.isEmpty()) {
        note(QStringLiteral("cannot write ") + path + QStringLiteral(": ") + why);
        return false;
    }
    return true;
}

bool ReportPages::openPagesFolder()
{
    // One attempt only: after a failure the later pages give up here, without trying to make the
    // folder again.
    if (m_pagesFolderTried)
        return m_pagesFolder.isOpen();
    m_pagesFolderTried = true;
    int error = 0;
    m_pagesFolder = openDirectoryBelow(m_tree.fd, kPagesFolderName, true, &error);
    if (m_pagesFolder.isOpen())
        return true;
    QString why = QStringLiteral("cannot make the folder ") + folderPath();
    // These two errors mean that the name is taken by something that is not a real folder, which
    // the message then says.
    if (error == ELOOP || error == ENOTDIR)
        why += QStringLiteral(": a link or other file that is not a directory is in the way");
    note(why);
    return false;
}

// A full page is written only when one more record comes, so writePage(false) knows that a next
// page will follow and can link to it. A list of exactly kPageCards images therefore stays a
// single report.html.
void ReportPages::add(const ImageRecord &record)
{
    if (qsizetype(m_records.size()) == kPageCards) {
        writePage(false);
        m_records.clear();
    }
    // The entry has to be there before count runs, which adds to m_pages.back().
    if (m_records.empty())
        m_pages.push_back({m_added, 0, 0, 0, 0, record.path, {}});
    // Before m_added goes up, as count uses it as this record's position from 0.
    count(record);
    m_records.push_back(record);
    ++m_added;
}

void ReportPages::count(const ImageRecord &record)
{
    Overview &o = *m_overview;
    Page &page = m_pages.back();
    ++page.images;
    page.lastPath = record.path;
    page.flagged += isFlagged(record.flags) ? 1 : 0;
    page.problems += isProblem(record.flags) ? 1 : 0;
    page.notRun += isNotRun(record.flags) ? 1 : 0;
    o.folders.add(m_added, record.path, record.flags);
    // Only the first few are listed in full; the complete numbers come from the tally that finish
    // is given.
    if (isProblem(record.flags) && qsizetype(o.problems.size()) < kListed)
        o.problems.push_back(shownImage(record, m_added, false));
    if (isNotRun(record.flags) && qsizetype(o.notRun.size()) < kListed)
        o.notRun.push_back(shownImage(record, m_added, false));
    if (record.state != ImageRecord::State::Measured)
        return;
    const FlagFigures figures = flagFigures(record);
    // Tested first because converting NaN or infinity to int is undefined. A mean of 30 gives 30 *
    // 64 / 256 = 7.5 and so bin 7; the clamp holds values outside 0 to 255 in the end bins.
    if (std::isfinite(figures.lumaMean))
        ++o.luma[std::size_t(std::clamp(int(figures.lumaMean * kLumaBins / 256), 0, kLumaBins - 1))];
    else
        ++o.lumaMissing;
    // A missing figure is left out, since clipBin would count it as an image with no clipping.
    if (!std::isnan(figures.all255Pct))
        ++o.highlights[std::size_t(clipBin(figures.all255Pct))];
    if (!std::isnan(figures.all0Pct))
        ++o.shadows[std::size_t(clipBin(figures.all0Pct))];
    for (std::size_t i = 0; i < kRankedFlags.size(); ++i) {
        if (!record.flags.contains(kRankedFlags[i]))
            continue;
        const double key = badness(kRankedFlags[i], figures);
        // shownImage builds a whole JSON object, so it is called only for images that get a place.
        // An image with several flags can be ranked under each of them.
        if (o.worst[i].wants(key))
            o.worst[i].add(key, m_added, shownImage(record, m_added, true));
    }
}

// Writes the page whose records are in m_records. Its number is the size of m_pages, so this must
// run before add appends the entry of the next page.
void ReportPages::writePage(bool last)
{
    const qsizetype index = qsizetype(m_pages.size());
    const Page &page = m_pages.back();
    // The total is known on the last page only; the others carry the slot until
    // rewriteEarlierPages fills it.
    const QByteArray total = last ? number(index) : kPageCountSlot;
    // Positions count from 0, the text from 1: first 2000 with 150 images reads 2001 to 2150.
    const QByteArray range = number(page.first + 1) + "\xe2\x80\x93" + number(page.first + page.images);
    const QString firstFolder = folderOf(page.firstPath), lastFolder = folderOf(page.lastPath);
    const QString top = QStringLiteral("(top)");
    const QString folders = firstFolder == lastFolder ? (firstFolder.isEmpty() ? top : firstFolder)
                                                      : (firstFolder.isEmpty() ? top : firstFolder) + QStringLiteral(" \u2026 ")
                                                            + (lastFolder.isEmpty() ? top : lastFolder);
    PageParts parts;
    // Pages lie one folder below report.html, so their relative links have to go up one level
    // first.
    parts.base = QStringLiteral("../");
    parts.title = " \xe2\x80\x94 images " + range;
    parts.top = "<nav class=\"pages\" aria-label=\"pages\"><a href=\"../report.html\">\xe2\x86\x90 overview</a> "
        + (index > 1 ? "<a rel=\"prev\" href=\"" + html(pageFileName(index - 1)) + "\">\xe2\x80\xb9 previous</a> "
                     : QByteArray("<span class=\"off\">\xe2\x80\xb9 previous</span> "))
        + "<span class=\"where\">page " + number(index) + " of " + total + ", images " + range + "</span> "
        + (last ? QByteArray("<span class=\"off\">next \xe2\x80\xba</span> ")
                : "<a rel=\"next\" href=\"" + html(pageFileName(index + 1)) + "\">next \xe2\x80\xba</a> ")
        + "<span class=\"folders\" title=\"" + html(folders) + "\">folders " + html(folders) + "</span></nav>\n";
    parts.style = R"(nav.pages { display: flex; flex-wrap: wrap; gap: 4px 14px; align-items: baseline; padding: 6px 16px;
             background: #101113; border-bottom: 1px solid var(--line); font-size: 13px; }
nav.pages a { color: #7fd1ff; }
nav.pages .off { color: var(--notrun); }
nav.pages .where { font-variant-numeric: tabular-nums; }
nav.pages .folders { color: var(--dim); min-width: 0; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; max-width: 60em; }
.card.target { outline: 2px solid #7fd1ff; outline-offset: 2px; }
/* A card a link leads to stands below the sticky header, whoever scrolls to it. */
article.card[id] { scroll-margin-top: 30vh; }
)";
    // Each card is named by its image's place in the whole list, which the
    // top page links to.
    parts.script = "<script>\n\"use strict\";\n(function () {\n  var first = " + number(page.first + 1) + ";\n" + R"(  Array.prototype.forEach.call(document.querySelectorAll("article.card[data-index]"), function (card) {
    card.id = "image-" + (first + Number(card.dataset.index));
  });
  function show() {
    var card = location.hash.length > 1 ? document.getElementById(location.hash.slice(1)) : null;
    if (!card) return;
    Array.prototype.forEach.call(document.querySelectorAll("article.card.target"), function (c) { c.classList.remove("target"); });
    card.classList.add("target", "near");
    // The cards drawn around it take their real heights, which moves it:
    // again on the next frames until it stays where it is.
    var frames = 0, last = null;
    (function settle() {
      card.scrollIntoView({ block: "start" });
      var top = card.getBoundingClientRect().top;
      if (top !== last && ++frames < 20) requestAnimationFrame(settle);
      last = top;
    })();
  }
  window.addEventListener("hashchange", show);
  show();
})();
</script>
)";
    const QList<ImageRecord> records(m_records.cbegin(), m_records.cend());
    const QByteArray bytes = htmlPage(records, m_settings, parts);
    if (!openPagesFolder())
        return;
    // written stays 0 when the page could not be saved, and rewriteEarlierPages passes over it for
    // that reason.
    if (save(m_pagesFolder.fd, pageFileName(index).toLatin1(), pagePath(index), bytes))
        m_pages.back().written = bytes.size();
}

// Turns "page 1 of ?" into "page 1 of 3" once the number of pages is known. The last page is not
// visited, as it was written with the total.
void ReportPages::rewriteEarlierPages()
{
    const QByteArray total = number(qsizetype(m_pages.size()));
    for (qsizetype page = 1; page < qsizetype(m_pages.size()); ++page) {
        const qint64 written = m_pages[std::size_t(page - 1)].written;
        if (written == 0)
            continue; // its write failed, and said so
        // No fixed cap would do: a page of 2000 cards is about 0.5 MB, 50 MB
        // with paths of 4096 '<' (each written \u003c), and each card shows
        // what its document (up to kTreeDocumentCap) puts in a reason or a
        // row, escaped so, about 6 MB a card. The size this run wrote the
        // page with bounds it exactly and was held once already; a page
        // larger now is not the one written.
        const QByteArray name = pageFileName(page).toLatin1();
        TreeFileRead read = readTreeFile(m_pagesFolder.fd, name, written);
        if (!read.read()) {
            note(QStringLiteral("cannot write ") + pagePath(page) + QStringLiteral(": ") + treeReadProblem(read));
            continue;
        }
        // Only the first slot is replaced; the navigation line of writePage holds one.
        const qsizetype at = read.bytes.indexOf(kPageCountSlot);
        if (at < 0)
            continue;
        save(m_pagesFolder.fd, name, pagePath(page), read.bytes.replace(at, kPageCountSlot.size(), total));
    }
}

void ReportPages::removeStalePages()
{
    const qsizetype pages = m_pages.size() > 1 ? qsizetype(m_pages.size()) : 0;
    if (!m_pagesFolderTried) {
        // Not made when no page is to be in it, and left alone when
        // something other than a folder has the name.
        m_pagesFolderTried = true;
        m_pagesFolder = openDirectoryBelow(m_tree.fd, kPagesFolderName, false);
    }
    if (!m_pagesFolder.isOpen())
        return;
    const int fd = m_pagesFolder.fd;
    // A descriptor of its own for the listing, which closedir() closes and
    // which starts at the first entry.
    const int listed = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // On success the stream owns the descriptor and closedir closes it; when fdopendir fails it
    // has to be closed by hand.
    DIR *const folder = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!folder && listed >= 0)
        ::close(listed);
    if (folder) {
        while (const struct dirent *entry = ::readdir(folder)) {
            const QByteArray name(entry->d_name);
            // Files with other names, and directories even when named like a page, are left where
            // they are.
            if (!isPageName(name) || isPageOf(name, pages) || isRealDirectory(fd, name, *entry))
                continue;
            if (!removeTreeEntry(fd, name))
                note(QStringLiteral("cannot remove ") + QDir(folderPath()).filePath(QString::fromLatin1(name)));
        }
        ::closedir(folder);
    }
    if (pages > 0)
        return;
    // Only the folder opened, should the name have been taken since; and only
    // when nothing else is left in it.
    struct stat named, opened;
    // The same device and inode show that the name still stands for the folder opened above. The
    // result of unlinkat is not looked at: it refuses a folder that is not empty, which then
    // simply stays.
    if (::fstatat(m_tree.fd, kPagesFolderName.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && ::fstat(fd, &opened) == 0 && S_ISDIR(named.st_mode) && named.st_dev == opened.st_dev
        && named.st_ino == opened.st_ino)
        ::unlinkat(m_tree.fd, kPagesFolderName.constData(), AT_REMOVEDIR);
}

// To be called once, after the last add. Returns the first error of the whole run, or an empty
// text.
QString ReportPages::finish(const Tally &tally)
{
    const QString reportPath = QDir(m_outputTree).filePath(QString::fromLatin1(kReportName));
    // Also the way for an empty list, which has no page entry at all and still gets a report.html.
    if (m_pages.size() <= 1) {
        removeStalePages();
        const QList<ImageRecord> records(m_records.cbegin(), m_records.cend());
        save(m_tree.fd, kReportName, reportPath, htmlReport(records, m_settings));
        return m_error;
    }
    writePage(true);
    m_records.clear();
    // Has to come before topPage, which reads the folder rows.
    m_overview->folders.finish();
    rewriteEarlierPages();
    removeStalePages();
    // Written last, so a new top page does not appear before the pages it links to have been dealt
    // with.
    save(m_tree.fd, kReportName, reportPath, topPage(tally));
    return m_error;
}

// Collects the data of the whole list as one JSON object and puts it into the page template.
// Positions held from 0 leave here counted from 1.
QByteArray ReportPages::topPage(const Tally &tally) const
{
    const Overview &o = *m_overview;
    QJsonObject flagCounts;
    for (std::size_t i = 0; i < kFlagCount; ++i)
        flagCounts.insert(flagNames()[qsizetype(i)], tally.flagCounts[i]);
    // These two have totals of their own in the tally. insert replaces a value of the same name,
    // so they hold whatever the loop put there.
    flagCounts.insert(flagName(Flag::Problem), tally.problems);
    flagCounts.insert(flagName(Flag::NotRun), tally.notRun);
    const QJsonObject tallyData{{"images", tally.images},     {"measured", tally.measured}, {"flagged", tally.flagged},
                                {"problems", tally.problems}, {"failed", tally.failed},     {"notRun", tally.notRun},
                                {"flags", flagCounts}};
    QJsonArray pages;
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        const Page &page = m_pages[i];
        pages.append(QJsonObject{{"file", kPagesFolder + QLatin1Char('/') + pageFileName(qsizetype(i) + 1)},
                                 {"first", page.first + 1},
                                 {"images", page.images},
                                 {"flagged", page.flagged},
                                 {"problems", page.problems},
                                 {"notRun", page.notRun},
                                 {"firstPath", page.firstPath},
                                 {"lastPath", page.lastPath}});
    }
    QJsonArray worst;
    for (std::size_t i = 0; i < kRankedFlags.size(); ++i) {
        QJsonArray images;
        for (const RankedImage &ranked : o.worst[i].worstFirst())
            images.append(ranked.image);
        // count covers all images with the flag, while images holds at most kWorstPerFlag of them.
        worst.append(QJsonObject{{"flag", flagName(kRankedFlags[i])},
                                 {"count", tally.flagCounts[std::size_t(kRankedFlags[i])]},
                                 {"images", images}});
    }
    QJsonArray folderRows;
    for (const FolderRow &row : o.folders.rows()) {
        QJsonArray flags;
        for (const qsizetype n : row.flagCounts)
            flags.append(n);
        folderRows.append(QJsonObject{{"path", row.path},         {"depth", row.depth},
                                      {"first", row.first + 1},   {"last", row.last + 1},
                                      {"images", row.images},     {"flagged", row.flagged},
                                      {"problems", row.problems}, {"notRun", row.notRun},
                                      {"flags", flags}});
    }
    // The edges go along with the counts, so the page can label the bins with the numbers clipBin
    // used. The first count, for none, has no edge.
    QJsonArray clipEdges;
    for (const double edge : kClipEdges)
        clipEdges.append(edge);
    QJsonArray problems, notRun;
    for (const QJsonObject &image : o.problems)
        problems.append(image);
    for (const QJsonObject &image : o.notRun)
        notRun.append(image);
    QJsonObject data{
        {"tally", tallyData},
        {"pageCards", kPageCards},
        {"pages", pages},
        {"finish", finishData(tally.notRun, tally.failed, m_settings)},
        {"luma", QJsonObject{{"bins", counts(o.luma)}, {"missing", o.lumaMissing}}},
        {"clipping", QJsonObject{{"edges", clipEdges}, {"highlights", counts(o.highlights)}, {"shadows", counts(o.shadows)}}},
        {"worst", worst},
        {"listed", kListed},
        {"problems", problems},
        {"notRun", notRun},
        {"folders", QJsonObject{{"rows", folderRows},
                                {"count", o.folders.folders()},
                                {"levels", o.folders.levelsKept()},
                                {"omitted", o.folders.omitted()},
                                {"cap", kFolderRows}}}};
    // The rules become members beside those above, not an object of their own. A rule with the
    // name of a member above would replace it.
    const QJsonObject rules = flagSettingsData(m_settings.rules);
    for (auto member = rules.begin(); member != rules.end(); ++member)
        data.insert(member.key(), member.value());
    // BASE is empty because report.html lies at the top of the tree. The JSON goes into a script,
    // where "</script>" in a path would end it early, hence scriptSafeJson.
    return filledTemplate(QStringLiteral(":/vantrel/report_top.html"),
                          {{"BASE", {}},
                           {"SCOPES", pageScopeTable()},
                           {"DATA", scriptSafeJson(QJsonDocument(data).toJson(QJsonDocument::Compact))}});
}
