#pragma once

#include "common/deadline.h"
#include "common/side_task.h"
#include "common/thread_budget.h"
#include "decode/band_sink.h"
#include "measure/pixel_measurement.h"

#include <QImage>
#include <QImageIOHandler>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// What a measurement in bands expects of the image, from its header.
struct BandPlan
{
    QSize statedSize;
    QImage::Format statedFormat = QImage::Format_Invalid;
    QImageIOHandler::Transformations orientation = QImageIOHandler::TransformationNone;
    bool withDensities = true;
    bool withQuality = false;
    // Where the budget has a thread, the bands are counted on it while the
    // decoder fills the next ones; else each as soon as it is filled.
    ThreadBudget threads = inlineThreadBudget();
    // Asked after each band: once it has run out, the decode stops.
    Deadline deadline{0};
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

    // The deadline ran out part way, and the decode was stopped for it.
    bool stoppedAtDeadline() const { return ranOut; }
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
    bool countAlongside = false;
    bool ranOut = false;

    std::vector<Band> bands;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<int> emptyBands;
    std::deque<int> filledBands;
    bool closing = false;
    std::optional<SideTask> counter;
};
