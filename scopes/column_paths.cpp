#include "scopes/column_paths.h"

#include <cstddef>

namespace {

enum class Reach { Left, Right, Strip };

// The rasteriser rounds x to 1/64 pixel. A point counts as left of column
// `left` only when it is at least 1/64 pixel before it, so that no rounding
// can bring it into that column; the products are exact in a double.
bool whollyLeft(double x, int left)
{
    return x * 64.0 <= double(left) * 64.0 - 1.0;
}

bool whollyRight(double x, int right)
{
    return x >= double(right);
}

Reach reachOf(const QPointF &from, const QPointF &to, int left, int right)
{
    if (whollyLeft(from.x(), left) && whollyLeft(to.x(), left))
        return Reach::Left;
    if (whollyRight(from.x(), right) && whollyRight(to.x(), right))
        return Reach::Right;
    return Reach::Strip;
}

// Horizontal edges add nothing, and the rasteriser walks a vertical edge
// only over the rows it is working on, where a slanted one would cost its
// whole height.
void addDetour(QPainterPath &out, const QPointF &from, const QPointF &to, double column)
{
    out.lineTo(column, from.y());
    out.lineTo(column, to.y());
    out.lineTo(to);
}

// Adds one closed subpath, starting at an edge that reaches the strip.
void addReachingEdges(QPainterPath &out, const Subpath &points, int left, int right, double leftDetour,
                      double rightDetour)
{
    const std::size_t count = points.size();
    std::vector<Reach> reach(count);
    std::size_t start = count;
    for (std::size_t i = 0; i < count; ++i) {
        reach[i] = reachOf(points[i], points[(i + 1) % count], left, right);
        if (reach[i] == Reach::Strip && start == count)
            start = i;
    }
    if (start == count)
        return; // a closed subpath wholly on one side climbs no net height in any row
    out.moveTo(points[start]);
    std::size_t k = 0;
    while (k < count) {
        const std::size_t i = (start + k) % count;
        if (reach[i] == Reach::Strip) {
            out.lineTo(points[(i + 1) % count]);
            ++k;
            continue;
        }
        std::size_t runEnd = k + 1;
        while (runEnd < count && reach[(start + runEnd) % count] == reach[i])
            ++runEnd;
        addDetour(out, points[i], points[(start + runEnd) % count],
                  reach[i] == Reach::Left ? leftDetour : rightDetour);
        k = runEnd;
    }
}

} // namespace

std::vector<Subpath> subpathsOf(const QPainterPath &path)
{
    std::vector<Subpath> subpaths;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        if (element.isMoveTo() || subpaths.empty())
            subpaths.emplace_back();
        subpaths.back().emplace_back(element.x, element.y);
    }
    return subpaths;
}

QPainterPath pathForColumns(const std::vector<Subpath> &subpaths, Qt::FillRule fillRule, int left, int right,
                            int imageWidth)
{
    QPainterPath out;
    out.setFillRule(fillRule);
    for (const Subpath &points : subpaths)
        addReachingEdges(out, points, left, right, -1.0, double(std::max(right, imageWidth)));
    return out;
}
