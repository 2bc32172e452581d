#pragma once

#include "decode/band_sink.h"
#include "measure/pixel_measurement.h"

#include <QImage>
#include <QImageIOHandler>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// What a measurement in bands expects of the image, from its header.
struct BandPlan
{
    QSize statedSize;
    QImage::Format statedFormat = QImage::Format_Invalid;
    QImageIOHandler::Transformations orientation = QImageIOHandler::TransformationNone;
    bool withDensities = true;
    bool withQuality = false;
    // Count on a thread of its own while the decoder fills the next bands;
    // else each band is counted as soon as it is filled.
    bool countAlongside = true;
    // Asked after each band: true stops the decode.
    std::function<bool()> stopRequested;
};

// Measures an image while a band decoder reads it. The decoder fills bands
// on the calling thread through a small ring of buffers; the filled ones
// are counted by one long-lived measurer. Nothing of an image that was not
// delivered whole is ever reported.
class BandMeasurement final : public BandSink
{
public:
    explicit BandMeasurement(BandPlan plan);
    ~BandMeasurement() override;
    BandMeasurement(const BandMeasurement &) = delete;
    BandMeasurement &operator=(const BandMeasurement &) = delete;

    bool begin(const BandLayout &layout) override;
    BandBuffer nextBand(int firstRow) override;
    bool bandFilled(const BandBuffer &band) override;

    // Once the decoder has returned: waits for the counting to end and gives
    // the measurement when the decoder succeeded and every row was counted.
    std::optional<PixelMeasurement> finish(bool decoded);

    bool stopped() const { return stopRequested; }
    // The image's size on display, once begun.
    QSize displayedSize() const { return displayed; }

private:
    struct Band
    {
        std::unique_ptr<uchar[]> bytes; // not zeroed: the decoder writes every line
        int firstRow = 0;
        int rows = 0;
    };

    QImage viewOf(const Band &band) const;
    void countBands();
    void closeRing();

    BandPlan plan;
    std::optional<PixelMeasurer> measurer;
    QSize stored;
    QSize displayed;
    QImage::Format format = QImage::Format_Invalid;
    QList<QRgb> colorTable;
    qsizetype bytesPerLine = 0;
    int bandRows = 0;
    int nextRow = 0;
    int filling = -1; // the band the decoder holds
    bool stopRequested = false;

    std::vector<Band> bands;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<int> emptyBands;
    std::deque<int> filledBands;
    bool closing = false;
    std::thread counter;
};
