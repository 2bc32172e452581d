#pragma once

#include <QString>

#include <functional>

#include "report/flag_rules.h"
#include "report/image_record.h"

// The records of the images of an output tree, read from the files in each
// image's output directory for the summary and the report.

// The record of one image from the files in its output directory, without
// flags: from result.json ("failed" when it is there but cannot be read;
// without one, whether source.json is there: "interrupted" if it tells
// so, else "failed", and "not-run" without one), source.json's type, and beside a measured document qc.json and
// whether thumbnail.jpg is there.
// The directory is reached from the open output tree one component at a
// time without following a link: something else in the way of it reads as
// "failed", a directory that is not there as "not-run".
ImageRecord readRecord(int treeFd, const QString &name);

// Each image's record, from the files in OUTPUT_TREE/NAME/ as readRecord
// reads them and with its flags at these settings, handed to take in list
// order: those of count images whose output directory names nameAt gives by
// position. The files are read a few thousand images ahead on as many
// threads as there are cores (nameAt is called on them), so only those
// records are held.
void readRecordsInOrder(const QString &outputTree, qsizetype count, const std::function<QString(qsizetype)> &nameAt,
                        const FlagSettings &settings, const std::function<void(const ImageRecord &)> &take);
