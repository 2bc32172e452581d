#pragma once

#include <QImage>
#include <QSize>

#include <vector>

// Pixels whose red, green and blue all sit at one end of the range.
struct ExtremePixels
{
    quint64 all255 = 0;
    quint64 all0 = 0;
};

// An image summed over a smaller grid of cells, each pixel weighted by the
// area it shares with each cell. Areas are counted in whole units (a source
// pixel is cells.width() x cells.height() units, a cell is source.width() x
// source.height()), so the sums are exact integers and add up the same in
// any order. Per cell, four sums: red, green and blue each times alpha, and
// alpha; an image without alpha counts alpha as 255.
struct AreaSums
{
    QSize source;
    QSize cells;
    std::vector<quint64> sums; // 4 per cell, row-major

    // The area of one cell in units: the weight of a cell wholly covered.
    quint64 cellArea() const { return quint64(source.width()) * quint64(source.height()); }
};

// The one extra pass that the quality figures need over every pixel, read
// as the statistics read them (QImage::pixelColor): the pixels at either end
// of the range in all three channels, and the area sums of a smaller image.
// Bands come in any order, as stored in the file; cells is the size of the
// smaller image in the same orientation, no larger than storedSize either way.
class QualityTally
{
public:
    QualityTally(QSize storedSize, QSize cells);

    void addBand(const QImage &band, int firstStoredRow);
    // Takes in everything another tally of the same image counted.
    void merge(QualityTally &other);

    ExtremePixels extremes() const { return counted; }
    // The sums of everything added; the tally is spent.
    AreaSums takeAreaSums();

    // Along one axis, how source pixels fall into cells: pixels up to
    // fullEnd (from the previous cell's end) lie wholly in the cell; when
    // overlap is not 0, pixel fullEnd shares overlap units with it and the
    // rest of its units with the next cell.
    struct Span
    {
        int fullEnd;
        quint32 overlap;
    };

private:
    // The first cell row a stored row falls in, and the units it shares with
    // it: all of its cells.height() units when it lies wholly inside.
    struct RowShare
    {
        int cellRow;
        quint64 overlap;
    };
    RowShare rowShare(int storedRow) const;

    template <bool kAlpha, typename Reader>
    void addToColumns(const Reader &reader);
    template <bool kAlpha, typename Reader>
    void weighRow(const Reader &reader, RowShare share);
    void flushColumns();
    void addToCellRow(int cellRow, quint64 weight);

    AreaSums area;
    std::vector<Span> columnSpans;
    ExtremePixels counted;
    // Per-column sums of the rows that lie wholly inside one cell row,
    // weighed into it once: planes of red, green and blue (each times
    // alpha) and alpha, the alpha plane unused for opaque rows.
    bool sumsColumns = false;
    std::vector<quint32> columns;
    int pendingCellRow = -1;
    bool translucentPending = false;
    quint64 summedRows = 0;
    // One line of cells' sums.
    std::vector<quint64> rowSums;
};
