#pragma once

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <string_view>
#include <vector>

#include "report/flag_rules.h"
#include "report/image_record.h"

// The files of an output tree that vantrel-batch reads and writes besides the
// images' own directories.

// The entries of a NUL-separated list in one block of bytes, so that a
// million paths cost their own bytes and an offset each.
struct NulList
{
    QByteArray bytes;              // the entries, each ended by NUL
    std::vector<qsizetype> starts; // where each entry begins in bytes

    qsizetype size() const { return qsizetype(starts.size()); }
    std::string_view view(qsizetype i) const { return std::string_view(bytes.constData() + starts[std::size_t(i)]); }
    QByteArray at(qsizetype i) const;
    void append(const QByteArray &entry); // an entry holds no NUL
};

// The entries of a NUL-separated list (images.list), empty ones left out.
// False when the file cannot be read.
bool readNulList(const QString &path, NulList *list);
bool readNulList(const QString &path, QList<QByteArray> *entries);

// The entries, in order, as a list of the same entries.
NulList nulList(const QList<QByteArray> &entries);
NulList nulList(const QStringList &entries); // UTF-8

// The output directory names of the images, in list order (see output_names.h),
// as UTF-8.
NulList outputNameList(const NulList &images);

// The record of one image from the files in its output directory, without
// flags: from result.json ("failed" when it is there but cannot be read;
// without one, whether source.json is there: "failed" if so, "not-run" if
// not), source.json's type, and beside a measured document qc.json and
// whether thumbnail.jpg is there.
ImageRecord readRecord(const QDir &directory, const QString &name);

// Each image's record, from the files in OUTPUT_TREE/NAME/ as readRecord
// reads them and with its flags at these thresholds, handed to take in list
// order: those of count images whose output directory names nameAt gives by
// position. The files are read a few thousand images ahead on as many
// threads as there are cores (nameAt is called on them), so only those
// records are held.
void readRecordsInOrder(const QString &outputTree, qsizetype count, const std::function<QString(qsizetype)> &nameAt,
                        const Thresholds &thresholds, const std::function<void(const ImageRecord &)> &take);
