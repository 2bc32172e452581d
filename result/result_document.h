#pragma once

#include "common/result_names.h"
#include "decode/input_decoding.h"
#include "result/analysis_result.h"
#include "scopes/scope_catalogue.h"
#include "stats/pixel_statistics.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSize>
#include <QString>

// The result document: its rows, a group at a time, each row one name and
// value, wrapped as {"Vantrel": {"value": rows}}.

// Width, Height, Pixels, the means, the alpha, clipped and shadow counts:
// the thirteen rows of the statistics of an image of the displayed size.
QJsonArray statisticsRows(QSize displayedSize, const PixelStatistics &statistics);

// The drawn scopes' rows, each scope's own rows just before the row that
// names its image ({"type": "image", "value": file name}), and the images to
// store, both in the scopes' order.
struct ScopeRows
{
    QJsonArray rows;
    QList<ScopeImage> images;
};
ScopeRows scopeRows(const QList<DrawnScope> &scopes);

// The statistics rows, then the scopes' rows, then the convention, wrapped.
QJsonObject measuredData(const QJsonArray &statistics, const QJsonArray &scopes);

// The two rows {"Status": code} and {"Reason": message}, wrapped.
QJsonObject problemData(const QString &code, const QString &message);
QJsonObject deadlineData(quint32 deadlineMs);
// The report of an input that could not be decoded (problem is not None).
QJsonObject inputProblemData(DecodeProblem problem, const QString &suffix, quint64 statedPixels);

QString conventionText();

// The whole document as written: the data in its envelope.
QByteArray resultDocument(const QJsonObject &data);
