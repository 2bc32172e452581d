#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

#include <sys/stat.h>

// source.json: what the batch saw of an image when its job started, so that
// a later run can tell which images changed since, and the summary can tell
// a job that ran from one that never did. Written by
// `vantrel-report source IMAGE DIR [--content]` before the image is measured:
//   {"type": "png", "identity": "size=123;modified=1734370000.123456789;inode=456",
//    "sha256": "<64 lower-case hex digits>", "run": "<32 lower-case hex digits>",
//    "interrupted": true}
// sha256 only with --content; run, the batch run that started the job, when
// the batch names it; interrupted only once that run, stopped, has told that
// it ended the job itself (interrupted_jobs.h).

inline const QString kSourceFile = QStringLiteral("source.json");

struct SourceRecord
{
    QString type;     // sniffFileType's name (file_type.h)
    QString identity; // fileIdentity of the image, empty when stat() failed
    QString sha256;   // lower-case hex of the content's SHA-256; empty when not taken
    QString run;      // the batch run that started the job (isRunToken); empty when not named
    bool interrupted = false; // that run was stopped while the job ran, and ended it
};

// Whether text can name a batch run: 32 lower-case hex digits, which the
// batch draws at random for each run, so that no earlier file and no file
// of a tree from elsewhere names the run that reads it.
bool isRunToken(const QString &text);

// "size=S;modified=SECONDS.NANOSECONDS;inode=I" (nanoseconds nine
// digits): changes when the file is rewritten, replaced or touched.
QString fileIdentity(const struct stat &status);

// What the file at `path` (raw bytes, as the file system names it) is now.
// A file that cannot be opened is "unknown" with the identity stat() gives,
// or an empty one when stat() fails too; anything but a regular file is
// "unknown" and never read (a FIFO would block). With `content` its SHA-256
// is taken, unless the file cannot be read to its end.
SourceRecord describeImage(const QByteArray &path, bool content);

// The identity of the file at `path` now; empty when stat() fails.
QString currentIdentity(const QByteArray &path);

// The SHA-256 of the file's content in lower-case hex; empty when it cannot
// be read to its end, or is no regular file.
QString contentHash(const QByteArray &path);

// source.json's bytes for the record.
QByteArray sourceDocument(const SourceRecord &record);

// The record source.json holds, when it has the shape sourceDocument writes:
// an object whose "type" is one of the type names and whose "identity" is a
// string; "sha256", when there, 64 lower-case hex digits; "run", when there,
// a run token; "interrupted", when there, true. Anything else is nullopt.
std::optional<SourceRecord> parseSourceDocument(const QJsonObject &document);
