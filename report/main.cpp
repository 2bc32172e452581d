// vantrel-report: the helper of vantrel-batch that keeps the lists of an
// output tree, readies each image's output directory for its job, tells
// which images must be measured again, and writes the summary of the tree.
//
//   vantrel-report names OUTPUT_TREE     images.list -> outputs.list
//   vantrel-report relist OUTPUT_TREE NEW_LIST [--keep-outputs]
//                                        NEW_LIST (a file in OUTPUT_TREE) ->
//                                        images.list and outputs.list; the
//                                        outputs of images the earlier list
//                                        named and the new one does not are
//                                        removed, unless --keep-outputs
//   vantrel-report summary OUTPUT_TREE [--threshold NAME=VALUE]... [--fail-on FLAG[,FLAG...]]
//                          [--range full|video] [--command TEXT]
//                                        images.list and the images' files ->
//                                        summary.csv, summary.jsonl, report.html
//                                        (and batch.json with --command);
//                                        out-of-range is raised with
//                                        --range video or an out-of-range
//                                        threshold only;
//                                        the tally on standard output
//   vantrel-report prepare OUTPUT_TREE NAME INPUT_DIR IMAGE [--content] [--run TOKEN]
//                                        the image INPUT_DIR/IMAGE ->
//                                        OUTPUT_TREE/NAME/source.json (naming
//                                        the batch run TOKEN), the directory
//                                        made and emptied of an earlier run's
//                                        files
//   vantrel-report interrupted OUTPUT_TREE --run TOKEN
//                                        the output names, NUL-separated on
//                                        standard input, of the jobs of the run
//                                        TOKEN that its job log does not tell
//                                        as ended -> "interrupted" in the
//                                        source.json of those it started and
//                                        that left no document; on standard
//                                        output how many it told so and how
//                                        many had written their document
//                                        ("INTERRUPTED FINISHED")
//   vantrel-report stale OUTPUT_TREE INPUT_DIR [--content]
//                                        the 1-based positions in images.list of
//                                        the images to measure again, each
//                                        followed by NUL, on standard output
//   vantrel-report formats TOOL          the suffixes of the images TOOL
//                                        (vantrel or vantrel-qc) accepts, in
//                                        lower case, one a line, on standard
//                                        output
//   vantrel-report --version             "vantrel-report VERSION" on standard
//                                        output
//
// Everything read back from the output tree is outside input: the lists'
// entries are checked before any is used as a path, and every directory and
// file below the tree is reached without following a link
// (common/tree_files.h).
//
// Exit status: 0 done; 1 a file could not be written (prepare: the image's
// directory could not be readied); 2 a wrong command line, no readable
// images.list (stale: or outputs.list, or lists of different lengths), an
// entry of a list that cannot be the batch's (named on standard error;
// nothing is changed), or output directories that are not each image's own
// (shared, one inside another, or where the batch keeps its own files); 3
// (summary) everything written, but an image raised a flag that --fail-on
// names.

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "batch/image_directory.h"
#include "batch/interrupted_jobs.h"
#include "batch/json_file.h"
#include "batch/lists.h"
#include "batch/message_text.h"
#include "batch/name_clashes.h"
#include "batch/output_names.h"
#include "batch/source_record.h"
#include "batch/stale_images.h"
#include "common/atomic_write.h"
#include "common/directory_handle.h"
#include "common/image_formats.h"
#include "common/native_file_name.h"
#include "common/system_error.h"
#include "common/tree_files.h"
#include "common/version.h"
#include "report/batch_settings.h"
#include "report/command_line.h"
#include "report/summary_files.h"
#include "report/tally.h"

