#include "analysis/analyze_image.h"

#include "analysis/image_decoding.h"
#include "analysis/result_rows.h"
#include "stats/pixel_statistics.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QSet>

#include <cmath>

namespace {

const QSet<QString> &acceptedSuffixes()
{
    static const QSet<QString> suffixes = {
        QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("bmp"),
        QStringLiteral("webp"), QStringLiteral("tif"), QStringLiteral("tiff")};
    return suffixes;
}

AnalysisOutcome malformed(const QString &message)
{
    return errorOutcome(QStringLiteral("UnsupportedOrMalformed"), message);
}

// Halves go away from zero; the result stays a double.
double roundedToTenth(double mean)
{
    return std::round(mean * 10.0) / 10.0;
}

void appendStatisticsRows(QJsonArray &rows, const QImage &image, const PixelStatistics &stats)
{
    appendIntegerRow(rows, QStringLiteral("Width"), qint64(image.width()));
    appendIntegerRow(rows, QStringLiteral("Height"), qint64(image.height()));
    appendIntegerRow(rows, QStringLiteral("Pixels"), qint64(stats.pixels));
    appendRow(rows, QStringLiteral("Mean R"), roundedToTenth(stats.meanR));
    appendRow(rows, QStringLiteral("Mean G"), roundedToTenth(stats.meanG));
    appendRow(rows, QStringLiteral("Mean B"), roundedToTenth(stats.meanB));
    appendIntegerRow(rows, QStringLiteral("Alpha Pixels"), qint64(stats.alphaPixels));
    appendIntegerRow(rows, QStringLiteral("Clipped R"), qint64(stats.clippedR));
    appendIntegerRow(rows, QStringLiteral("Clipped G"), qint64(stats.clippedG));
    appendIntegerRow(rows, QStringLiteral("Clipped B"), qint64(stats.clippedB));
    appendIntegerRow(rows, QStringLiteral("Shadow R"), qint64(stats.shadowR));
    appendIntegerRow(rows, QStringLiteral("Shadow G"), qint64(stats.shadowG));
    appendIntegerRow(rows, QStringLiteral("Shadow B"), qint64(stats.shadowB));
}

} // namespace

AnalysisOutcome analyzeImage(const QString &inputPath, const QDir &outputDir, const ScopeSet &scopes,
                             quint32 deadlineMs)
{
    Q_UNUSED(outputDir);
    Q_UNUSED(scopes);
    QElapsedTimer timer;
    timer.start();
    const auto deadlinePassed = [&timer, deadlineMs] { return timer.elapsed() >= qint64(deadlineMs); };

    const QFileInfo input(inputPath);
    if (!input.exists() || !input.isFile())
        return errorOutcome(QStringLiteral("ReadError"),
                            QStringLiteral("the input does not exist or is not a regular file"));

    const QString suffix = input.suffix().toLower();
    if (!acceptedSuffixes().contains(suffix))
        return malformed(QStringLiteral("'%1' is not a supported image extension").arg(suffix));

    QImageReader reader(inputPath, QByteArray());
    configureReader(reader);
    if (!reader.canRead())
        return malformed(QStringLiteral("the file cannot be decoded as an image"));

    const QSize statedSize = reader.size();
    if (!statedSize.isValid() || statedSize.width() <= 0 || statedSize.height() <= 0)
        return malformed(QStringLiteral("the image reports no usable dimensions"));

    const quint64 statedPixels = quint64(statedSize.width()) * quint64(statedSize.height());
    if (statedPixels > kPixelBudget)
        return errorOutcome(QStringLiteral("QueryError"),
                            QStringLiteral("the image has %1 pixels, which exceeds the 100 million pixel budget")
                                .arg(statedPixels, 0, 10));

    QImage image;
    if (!reader.read(&image) || image.isNull())
        return malformed(QStringLiteral("the file could not be decoded into an image"));

    if (deadlineMs == 0 || deadlinePassed())
        return deadlineOutcome(deadlineMs);

    const PixelStatistics stats = computePixelStatistics(image);

    QJsonArray rows;
    appendStatisticsRows(rows, image, stats);

    if (deadlinePassed())
        return deadlineOutcome(deadlineMs);

    appendRow(rows, QStringLiteral("Vantrel Analysis Convention"), conventionText());
    AnalysisOutcome outcome;
    outcome.data = wrapRows(rows);
    outcome.status = 0;
    return outcome;
}
