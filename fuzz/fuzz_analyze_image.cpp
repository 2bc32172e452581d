// libFuzzer harness: the bytes of each input are written to a file whose
// suffix the environment chooses (VANTREL_FUZZ_SUFFIX: png, jpg, jpeg, bmp,
// webp, tif or tiff; png when unset) and analysed with every scope and the
// quality files, exactly as vantrel-qc would (whose document and scope
// images are vantrel's).
//
// Beyond the sanitizers' own findings, a run aborts when the outcome breaks
// what the tool promises for any input: rows that are either exactly
// "Status" and "Reason" without scope images, or a whole measurement with
// consistent counts and its three scope images in order, with a qc.json
// whose figures fit the measurement and whose description of the file
// holds only the values it may.
//
// The suffix matters: Qt's reader tries the handler that the suffix names
// before it looks at the content.

#include "fuzz_support.h"

#include "analysis/analyze_image.h"
#include "common/quality_names.h"
#include "scopes/scope_set.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Set once by LLVMFuzzerInitialize; each input then overwrites the same file.
QString g_inputPath;

// Prints the offending JSON before aborting, so that the log beside libFuzzer's saved input shows
// which figures failed.
[[noreturn]] void broken(const char *what, const QJsonObject &data = {})
{
    std::fprintf(stderr, "vantrel-fuzz: %s\n%s\n", what,
                 QJsonDocument(data).toJson(QJsonDocument::Compact).constData());
    std::abort();
}

// Expects the 18 rows in exactly the order of names. The order matters beyond this function, since
// the caller later takes Pixels from row index 2.
void checkMeasurement(const QJsonArray &rows, const AnalysisResult &result)
{
    const QJsonObject &data = result.data;
    static const QStringList names = {"Width",     "Height",    "Pixels",    "Mean R",   "Mean G",
                                      "Mean B",    "Alpha Pixels", "Clipped R", "Clipped G", "Clipped B",
                                      "Shadow R",  "Shadow G",  "Shadow B",  "Histogram Y Scale",
                                      "RGB Histogram", "Waveform", "Vectorscope", "Vantrel Analysis Convention"};
    if (rows.size() != names.size())
        broken("a measurement with the wrong number of rows", data);
    QJsonObject values;
    for (int i = 0; i < rows.size(); ++i) {
        const QJsonObject row = rows.at(i).toObject();
        // Each row is an object with a single key. The size is tested first, so keys().first() is
        // not called on an empty list.
        if (row.size() != 1 || row.keys().first() != names.at(i))
            broken("a measurement with rows out of order", data);
        values.insert(names.at(i), row.value(names.at(i)));
    }
    // The default of -1 makes a missing, non-numeric or fractional value fail the range tests
    // below, so no separate test for presence is needed.
    const qint64 width = values.value("Width").toInteger(-1);
    const qint64 height = values.value("Height").toInteger(-1);
    const qint64 pixels = values.value("Pixels").toInteger(-1);
    // For example, 1920 x 1080 must come with Pixels 2073600.
    if (width <= 0 || height <= 0 || width * height != pixels || pixels > 100000000)
        broken("Width x Height does not give Pixels within the budget", data);
    for (const char *count : {"Alpha Pixels", "Clipped R", "Clipped G", "Clipped B", "Shadow R", "Shadow G", "Shadow B"}) {
        const qint64 value = values.value(count).toInteger(-1);
        if (value < 0 || value > pixels)
            broken("a count outside 0..Pixels", data);
    }
    for (const char *mean : {"Mean R", "Mean G", "Mean B"}) {
        const double value = values.value(mean).toDouble(-1);
        // Written as a negated range so that NaN, for which both comparisons are false, is
        // rejected too.
        if (!(value >= 0.0 && value <= 255.0))
            broken("a mean outside 0..255", data);
    }
    // The number of images is checked before the loop indexes them by the position of each scope
    // in kScopeNames.
    if (std::size_t(result.scopeImages.size()) != kScopeNames.size())
        broken("a measurement without every scope image", data);
    for (std::size_t i = 0; i < kScopeNames.size(); ++i)
        if (result.scopeImages.at(qsizetype(i)).fileName != kScopeNames[i].fileName ||
            result.scopeImages.at(qsizetype(i)).png.isEmpty())
            broken("a measurement without its scope image", data);
}

// True for a JSON number without a fraction inside the closed range: with 1..8, 8 passes while
// 8.5, 9 and the string "8" fail. The range tests stand before the cast, as converting a double
// too large for qint64 is undefined.
bool isWholeIn(const QJsonValue &value, qint64 least, qint64 most)
{
    const double number = value.toDouble(-1);
    return value.isDouble() && number >= double(least) && number <= double(most) && qint64(number) == number;
}

