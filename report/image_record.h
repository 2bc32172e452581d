#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include "report/flag_rules.h"

// What one image's files say, as the summary and the report need it. Built
// from the files in its output directory alone, never from the job log, so
// that it tells the state of the tree after any resume.
struct ImageRecord
{
    // What became of the image, told by how the record was made and never by
    // the status text, which a problem report may set to anything.
    enum class State {
        Measured, // a result document with rows and no Status row
        Problem,  // a problem report: a document with a Status row
        Failed,   // a result document that cannot be read or is no result document, or
                  // none where the job ran (source.json is there)
        NotRun,   // neither a result document nor source.json
        Interrupted, // no result document, and a source.json that tells the job was ended by
                     // the batch stopping (interrupted_jobs.h): it runs again, as one not run
    };
    State state = State::Failed;
    QString path;          // the image's output directory name (see output_names.h)
    QString status;        // "ok", the document's Status code, "failed", "not-run" or "interrupted"
    QString reason;        // the document's Reason, or why there is no usable document
    QJsonObject rows;      // every row of a measured image, name to value
    QStringList rowOrder;  // the row names in document order
    QString type;          // source.json's type (file_type.h), empty when there is none
    QJsonObject quality;   // qc.json as read, beside a measured document only; untrusted
    bool thumbnail = false; // a measured image with thumbnail.jpg beside its document
    QList<Flag> flags;     // the flags raised at the thresholds the summary uses
};

inline const QString recordOk = QStringLiteral("ok");
inline const QString recordFailed = QStringLiteral("failed");
inline const QString recordNotRun = QStringLiteral("not-run");
inline const QString recordInterrupted = QStringLiteral("interrupted");

// The record of the image whose output directory is `path`, from the bytes
// of its result document.
ImageRecord recordFromDocument(const QString &path, const QByteArray &document);

// The record of an image whose job ran (its source.json is there) but left
// no result document: "failed".
ImageRecord recordWithoutDocument(const QString &path);

// The record of an image whose result document is there but cannot be
// opened (no permission, a directory in its place): "failed".
ImageRecord recordWithUnreadableDocument(const QString &path);

// The record of an image whose job the batch ended when it was stopped,
// before the job wrote its document: "interrupted".
ImageRecord interruptedRecord(const QString &path);

// The record of a listed image that no job has run for yet (neither a
// result document nor source.json): "not-run".
ImageRecord notRunRecord(const QString &path);

// The file names of the scope images a measured image's document names, in
// document order (RGB Histogram, Waveform, Vectorscope), each with its row name.
QList<QPair<QString, QString>> scopeImages(const ImageRecord &record);
