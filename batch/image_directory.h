#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// An image's output directory below the output tree, as the batch's jobs
// make, fill and empty it. The directory is reached from the open tree one
// component at a time and never through a link (common/tree_files.h), so a
// link planted anywhere on its way cannot lead a write or a removal outside
// the tree.

// The files a job may leave in an image's output directory: the result
// document, the scope images, qc.json, thumbnail.jpg and source.json. Only
// these are ever removed.
QList<QByteArray> jobFileNames();

// Readies the directory `name` below the open tree for the image's job: made
// where it is missing, source.json written with these bytes, and what an
// earlier run left at the other names of jobFileNames removed (whatever
// stands there but a directory: a link itself, never its target), the
// latter even when source.json could not be written, so that a failed job
// leaves no older document behind. Empty when all of it was done, else why
// not, naming the path below treePath.
QString prepareImageDirectory(int treeFd, const QString &treePath, const QByteArray &name, const QByteArray &source);

// Removes the files of jobFileNames from the directory `name` below the open
// tree, then each directory that leaves empty, up to the tree itself;
// anything else stays. A directory that cannot be reached without following
// a link is left as it is.
void removeImageOutputs(int treeFd, const QByteArray &name);
