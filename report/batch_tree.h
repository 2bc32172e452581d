#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "report/image_record.h"

// The files of an output tree that vantrel-batch reads and writes besides the
// images' own directories.

// The entries of a NUL-separated list (images.list), empty ones left out.
// False when the file cannot be read.
bool readNulList(const QString &path, QList<QByteArray> *entries);

// The output directory names of the images, in list order (see output_names.h).
QStringList outputNames(const QList<QByteArray> &images);

// The names that more than one image would use, sorted; empty when every
// image has a directory of its own.
QStringList sharedNames(const QStringList &names);

// Each image's record, from OUTPUT_TREE/NAME/result.json.
QList<ImageRecord> readRecords(const QString &outputTree, const QStringList &names);
