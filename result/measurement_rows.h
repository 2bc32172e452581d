#pragma once

#include "result/analysis_result.h"
#include "scopes/scope_catalogue.h"
#include "stats/pixel_statistics.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSize>

// The document's rows of a measured image, a group at a time.

// Width, Height, Pixels, the means, the alpha, clipped and shadow counts:
// the thirteen rows of the statistics of an image of the displayed size.
QJsonArray statisticsRows(QSize displayedSize, const PixelStatistics &statistics);

// The drawn scopes' rows, each scope's own rows just before the row that
// names its image, and the images to store, both in the scopes' order.
struct ScopeRows
{
    QJsonArray rows;
    QList<ScopeImage> images;
};
ScopeRows scopeRows(const QList<DrawnScope> &scopes);

// The statistics rows, then the scopes' rows, then the convention, wrapped.
QJsonObject measuredData(const QJsonArray &statistics, const QJsonArray &scopes);
