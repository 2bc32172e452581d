// In one process and alternating: the plain decode of an image (as
// decode-baseline does it) and the tool's analysis of the decoded pixels
// (statistics, densities, three renderers with their PNG encoding).
// Prints the medians, that of the sweep over the pixels on its own, and the
// ratio analysis / decode.
//   decode-and-analyse IMAGE [RUNS]

#include "decode/image_decoding.h"
#include "measure/pixel_measurement.h"
#include "scopes/cbcr_vectorscope.h"
#include "scopes/luma_waveform.h"
#include "scopes/rgb_histogram.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImageReader>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double secondsOf(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv);
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    QImageReader::setAllocationLimit(kDecodeAllocationLimitMiB);

    std::vector<double> decodes;
    std::vector<double> analyses;
    std::vector<double> sweeps;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        QImage image = QImageReader(path).read();
        decodes.push_back(secondsOf(timer));
        if (image.isNull())
            return 1;

        timer.start();
        const PixelMeasurement m = measurePixels(image, true);
        sweeps.push_back(secondsOf(timer));
        const qsizetype bytes = renderRgbHistogram(m.statistics).png.size() +
                                renderLumaWaveform(m.densities.waveform).png.size() +
                                renderCbCrVectorscope(m.densities.vectorscope).png.size();
        analyses.push_back(secondsOf(timer));
        if (bytes == 0)
            return 1;
    }
    const double decode = median(decodes);
    const double analysis = median(analyses);
    std::printf("plain decode     median %.3f s\n", decode);
    std::printf("analysis         median %.3f s\n", analysis);
    std::printf("  of which the sweep (statistics and densities) median %.3f s\n", median(sweeps));
    std::printf("ratio analysis / decode: %.3f\n", analysis / decode);
    return 0;
}
