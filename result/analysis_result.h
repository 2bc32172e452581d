#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// A scope image to store under its fixed file name in the output directory.
struct ScopeImage
{
    QString fileName;
    QByteArray png;
};

// Another file to store beside the document under its fixed name.
struct QualityFile
{
    QString fileName;
    QByteArray bytes;
};

// What one analysis hands to the run driver: the scope images to store, in
// this order, then the quality files when asked for, and then the data of
// the result document. An input that cannot be measured, or a passed
// deadline, gives data with "Status" and "Reason" rows and no other files.
struct AnalysisResult
{
    QList<ScopeImage> scopeImages;
    QList<QualityFile> qualityFiles;
    QJsonObject data;
};
