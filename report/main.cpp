// vantrel-report: the helper of vantrel-batch that names the images' output
// directories, notes what each image was when its job started, tells which
// images must be measured again, and writes the summary of an output tree.
//
//   vantrel-report names OUTPUT_TREE     images.list -> outputs.list
//   vantrel-report summary OUTPUT_TREE [--threshold NAME=VALUE]... [--fail-on FLAG[,FLAG...]] [--command TEXT]
//                                        images.list and the images' files ->
//                                        summary.csv, summary.jsonl, report.html
//                                        (and batch.json with --command);
//                                        the tally on standard output
//   vantrel-report source IMAGE DIR [--content]
//                                        the image -> DIR/source.json
//   vantrel-report stale OUTPUT_TREE INPUT_DIR [--content]
//                                        the 1-based positions in images.list of
//                                        the images to measure again, each
//                                        followed by NUL, on standard output
//
// Exit status: 0 done; 1 a file could not be written (source: source.json);
// 2 a wrong command line, no readable images.list (stale: or outputs.list,
// or lists of different lengths), or output directories that are not each
// image's own (shared, one inside another, or where the batch keeps its own
// files); 3 (summary) everything written, but an image raised a flag that
// --fail-on names.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "common/atomic_write.h"
#include "report/batch_settings.h"
#include "report/batch_tree.h"
#include "report/command_line.h"
#include "report/json_file.h"
#include "report/message_text.h"
#include "report/name_clashes.h"
#include "report/source_record.h"
#include "report/stale_images.h"
#include "report/summary_files.h"
#include "report/tally.h"

namespace {
void complain(const QString &message)
{
    std::fprintf(stderr, "vantrel-report: %s\n", terminalText(message).toLocal8Bit().constData());
}

// Writes a file of the tree whole or not at all, as the tool writes its own;
// says why on standard error when that failed.
bool saveFile(const QString &path, const QByteArray &bytes)
{
    const QString why = atomicWriteError(path, bytes);
    if (!why.isEmpty())
        complain(QStringLiteral("cannot write ") + path + QStringLiteral(": ") + why);
    return why.isEmpty();
}

bool readList(const QDir &tree, const QString &name, NulList *entries)
{
    if (readNulList(tree.filePath(name), entries))
        return true;
    complain(tree.filePath(name) + QStringLiteral(" cannot be read"));
    return false;
}

int writeNames(const QDir &tree, const NulList &images)
{
    const NulList names = outputNameList(images);
    const QList<NameClash> clashes = nameClashes(names);
    for (const NameClash &clash : clashes)
        complain(QStringLiteral("output directory ") + describeClash(clash));
    if (!clashes.isEmpty())
        return 2;
    return saveFile(tree.filePath(QStringLiteral("outputs.list")), names.bytes) ? 0 : 1;
}

int writeSummary(const QDir &tree, const NulList &images, const CommandLine &line)
{
    const BatchSettings stored = line.command ? BatchSettings()
                                              : parseBatchSettings(readJsonObject(tree.filePath(kBatchSettingsFile)));
    const BatchSettings settings = summarySettings(line.command, line.thresholds, stored);
    int status = 0;
    if (line.command && !saveFile(tree.filePath(kBatchSettingsFile), batchSettingsDocument(settings)))
        status = 1;

    const SummaryOutcome outcome = writeSummaryFiles(tree.path(), images, settings, line.failOn);
    for (const QString &failure : outcome.failures)
        complain(failure);
    if (!outcome.failures.isEmpty())
        status = 1;
    const QByteArray tally = tallyText(outcome.tally, settings.command).toUtf8();
    std::fwrite(tally.constData(), 1, std::size_t(tally.size()), stdout);
    return status != 0 ? status : outcome.flagRaised ? 3 : 0;
}

int writeSource(const QByteArray &image, const QByteArray &directory, bool content)
{
    const QByteArray document = sourceDocument(describeImage(image, content));
    const int dirFd = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const QString target = QFile::decodeName(directory) + QLatin1Char('/') + kSourceFile;
    if (dirFd < 0) {
        complain(QStringLiteral("cannot write ") + target + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
        return 1;
    }
    const QString why = atomicWriteErrorAt(dirFd, kSourceFile.toUtf8(), document);
    ::close(dirFd);
    if (!why.isEmpty())
        complain(QStringLiteral("cannot write ") + target + QStringLiteral(": ") + why);
    return why.isEmpty() ? 0 : 1;
}

int listStale(const QDir &tree, const QByteArray &inputDir, bool content)
{
    NulList images, outputs;
    if (!readList(tree, QStringLiteral("images.list"), &images) || !readList(tree, QStringLiteral("outputs.list"), &outputs))
        return 2;
    if (images.size() != outputs.size()) {
        complain(QStringLiteral("images.list and outputs.list of %1 do not list the same images").arg(tree.path()));
        return 2;
    }
    QByteArray positions;
    for (const qsizetype position : staleImages(tree.path(), inputDir, images, outputs, content))
        positions += QByteArray::number(position) + '\0';
    std::fwrite(positions.constData(), 1, std::size_t(positions.size()), stdout);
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
    if (line.mode == CommandLine::Mode::Source)
        return writeSource(line.paths[0], line.paths[1], line.content);
    const QDir tree(QFile::decodeName(line.paths[0]));
    if (line.mode == CommandLine::Mode::Stale)
        return listStale(tree, line.paths[1], line.content);
    NulList images;
    if (!readList(tree, QStringLiteral("images.list"), &images))
        return 2;
    return line.mode == CommandLine::Mode::Names ? writeNames(tree, images) : writeSummary(tree, images, line);
}
