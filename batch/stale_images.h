#pragma once

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QStringList>

#include "batch/lists.h"

// Which images of a batch must be measured again for `vantrel-batch
// --update`: those whose output directory does not hold a complete, current
// measurement of the image as it is now.

// Whether the image at `image` (raw bytes) must be measured again, judged by
// the files in its output directory `name` below the open output tree
// (reached and read as readRecord does): the directory cannot be reached,
// there is no result.json that is a regular file, or none that
// reads as a result document; a measured document has no readable qc.json
// beside it; source.json is missing, unreadable or not of the shape
// `vantrel-report prepare` writes; its identity differs from the image's now
// (stat() of the image, an image that is gone having an empty one); or,
// with `content`, instead of the identity: its sha256 is missing or differs
// from the content's now.
// A problem report whose image is unchanged is kept: measuring it again
// gives the same report.
bool needsMeasuring(int treeFd, const QString &name, const QByteArray &image, bool content);

// The 1-based positions in the lists of the images that need measuring:
// images[i] is the image's path below inputDir (raw bytes) and names[i] its
// output directory below outputTree.
QList<qsizetype> staleImages(const QString &outputTree, const QByteArray &inputDir, const QList<QByteArray> &images,
                             const QStringList &names, bool content);

// The same over the lists as they are read (names as UTF-8), so that a
// million images cost their paths' bytes and not a string each.
QList<qsizetype> staleImages(const QString &outputTree, const QByteArray &inputDir, const NulList &images,
                             const NulList &names, bool content);
