#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <array>
#include <memory>
#include <vector>

#include "common/directory_handle.h"
#include "report/batch_settings.h"
#include "report/flag_rules.h"
#include "report/image_record.h"
#include "report/tally.h"

// report.html and the pages it links to, made from an output tree's records
// as they are read, one at a time in list order, so that a batch of any size
// is shown without holding all of its records.
//
// A batch of at most kPageCards images gets the one page htmlReport makes.
// A larger one gets report-pages/0001.html, 0002.html, ..., each that page
// for the next kPageCards images in list order with a bar that leads to the
// others, written as each is complete; and at the top a small report.html:
// the tally, the distributions of luma mean and of clipping, the worst
// images of each flag, the first problems, a table of folders and an index
// of the pages. Held meanwhile: one page of records and aggregates of a
// bounded size.
//
// The tree is opened once and report-pages/ reached only from it, never
// through a link: anything but a real folder there is refused, and nothing
// a link leads to is written, read or removed.
class ReportPages
{
public:
    ReportPages(const QString &outputTree, const BatchSettings &settings);

    // The next record in list order, its flags raised.
    void add(const ImageRecord &record);

    // Writes what is still to be written, report.html last, and removes the
    // pages an earlier summary of more images left; empty when every page
    // was written, else why not ("cannot write PATH: why").
    QString finish(const Tally &tally);

    struct Page
    {
        qsizetype first = 0; // the list position (from 0) of its first image
        qsizetype images = 0;
        qsizetype flagged = 0; // measured images with a flag
        qsizetype problems = 0;
        qsizetype notRun = 0;
        QString firstPath, lastPath;
        qint64 written = 0; // the size its file was written with; 0 while it is not
    };

private:
    void count(const ImageRecord &record);
    void writePage(bool last);
    void rewriteEarlierPages();
    void removeStalePages();
    QByteArray topPage(const Tally &tally) const;
    void note(const QString &why);
    // Writes the file called name in the open directory dirFd whole
    // (common/atomic_write.h); notes why, naming it by path, when it could
    // not, or when its bytes could not be made (empty). True when written.
    bool save(int dirFd, const QByteArray &name, const QString &path, const QByteArray &bytes);
    bool openPagesFolder(); // made when missing; noted when it cannot be
    QString folderPath() const; // report-pages in the tree
    QString pagePath(qsizetype page) const; // report-pages/NNNN.html in the tree

    QString m_outputTree;
    DirectoryHandle m_tree;
    int m_treeError = 0; // why m_tree is not open
    DirectoryHandle m_pagesFolder;
    bool m_pagesFolderTried = false;
    BatchSettings m_settings;
    std::vector<ImageRecord> m_records; // those of the page being filled
    qsizetype m_added = 0;
    std::vector<Page> m_pages; // the index; the last is the page being filled
    QString m_error;
    struct Overview;
    std::shared_ptr<Overview> m_overview;
};

// The most images a page holds.
constexpr qsizetype kPageCards = 2000;

// "0001.html": the file of page `page` (from 1) in report-pages/, four
// digits at least.
QString pageFileName(qsizetype page);

// How bad an image is in the way a flag tells: larger is worse. The luma
// mean for overexposed and its negative for underexposed, all_255_pct for
// highlights-clipped, all_0_pct for shadows-crushed, below_16_pct +
// above_235_pct for out-of-range, alpha_pct for transparent, the bits the
// file pads (bits - effective_bits) for padded-depth; 0 for not-srgb, which
// has no degree, so that its first images in list order are kept; NaN for
// the other flags and where a figure is missing.
double badness(Flag flag, const FlagFigures &figures);

// An image held by WorstImages: its badness, list position and what the page shows of it.
struct RankedImage
{
    double key = 0;
    qsizetype position = 0;
    QJsonObject image;
};

// The `cap` worst images offered, by badness; of images as bad, the
// earlier in the list. Offer only what wants() takes, so that the image's
// data is made only for those.
class WorstImages
{
public:
    explicit WorstImages(qsizetype cap) : m_cap(cap) {}
    bool wants(double key) const;
    void add(double key, qsizetype position, const QJsonObject &image);
    // Worst first; of images as bad, in list order.
    std::vector<RankedImage> worstFirst() const;

private:
    qsizetype m_cap;
    std::vector<RankedImage> m_kept;
};

// One folder of the tree: what the images in its subtree came to.
struct FolderRow
{
    QString path; // "a/b", without a slash at either end
    int depth = 0; // 1 for a folder at the top of the tree
    qsizetype first = 0, last = 0; // list positions of its first and last image
    qsizetype images = 0, flagged = 0, problems = 0, notRun = 0;
    std::array<qsizetype, kFlagCount> flagCounts{};
};

// The folders of images added in list order, each counting the images of
// its subtree. The list is sorted, so a subtree's images come one after the
// other and a folder is complete when an image outside it comes; a folder
// that comes back in an unsorted list gets a row for each run. At most
// maxRows rows are kept: when there are more, the deepest level kept is
// dropped, and again, down to the top level, of which the first rows are kept.
class FolderCounts
{
public:
    explicit FolderCounts(qsizetype maxRows) : m_maxRows(maxRows) {}
    // The image at list position `position` whose output directory is `path`.
    void add(qsizetype position, const QString &path, const QList<Flag> &flags);
    // Closes the folders still open; call once, after the last add.
    void finish();
    // The rows kept, each folder before those inside it, in list order.
    std::vector<FolderRow> rows() const;
    qsizetype folders() const { return m_folders; } // every row made, kept or not
    int levelsKept() const { return m_levels; }     // 0 when no level was dropped
    qsizetype omitted() const { return m_omitted; } // top-level rows left out beyond maxRows

private:
    void close(FolderRow row);

    qsizetype m_maxRows;
    std::vector<FolderRow> m_open; // the folders of the last image, from the top
    std::vector<QString> m_openNames;
    std::vector<FolderRow> m_rows;
    qsizetype m_folders = 0;
    int m_levels = 0;
    qsizetype m_omitted = 0;
};
