#pragma once

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>

#include "report/flag_rules.h"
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

// The record of one image from the files in its output directory (see
// readRecords), without flags.
ImageRecord readRecord(const QDir &directory, const QString &name);

// Each image's record, from the files in OUTPUT_TREE/NAME/: result.json ("failed"
// when it is there but cannot be read; without one, whether source.json is
// there: "failed" if so, "not-run" if not), source.json's type, and beside a measured document qc.json and
// whether thumbnail.jpg is there; with its flags at these thresholds.
QList<ImageRecord> readRecords(const QString &outputTree, const QStringList &names, const Thresholds &thresholds);
