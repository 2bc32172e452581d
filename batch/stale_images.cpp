/*
 * Decides which images of a batch have to be measured again. For each image needsMeasuring goes
 * through the files in its output directory and answers true at the first that is missing or
 * unfit. The image itself comes last, so the cost of hashing it falls only on images whose output
 * files all passed. The list versions open the output tree once and collect positions.
 */
#include "batch/stale_images.h"

#include "batch/batch_files.h"
#include "batch/json_file.h"
#include "batch/result_state.h"
#include "batch/source_record.h"
#include "common/directory_handle.h"
#include "common/native_file_name.h"
#include "common/quality_names.h"
#include "common/tree_files.h"

bool needsMeasuring(int treeFd, const QString &name, const QByteArray &image, bool content)
{
    const DirectoryHandle directory = openDirectoryBelow(treeFd, encodeFileName(name), false);
    if (!directory.isOpen())
        return true;
    const TreeFileRead document = readTreeFile(directory.fd, kJobDocumentFile, kTreeDocumentCap);
    if (!document.read())
        return true;
    const ResultState state = resultState(document.bytes);
    if (state == ResultState::Broken)
        return true;
    // Only a measured document needs qc.json beside it; a problem report goes on to the source
    // check without one. An empty object counts as no file.
    if (state == ResultState::Measured && readJsonObject(directory.fd, quality_names::kQualityFile).isEmpty())
        return true;
    const std::optional<SourceRecord> source = parseSourceDocument(readJsonObject(directory.fd, kSourceFile));
    if (!source)
        return true;
    // By content, a file that was copied, touched or replaced by the same
    // bytes is the same image: only its digest counts.
    if (content)
        return source->sha256.isEmpty() || source->sha256 != contentHash(image);
    // An image that is gone has an empty identity now, which differs from the one recorded while
    // it was there.
    return source->identity != currentIdentity(image);
}

QList<qsizetype> staleImages(const QString &outputTree, const QByteArray &inputDir, const QList<QByteArray> &images,
                             const QStringList &names, bool content)
{
    // Packs the lists and hands them on, so both versions judge by the same loop.
    return staleImages(outputTree, inputDir, nulList(images), nulList(names), content);
}

QList<qsizetype> staleImages(const QString &outputTree, const QByteArray &inputDir, const NulList &images,
                             const NulList &names, bool content)
{
    const DirectoryHandle tree = openDirectory(outputTree);
    QList<qsizetype> positions;
    // Stops at the end of the shorter list, so that no image is paired with a name that is not
    // there.
    for (qsizetype i = 0; i < images.size() && i < names.size(); ++i) {
        if (needsMeasuring(tree.fd, QString::fromUtf8(names.at(i)), inputDir + '/' + images.at(i), content))
            positions.append(i + 1);
    }
    return positions;
}
