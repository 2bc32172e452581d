#include "qc/visible_tally.h"

#include "scopes/density_cells.h"
#include "stats/pixel_readers.h"

void VisibleDeltas::merge(const VisibleDeltas &other)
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

// What a run of `count` pixels of colour p takes from the channels and the
// extremes, read as the statistics read them.
void takeColours(const Rgba8 &p, qint64 count, VisibleDeltas &deltas)
{
    const qint64 d = (qint64(p.a) - qint64(kOpaqueWeight)) * count;
    deltas.red[std::size_t(p.r)] += d;
    deltas.green[std::size_t(p.g)] += d;
    deltas.blue[std::size_t(p.b)] += d;
    deltas.all255 += (p.r & p.g & p.b) == 255 ? d : 0;
    deltas.all0 += (p.r | p.g | p.b) == 0 ? d : 0;
    deltas.weight += d;
}

// The same from the luma levels and the chroma cells, placed as the
// densities place them.
void takePlaces(const Rgba8 &p, qint64 count, const DensityCells &place, VisibleDeltas &deltas)
{
    const qint64 d = (qint64(p.a) - qint64(kOpaqueWeight)) * count;
    const DensityCells::Cells cells = place.place(p);
    deltas.luma[std::size_t(cells.lumaRow)] += d;
    deltas.chroma[std::size_t(cells.chromaCell)] += d;
}

bool sameColour(const Rgba8 &a, const Rgba8 &b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// Hands take(p, count) every run of equal pixels that are not opaque, in
// one reading of the band.
template <typename Take>
void sweepRuns(const QImage &band, StraightColour reading, const Take &take)
{
    const int width = band.width();
    const int height = band.height();
    withPixelReader(band, reading, [&](auto reader) {
        Rgba8 run{0, 0, 0, 255};
        qint64 count = 0;
        for (int y = 0; y < height; ++y) {
            reader.beginRow(y);
            for (int x = 0; x < width; ++x) {
                const Rgba8 p = reader.pixel(x);
                if (p.a == 255)
                    continue;
                if (count > 0 && sameColour(p, run)) {
                    ++count;
                    continue;
                }
                if (count > 0)
                    take(run, count);
                run = p;
                count = 1;
            }
        }
        if (count > 0)
            take(run, count);
    });
}

} // namespace

void VisibleTally::addBand(const QImage &band)
{
    const DensityCells &place = sharedDensityCells();
    if (straightReadingsAgree(band.format())) {
        sweepRuns(band, StraightColour::AsQColor, [&](const Rgba8 &p, qint64 count) {
            takeColours(p, count, deltas);
            takePlaces(p, count, place, deltas);
        });
        return;
    }
    // The two readings round premultiplied and palette colours apart; each
    // delta keeps the reading of the count it corrects.
    sweepRuns(band, StraightColour::AsQColor, [&](const Rgba8 &p, qint64 count) { takeColours(p, count, deltas); });
    sweepRuns(band, StraightColour::AsArgb32Conversion,
              [&](const Rgba8 &p, qint64 count) { takePlaces(p, count, place, deltas); });
}
