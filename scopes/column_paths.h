#pragma once

#include <QPainterPath>
#include <QPointF>

#include <vector>

// A path as the strip fill (strip_fill.h) sees it from one strip of pixel
// columns: why a run of edges wholly left or right of the strip can be
// replaced by a detour is told there.

using Subpath = std::vector<QPointF>;

// The subpaths of a path of straight lines, each without the closing edge
// that the rasteriser adds from its last point back to its first.
std::vector<Subpath> subpathsOf(const QPainterPath &path);

// The closed subpaths as seen from pixel columns [left, right): the edges
// that reach those columns, each run of edges wholly left or right of them
// replaced by its detour (left: column -1; right: column imageWidth or
// `right`, whichever is larger). Subpaths that never reach the columns are
// left out. A point less than 1/64 pixel left of the columns counts as in
// them, since rounding may carry it there.
QPainterPath pathForColumns(const std::vector<Subpath> &subpaths, Qt::FillRule fillRule, int left, int right,
                            int imageWidth);
