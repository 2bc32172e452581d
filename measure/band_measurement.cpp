#include "measure/band_measurement.h"

#include "decode/row_bytes.h"
#include "stats/pixel_readers.h"

#include <algorithm>
#include <new>

namespace {

// Bands of about this many bytes stay in the processors' caches between
// the decoder writing them and the counter reading them; at least this many
// rows, so that each hand-over carries enough work, unless rows are so long
// that a band would outgrow its limit.
constexpr qsizetype kBandBytes = qsizetype(512) << 10;
constexpr int kMinBandRows = 16;
constexpr qsizetype kMaxBandBytes = qsizetype(8) << 20;
// Enough for the decoder to run ahead while the counter works, within a
// bound: an image of very long rows gets fewer bands.
constexpr int kRingBands = 4;
constexpr qsizetype kMaxRingBytes = qsizetype(32) << 20;

int bandRowsFor(qsizetype bytesPerLine, int height)
{
    const qsizetype rows = std::max<qsizetype>(kBandBytes / bytesPerLine, kMinBandRows);
    const qsizetype bounded = std::max<qsizetype>(1, std::min(rows, kMaxBandBytes / bytesPerLine));
    return int(std::min<qsizetype>(bounded, height));
}

bool readsBandsAlone(QImage::Format format, const QList<QRgb> &colorTable)
{
    QImage probe(1, 1, format);
    probe.setColorTable(colorTable);
    return !probe.isNull() && readsEachRowAlone(probe);
}

} // namespace

BandMeasurement::BandMeasurement(BandPlan plan) : plan(std::move(plan)) {}

BandMeasurement::~BandMeasurement()
{
    closeRing();
}

bool BandMeasurement::begin(const BandLayout &layout)
{
    const QSize storedSize = layout.storedSize;
    const QImage::Format storedFormat = layout.format;
    const QList<QRgb> table(layout.colorTable, layout.colorTable + layout.colorCount);
    if (measurer || storedSize.isEmpty())
        return false;
    if (storedSize != plan.statedSize && storedSize != plan.statedSize.transposed())
        return false;
    if (storedFormat != plan.statedFormat || !readsBandsAlone(storedFormat, table))
        return false;
    stored = storedSize;
    displayed = (plan.orientation & QImageIOHandler::TransformationRotate90) ? storedSize.transposed() : storedSize;
    format = storedFormat;
    colorTable = table;
    bytesPerLine = paddedBytesPerLine(stored.width(), format);
    bandRows = bandRowsFor(bytesPerLine, stored.height());
    measurer.emplace(stored, plan.orientation, plan.withDensities, plan.withQuality);

    if (!plan.threads.isInline()) {
        counter.emplace(plan.threads, [this] { countBands(); }, SideTask::WithoutThread::Drop);
        // No thread free: each band is counted as it comes.
        countAlongside = counter->runsAlongside();
        if (!countAlongside)
            counter.reset();
    }
    const qsizetype bandBytes = bytesPerLine * bandRows;
    const int ringBands =
        countAlongside ? int(std::clamp<qsizetype>(kMaxRingBytes / bandBytes, 1, kRingBands)) : 1;
    const std::lock_guard<std::mutex> lock(mutex);
    bands.resize(std::size_t(ringBands));
    for (int i = 0; i < ringBands; ++i) {
        // Memory that cannot be had declines the image, which Qt's reader
        // then decodes or refuses as it would.
        bands[std::size_t(i)].bytes.reset(new (std::nothrow) uchar[std::size_t(bandBytes)]);
        if (!bands[std::size_t(i)].bytes)
            return false;
        emptyBands.push_back(i);
    }
    return true;
}

// A view of the band's memory for the measurer, which only reads it.
QImage BandMeasurement::viewOf(const Band &band) const
{
    QImage view(static_cast<const uchar *>(band.bytes.get()), stored.width(), band.rows, bytesPerLine, format);
    if (!colorTable.isEmpty())
        view.setColorTable(colorTable);
    return view;
}

BandBuffer BandMeasurement::nextBand(int firstRow)
{
    if (!measurer || filling >= 0 || firstRow != nextRow || firstRow >= stored.height())
        return BandBuffer();
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return !emptyBands.empty(); });
        filling = emptyBands.front();
        emptyBands.pop_front();
    }
    Band &band = bands[std::size_t(filling)];
    band.firstRow = firstRow;
    band.rows = std::min(bandRows, stored.height() - firstRow);
    return BandBuffer{band.bytes.get(), bytesPerLine, firstRow, band.rows};
}

bool BandMeasurement::bandFilled(const BandBuffer &filled)
{
    if (filling < 0 || bands[std::size_t(filling)].bytes.get() != filled.bits
        || bands[std::size_t(filling)].firstRow != filled.firstRow)
        return false;
    Band &band = bands[std::size_t(filling)];
    nextRow = band.firstRow + band.rows;
    if (countAlongside) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            filledBands.push_back(filling);
        }
        changed.notify_all();
    } else {
        measurer->addBand(viewOf(band), band.firstRow);
        const std::lock_guard<std::mutex> lock(mutex);
        emptyBands.push_back(filling);
    }
    filling = -1;
    if (plan.deadline.ranOut()) {
        ranOut = true;
        return false;
    }
    return true;
}

void BandMeasurement::countBands()
{
    for (;;) {
        int index;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return !filledBands.empty() || closing; });
            if (filledBands.empty())
                return;
            index = filledBands.front();
            filledBands.pop_front();
        }
        Band &band = bands[std::size_t(index)];
        measurer->addBand(viewOf(band), band.firstRow);
        {
            const std::lock_guard<std::mutex> lock(mutex);
            emptyBands.push_back(index);
        }
        changed.notify_all();
    }
}

// Lets the counter finish the bands already filled, then ends it.
void BandMeasurement::closeRing()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        closing = true;
    }
    changed.notify_all();
    counter.reset();
}

std::optional<PixelMeasurement> BandMeasurement::finish(bool decoded)
{
    closeRing();
    if (!decoded || ranOut || !measurer || nextRow != stored.height())
        return std::nullopt;
    return measurer->finish();
}