// Takes pixels from a measurement that checkMeasurement has already accepted. The quality JSON
// must be the second of the two files; of the first, only its presence is checked.
void checkQuality(const AnalysisResult &result, qint64 pixels)
{
    if (result.qualityFiles.size() != 2 || result.qualityFiles.at(1).fileName != quality_names::kQualityFile)
        broken("a measurement without its quality files", result.data);
    const QJsonObject quality = QJsonDocument::fromJson(result.qualityFiles.at(1).bytes).object();
    using namespace quality_names::keys;
    if (!isWholeIn(quality.value(kVisiblePixels), 0, pixels))
        broken("visible pixels outside 0..Pixels", quality);
    // The histogram need not sum exactly to the visible pixels: with 1000 visible, sums from 872
    // to 1128 pass.
    qint64 histogramSum = 0;
    for (const QJsonValue &count : quality.value(kLuma).toObject().value(kHistogram).toArray())
        histogramSum += count.toInteger();
    const qint64 visible = quality.value(kVisiblePixels).toInteger();
    if (histogramSum < visible - 128 || histogramSum > visible + 128)
        broken("a luma histogram far from the visible pixels", quality);
    const QJsonObject source = quality.value(kSource).toObject();
    static const QStringList formats = {"png", "jpeg", "bmp", "webp", "tiff"};
    static const QStringList layouts = {"grey", "grey+alpha", "rgb", "rgba", "palette", "cmyk"};
    // Unknown values must be written as null: a missing key reads as undefined, for which isNull()
    // is false, and so fails. Orientation may not even be null. Effective bits are bounded by the
    // bits per channel, so 8 allows 0..8, or by 16 where that is null. An answer about sRGB
    // requires a profile.
    if (!(source.value(kFormat).isNull() || formats.contains(source.value(kFormat).toString())) ||
        !(source.value(kChannels).isNull() || layouts.contains(source.value(kChannels).toString())) ||
        !isWholeIn(source.value(kOrientation), 1, 8) ||
        !(source.value(kBitsPerChannel).isNull() || isWholeIn(source.value(kBitsPerChannel), 1, 32)) ||
        !(source.value(kEffectiveBits).isNull() ||
          isWholeIn(source.value(kEffectiveBits), 0, source.value(kBitsPerChannel).toInteger(16))) ||
        !(source.value(kIccProfile).isNull() || source.value(kIccProfile).isString()) ||
        !(source.value(kIccSrgb).isNull() || source.value(kIccSrgb).isBool()) ||
        (!source.value(kIccSrgb).isNull() && source.value(kIccProfile).isNull()))
        broken("a description of the file with a value it may not hold", quality);
    // One direction only: a 16-bit source without deep figures passes.
    if (quality.contains(kDeep) && source.value(kBitsPerChannel).toInteger() != 16)
        broken("deep figures of a source that is not 16-bit", quality);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
    fuzz_support::startOffscreenApplication((*argv)[0]);

    const QString suffix = fuzz_support::suffixFromEnvironment();
    // Static, so the directory outlives this call and stays there for every input.
    static QTemporaryDir work;
    if (!work.isValid()) {
        std::fprintf(stderr, "vantrel-fuzz: no temporary directory\n");
        // Exits instead of aborting, since a failed set-up says nothing about an input.
        std::exit(1);
    }
    g_inputPath = work.filePath("input." + suffix);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Truncate keeps the tail of a longer earlier input from remaining behind a shorter one.
    QFile input(g_inputPath);
    if (!input.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || input.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        broken("cannot write the input file");
    // Closing flushes QFile's buffer, so analyzeImage, which opens the file by its path, finds all
    // the bytes.
    input.close();

    AnalysisOptions options;
    options.withQuality = true;
    options.tool = ImageTool::VantrelQc;
    const AnalysisResult outcome = analyzeImage(g_inputPath, allScopes(), Deadline(20000), options);
    // If a key on the way is missing, the lookups yield an empty array, which is not taken for a
    // problem report and fails the row count in checkMeasurement.
    const QJsonArray rows = outcome.data.value("Vantrel").toObject().value("value").toArray();
    // Two rows mean a problem report. A missing or misplaced "Status" reads as an empty string and
    // is caught as an unknown status, and "Reason" likewise by the emptiness test.
    if (rows.size() == 2) {
        if (!outcome.scopeImages.isEmpty())
            broken("a problem report with scope images", outcome.data);
        if (!outcome.qualityFiles.isEmpty())
            broken("a problem report with quality files", outcome.data);
        const QString status = rows.at(0).toObject().value("Status").toString();
        if (status != "ReadError" && status != "UnsupportedOrMalformed" && status != "QueryError")
            broken("an unknown status", outcome.data);
        if (rows.at(1).toObject().value("Reason").toString().isEmpty())
            broken("a status without a reason", outcome.data);
        return 0;
    }
    checkMeasurement(rows, outcome);
    // Row index 2 is known to be Pixels only because checkMeasurement has returned, so the two
    // checks must stay in this order.
    checkQuality(outcome, outcome.data.value("Vantrel").toObject().value("value").toArray().at(2).toObject()
                              .value("Pixels").toInteger());
    return 0;
}
