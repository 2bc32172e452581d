#include "qc/visible_tally.h"

#include "scopes/density_cells.h"
#include "stats/pixel_readers.h"

void VisibleCounts::merge(const VisibleCounts &other)
{
    for (std::size_t level = 0; level < luma.size(); ++level) {
        luma[level] += other.luma[level];
        red[level] += other.red[level];
        green[level] += other.green[level];
        blue[level] += other.blue[level];
    }
    for (std::size_t cell = 0; cell < chroma.size(); ++cell)
        chroma[cell] += other.chroma[cell];
    all255 += other.all255;
    all0 += other.all0;
    weight += other.weight;
}

namespace {

// The channels and the extremes read as the statistics read them.
void addColours(const Rgba8 &p, VisibleCounts &counts)
{
    const quint64 w = quint64(p.a);
    counts.red[std::size_t(p.r)] += w;
    counts.green[std::size_t(p.g)] += w;
    counts.blue[std::size_t(p.b)] += w;
    counts.all255 += (p.r & p.g & p.b) == 255 ? w : 0;
    counts.all0 += (p.r | p.g | p.b) == 0 ? w : 0;
    counts.weight += w;
}

// The luma level and the chroma cell placed as the densities place them.
void addPlaces(const Rgba8 &p, const DensityCells &place, VisibleCounts &counts)
{
    const DensityCells::Cells cells = place.place(p);
    counts.luma[std::size_t(cells.lumaRow)] += quint64(p.a);
    counts.chroma[std::size_t(cells.chromaCell)] += quint64(p.a);
}

template <typename Add>
void sweep(const QImage &band, StraightColour reading, const Add &add)
{
    const int width = band.width();
    const int height = band.height();
    withPixelReader(band, reading, [&](auto reader) {
        for (int y = 0; y < height; ++y) {
            reader.beginRow(y);
            for (int x = 0; x < width; ++x) {
                const Rgba8 p = reader.pixel(x);
                if (p.a != 0)
                    add(p);
            }
        }
    });
}

} // namespace

void VisibleTally::addBand(const QImage &band)
{
    const DensityCells &place = sharedDensityCells();
    if (straightReadingsAgree(band.format())) {
        sweep(band, StraightColour::AsQColor, [&](const Rgba8 &p) {
            addColours(p, counts);
            addPlaces(p, place, counts);
        });
        return;
    }
    // The two readings round premultiplied and palette colours apart; each
    // figure keeps the reading its unweighted form has.
    sweep(band, StraightColour::AsQColor, [&](const Rgba8 &p) { addColours(p, counts); });
    sweep(band, StraightColour::AsArgb32Conversion, [&](const Rgba8 &p) { addPlaces(p, place, counts); });
}