namespace {
void complain(const QString &message)
{
    std::fprintf(stderr, "vantrel-report: %s\n", terminalText(message).toLocal8Bit().constData());
}

const QByteArray kImagesList = QByteArrayLiteral("images.list");
const QByteArray kOutputsList = QByteArrayLiteral("outputs.list");

QString treeFilePath(const QString &treePath, const QByteArray &name)
{
    return treePath + QLatin1Char('/') + QString::fromUtf8(name);
}

bool readList(const DirectoryHandle &tree, const QString &treePath, const QByteArray &name, NulList *entries)
{
    const QString why = readNulList(tree.fd, name, entries);
    if (why.isEmpty())
        return true;
    complain(treeFilePath(treePath, name) + QStringLiteral(" cannot be read: ") + why);
    return false;
}

// images.list, every entry of which must be a path below the input tree.
bool readImageList(const DirectoryHandle &tree, const QString &treePath, const QByteArray &name, NulList *images)
{
    if (!readList(tree, treePath, name, images))
        return false;
    const QString refused = firstRefusedEntry(treeFilePath(treePath, kImagesList), *images, listedImageProblem);
    if (refused.isEmpty())
        return true;
    complain(refused + QStringLiteral("; nothing was changed"));
    return false;
}

bool saveTreeFile(const DirectoryHandle &tree, const QString &treePath, const QByteArray &name, const QByteArray &bytes)
{
    const QString why = atomicWriteErrorAt(tree.fd, name, bytes);
    if (!why.isEmpty())
        complain(QStringLiteral("cannot write ") + treeFilePath(treePath, name) + QStringLiteral(": ") + why);
    return why.isEmpty();
}

// The output names of the images, or none when two would meet (said on
// standard error).
std::optional<NulList> namesApart(const NulList &images)
{
    NulList names = outputNameList(images);
    const QList<NameClash> clashes = nameClashes(names);
    for (const NameClash &clash : clashes)
        complain(QStringLiteral("output directory ") + describeClash(clash));
    if (!clashes.isEmpty())
        return std::nullopt;
    return names;
}

// Writes outputs.list unless it already holds exactly these names, as it
// does whenever the lists are as the batch left them: the tasks of a job
// array each check it, and need not each write it.
bool saveNames(const DirectoryHandle &tree, const QString &treePath, const NulList &names)
{
    const TreeFileRead current = readTreeFile(tree.fd, kOutputsList, kTreeListCap);
    return (current.read() && current.bytes == names.bytes) || saveTreeFile(tree, treePath, kOutputsList, names.bytes);
}

int writeNames(const DirectoryHandle &tree, const QString &treePath)
{
    NulList images;
    if (!readImageList(tree, treePath, kImagesList, &images))
        return 2;
    const std::optional<NulList> names = namesApart(images);
    if (!names)
        return 2;
    return saveNames(tree, treePath, *names) ? 0 : 1;
}

int relist(const DirectoryHandle &tree, const QString &treePath, const QByteArray &newList, bool keepOutputs)
{
    if (!relativePathProblem(newList).isEmpty() || newList.contains('/')) {
        complain(QStringLiteral("%1 is no file of %2").arg(decodeFileNameArgument(newList), treePath));
        return 2;
    }
    // The earlier list tells what to remove: each of its entries must be a
    // name the batch gives, or nothing is done at all.
    NulList previous;
    if (!keepOutputs) {
        QString refused;
        if (treeEntryAt(tree.fd, kOutputsList) != TreeEntry::Missing) {
            const QString why = readNulList(tree.fd, kOutputsList, &previous);
            refused = why.isEmpty()
                          ? firstRefusedEntry(treeFilePath(treePath, kOutputsList), previous, outputNameProblem)
                          : treeFilePath(treePath, kOutputsList) + QStringLiteral(" cannot be read: ") + why;
        }
        if (!refused.isEmpty()) {
            complain(refused + QStringLiteral("; nothing was changed. Remove ") + treeFilePath(treePath, kOutputsList)
                     + QStringLiteral(" to list the images anew and keep every earlier output"));
            return 2;
        }
    }
    NulList images;
    if (!readImageList(tree, treePath, newList, &images))
        return 2;
    const std::optional<NulList> names = namesApart(images);
    if (!names) {
        // As a batch that stops here measures nothing, it leaves no list.
        removeTreeEntry(tree.fd, kImagesList);
        return 2;
    }
    if (::renameat(tree.fd, newList.constData(), tree.fd, kImagesList.constData()) != 0) {
        complain(QStringLiteral("cannot write ") + treeFilePath(treePath, kImagesList) + QStringLiteral(": ")
                 + systemErrorText(errno));
        return 1;
    }
    if (!saveNames(tree, treePath, *names))
        return 1;
    std::vector<std::string_view> kept;
    kept.reserve(std::size_t(names->size()));
    for (qsizetype i = 0; i < names->size(); ++i)
        kept.push_back(names->view(i));
    std::sort(kept.begin(), kept.end());
    for (qsizetype i = 0; i < previous.size(); ++i) {
        if (!std::binary_search(kept.cbegin(), kept.cend(), previous.view(i)))
            removeImageOutputs(tree.fd, previous.at(i));
    }
    return 0;
}

int writeSummary(const DirectoryHandle &tree, const QString &treePath, const CommandLine &line)
{
    NulList images;
    if (!readImageList(tree, treePath, kImagesList, &images))
        return 2;
    const BatchSettings stored = line.command ? BatchSettings()
                                              : parseBatchSettings(readJsonObject(tree.fd, kBatchSettingsFile));
    const BatchSettings settings = summarySettings(line.command, line.thresholds, line.range, stored);
    int status = 0;
    if (line.command && !saveTreeFile(tree, treePath, kBatchSettingsFile.toUtf8(), batchSettingsDocument(settings)))
        status = 1;

    const SummaryOutcome outcome = writeSummaryFiles(treePath, images, settings, line.failOn);
    for (const QString &failure : outcome.failures)
        complain(failure);
    if (!outcome.failures.isEmpty())
        status = 1;
    const QByteArray tally = tallyText(outcome.tally, settings.command).toUtf8();
    std::fwrite(tally.constData(), 1, std::size_t(tally.size()), stdout);
    return status != 0 ? status : outcome.flagRaised ? 3 : 0;
}

int prepare(const DirectoryHandle &tree, const QString &treePath, const QByteArray &name, const QByteArray &inputDir,
            const QByteArray &image, bool content, const QString &run)
{
    if (const QString why = listedImageProblem(image); !why.isEmpty()) {
        complain(QStringLiteral("%1 cannot be an image of the input tree: %2").arg(decodeFileNameArgument(image), why));
        return 2;
    }
    if (outputName(image).toUtf8() != name) {
        complain(QStringLiteral("%1 is not the output directory of the image %2")
                     .arg(decodeFileNameArgument(name), decodeFileNameArgument(image)));
        return 2;
    }
    SourceRecord source = describeImage(inputDir + '/' + image, content);
    source.run = run;
    const QByteArray document = sourceDocument(source);
    const QString why = prepareImageDirectory(tree.fd, treePath, name, document);
    if (!why.isEmpty())
        complain(why);
    return why.isEmpty() ? 0 : 1;
}

int listStale(const DirectoryHandle &tree, const QString &treePath, const QByteArray &inputDir, bool content)
{
    NulList images, outputs;
    if (!readImageList(tree, treePath, kImagesList, &images) || !readList(tree, treePath, kOutputsList, &outputs))
        return 2;
    if (images.size() != outputs.size()) {
        complain(QStringLiteral("images.list and outputs.list of %1 do not list the same images").arg(treePath));
        return 2;
    }
    for (qsizetype i = 0; i < images.size(); ++i) {
        if (outputName(images.at(i)).toUtf8() != outputs.at(i)) {
            complain(QStringLiteral("%1 entry %2 (%3) is not the output directory of the image %4; nothing was changed")
                         .arg(treeFilePath(treePath, kOutputsList))
                         .arg(i + 1)
                         .arg(listEntryText(outputs.at(i)), listEntryText(images.at(i))));
            return 2;
        }
    }
    QByteArray positions;
    for (const qsizetype position : staleImages(treePath, inputDir, images, outputs, content))
        positions += QByteArray::number(position) + '\0';
    std::fwrite(positions.constData(), 1, std::size_t(positions.size()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// The names come from the batch, which picked them from its own lists; they
// are held to the same bound as a list of the tree.
int tellInterrupted(const DirectoryHandle &tree, const QString &treePath, const QString &run)
{
    QByteArray names;
    char block[1 << 16];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            complain(QStringLiteral("cannot read the names on standard input: ") + systemErrorText(errno));
            return 2;
        }
        if (got == 0)
            break;
        if (names.size() + got > kTreeListCap) {
            complain(QStringLiteral("the names on standard input are more than any list of the tree holds"));
            return 2;
        }
        names.append(block, qsizetype(got));
    }
    const CutJobs cut = markInterruptedJobs(tree.fd, treePath, nulListOf(std::move(names)), run);
    for (const QString &failure : cut.failures)
        complain(failure);
    std::printf("%lld %lld\n", static_cast<long long>(cut.interrupted), static_cast<long long>(cut.finished));
    return std::fflush(stdout) == 0 && cut.failures.isEmpty() ? 0 : 1;
}

int listFormats(ImageTool tool)
{
    QByteArray lines;
    for (const QString &suffix : acceptedSuffixes(tool))
        lines += suffix.toUtf8() + '\n';
    std::fwrite(lines.constData(), 1, std::size_t(lines.size()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(argv[i]);
    CommandLine line;
    const QString why = parseCommandLine(arguments, &line);
    if (!why.isEmpty()) {
        complain(why);
        std::fprintf(stderr, "%s\n", usageText().toLocal8Bit().constData());
        return 2;
    }
    if (line.mode == CommandLine::Mode::Check)
        return 0;
    if (line.mode == CommandLine::Mode::Formats)
        return listFormats(line.tool);
    if (line.mode == CommandLine::Mode::Version) {
        std::printf("vantrel-report %s\n", kVantrelVersion);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    const QString treePath = QFile::decodeName(line.paths[0]);
    const DirectoryHandle tree = openDirectory(treePath);
    if (!tree.isOpen()) {
        complain(treePath + QStringLiteral(" is no directory that can be opened"));
        return 2;
    }
    switch (line.mode) {
    case CommandLine::Mode::Names:
        return writeNames(tree, treePath);
    case CommandLine::Mode::Relist:
        return relist(tree, treePath, line.paths[1], line.keepOutputs);
    case CommandLine::Mode::Prepare:
        return prepare(tree, treePath, line.paths[1], line.paths[2], line.paths[3], line.content, line.run);
    case CommandLine::Mode::Interrupted:
        return tellInterrupted(tree, treePath, line.run);
    case CommandLine::Mode::Stale:
        return listStale(tree, treePath, line.paths[1], line.content);
    case CommandLine::Mode::Summary:
    case CommandLine::Mode::Check:
    case CommandLine::Mode::Formats:
    case CommandLine::Mode::Version:
        break;
    }
    return writeSummary(tree, treePath, line);
}
