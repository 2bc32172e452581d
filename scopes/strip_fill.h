#pragma once

#include <QBrush>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

// QPainter's antialiased rasteriser gathers a fill's cells in an 8 KiB pool
// (about 150 cells); when they do not fit it splits the rows into bands, walks
// every edge over its whole height again for each band, and keeps each
// row's cells in a sorted list. A path with hundreds of tall edges side by
// side, like the histogram of an image whose levels were stretched (every
// other bin empty), costs it close to a second. These functions draw the
// same pixels one strip of pixel columns at a time, each strip from the few
// edges that reach it.
//
// Why the pixels are the same: the rasteriser gives a pixel the coverage of
// its own cell plus the heights that the edges to its left climb within its
// row. A run of edges wholly left of the strip climbs, in each row, just
// what any path between the run's two ends climbs there; so it is replaced
// by a detour through a column outside the image: horizontal, vertical,
// horizontal, over the same y coordinates. Edges wholly right of the strip
// add nothing to it and get the same kind of detour, past the right border.
// The edges that reach the strip are kept point for point, and the strip is
// clipped, so each of its pixels gets the same coverage and the same blend.

// Draws what painter.fillPath(path, brush) draws, in strips stripWidth
// pixels wide; 0 lets the height of the path's edges decide, and a path
// with few rows to walk is filled at once. Falls back to fillPath itself
// unless the strips are known to give the same pixels: an active painter on
// a QImage in Format_ARGB32_Premultiplied, antialiasing on, no transform, no
// clip, SourceOver, a solid colour brush and a path of straight lines.
// When the path is cut into strips they are drawn on a thread of the global
// QThreadPool while the caller waits (see onGlobalPoolThread), unless none
// is free; the painter is not touched by the calling thread meanwhile.
void fillPathInStrips(QPainter &painter, const QPainterPath &path, const QBrush &brush, int stripWidth = 0);

// Draws what painter.strokePath(path, pen) draws, by filling in strips the
// outline that QPainter's stroker makes, for an open polyline and a solid,
// non-cosmetic pen wider than one pixel whose joins and caps have no curves.
// Anything else, or the painter states fillPathInStrips refuses, goes to
// strokePath itself.
void strokePathInStrips(QPainter &painter, const QPainterPath &path, const QPen &pen, int stripWidth = 0);
