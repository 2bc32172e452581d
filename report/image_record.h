#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// What one image's result document says, as the summary and the report need
// it. Built from the document alone, never from the job log, so that it tells
// the state of the tree after any resume.
struct ImageRecord
{
    QString path;          // the image's output directory name (see output_names.h)
    QString status;        // "ok", the document's Status code, or "failed"
    QString reason;        // the document's Reason, or why there is no usable document
    QJsonObject rows;      // every row of a measured image, name to value
    QStringList rowOrder;  // the row names in document order
};

inline const QString recordOk = QStringLiteral("ok");
inline const QString recordFailed = QStringLiteral("failed");

// The record of the image whose output directory is `path`, from the bytes
// of its result document.
ImageRecord recordFromDocument(const QString &path, const QByteArray &document);

// The record of an image that has no result document.
ImageRecord recordWithoutDocument(const QString &path);

// The file names of the scope images a measured image's document names, in
// document order (RGB Histogram, Waveform, Vectorscope), each with its row name.
QList<QPair<QString, QString>> scopeImages(const ImageRecord &record);
