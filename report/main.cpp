// vantrel-report: the helper of vantrel-batch that names the images' output
// directories and writes the summary of an output tree.
//
//   vantrel-report names OUTPUT_TREE     images.list -> outputs.list
//   vantrel-report summary OUTPUT_TREE   images.list and the documents ->
//                                        summary.csv, summary.jsonl, report.html
//
// Exit status: 0 done, 1 a file could not be written, 2 a wrong command line,
// no readable images.list, or output directories that are not each image's
// own (shared, one inside another, or where the batch keeps its own files).

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <cstdio>

#include "files/atomic_write.h"
#include "report/batch_tree.h"
#include "report/html_report.h"
#include "report/message_text.h"
#include "report/name_clashes.h"
#include "report/summary_text.h"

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

int writeNames(const QDir &tree, const QStringList &names)
{
    const QList<NameClash> clashes = nameClashes(names);
    for (const NameClash &clash : clashes)
        complain(QStringLiteral("output directory ") + describeClash(clash));
    if (!clashes.isEmpty())
        return 2;
    QByteArray list;
    for (const QString &name : names)
        list += name.toUtf8() + '\0';
    return saveFile(tree.filePath(QStringLiteral("outputs.list")), list) ? 0 : 1;
}

int writeSummary(const QDir &tree, const QStringList &names)
{
    const QList<ImageRecord> records = readRecords(tree.path(), names);
    const QList<QPair<QString, QByteArray>> files = {
        {QStringLiteral("summary.csv"), summaryCsv(records)},
        {QStringLiteral("summary.jsonl"), summaryJsonLines(records)},
        {QStringLiteral("report.html"), htmlReport(records)},
    };
    int status = 0;
    for (const auto &[name, bytes] : files) {
        if (bytes.isEmpty() && !records.isEmpty()) {
            complain(QStringLiteral("cannot make ") + name);
            status = 1;
        } else if (!saveFile(tree.filePath(name), bytes)) {
            status = 1;
        }
    }
    return status;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString mode = arguments.value(1);
    if (arguments.size() != 3 || (mode != QStringLiteral("names") && mode != QStringLiteral("summary"))) {
        complain(QStringLiteral("usage: vantrel-report names|summary OUTPUT_TREE"));
        return 2;
    }
    const QDir tree(arguments[2]);
    QList<QByteArray> images;
    if (!readNulList(tree.filePath(QStringLiteral("images.list")), &images)) {
        complain(tree.filePath(QStringLiteral("images.list")) + QStringLiteral(" cannot be read"));
        return 2;
    }
    const QStringList names = outputNames(images);
    return mode == QStringLiteral("names") ? writeNames(tree, names) : writeSummary(tree, names);
}
