/*
 * Pins down the JSON that reports an analysis: the data object with its array of one-key rows, the
 * envelope around it, and the image files that belong to the scope rows. Each test feeds hand-made
 * values to a builder and compares either the compact text or the parsed rows. QJsonObject sorts
 * its keys, so the row order checked here can only be carried by the array, which is why each row
 * is an object of its own. The tests share no state and can run in any order.
 */
#include "result/analysis_result.h"
#include "result/result_document.h"

#include "test_support.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Compact output has no spaces or line breaks, so a whole object can be compared with one literal,
// order of rows included.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray compactRows(const QJsonArray &rows)
{
    return QJsonDocument(rows).toJson(QJsonDocument::Compact);
}

TEST(ResultFormat, ProblemDataHoldsStatusThenReason)
{
    EXPECT_EQ(compact(problemData("ReadError", "the input does not exist or is not a regular file")),
              R"({"Vantrel":{"value":[{"Status":"ReadError"},{"Reason":"the input does not exist or is not a regular file"}]}})");
}

TEST(ResultFormat, DeadlineMessageCarriesThePlainDeadline)
{
    // The largest quint32 would print as -1 if it passed through a signed int, and 20000 would
    // show any digit grouping put in by a locale.
    for (const quint32 deadline : {20000u, 0u, 4294967295u}) {
        AnalysisResult result;
        result.data = deadlineData(deadline);
        const QJsonArray rows = rowsOf(result);
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[0].toObject().value("Status").toString(), "QueryError");
        EXPECT_EQ(rows[1].toObject().value("Reason").toString(),
                  QString("the analysis exceeded the internal deadline (%1 ms) and was abandoned; "
                          "no statistics are reported")
                      .arg(QString::number(deadline)))
            << deadline;
    }
}

TEST(ResultFormat, ConventionTextIsOneFixedLine)
{
    const QString text = conventionText();
    EXPECT_EQ(text.size(), 368);
    EXPECT_FALSE(text.contains('\n'));
    EXPECT_TRUE(text.startsWith("8-bit decoded straight RGB; full range 0-255; BT.709"));
    EXPECT_TRUE(text.endsWith("Not an HDR, scene-linear, or fully color-managed measurement."));
}

TEST(ResultFormat, DocumentIsTheDataInItsEnvelope)
{
    const QByteArray document = resultDocument(problemData("QueryError", "late"));
    // Parsing the document first keeps this comparison free of spacing and key order; the closing
    // brace and newline are then checked on the raw bytes.
    EXPECT_EQ(QJsonDocument::fromJson(document).object(),
              QJsonObject({{"result_schema", 1}, {"data", problemData("QueryError", "late")}}));
    EXPECT_TRUE(document.endsWith("}\n"));
}

// Each scope's own rows just before its image's row, the images in the
// scopes' order under their file names.
TEST(MeasurementRows, ScopeRowsFollowTheDrawnScopes)
{
    const QList<DrawnScope> drawn = {
        {ScopeKind::Histogram, "histogram bytes", {{"Histogram Y Scale", "log1p"}}},
        {ScopeKind::Vectorscope, "vectorscope bytes", {}},
    };
    const ScopeRows made = scopeRows(drawn);
    EXPECT_EQ(compactRows(made.rows), R"([{"Histogram Y Scale":"log1p"},)"
                                  R"({"RGB Histogram":{"type":"image","value":"rgb-histogram.png"}},)"
                                  R"({"Vectorscope":{"type":"image","value":"vectorscope.png"}}])");
    ASSERT_EQ(made.images.size(), 2);
    EXPECT_EQ(made.images[0].fileName, "rgb-histogram.png");
    // The PNG bytes travel in the images list, while the JSON row holds just the file name; both
    // must name the same file.
    EXPECT_EQ(made.images[0].png, "histogram bytes");
    EXPECT_EQ(made.images[1].fileName, "vectorscope.png");
    EXPECT_EQ(made.images[1].png, "vectorscope bytes");

    const ScopeRows none = scopeRows({});
    EXPECT_TRUE(none.rows.isEmpty());
    EXPECT_TRUE(none.images.isEmpty());
}

TEST(MeasurementRows, StatisticsRowsInDocumentOrder)
{
    // Every count differs from the others, so two swapped fields change the text. The means are
    // rounded to one decimal: 12.34 gives 12.3, 0.05 goes up to 0.1, and 255.0 is written as 255.
    PixelStatistics statistics;
    statistics.pixels = 6;
    statistics.meanR = 12.34;
    statistics.meanG = 0.05;
    statistics.meanB = 255.0;
    statistics.alphaPixels = 1;
    statistics.clippedR = 2;
    statistics.clippedG = 3;
    statistics.clippedB = 4;
    statistics.shadowR = 5;
    statistics.shadowG = 6;
    statistics.shadowB = 7;
    EXPECT_EQ(compactRows(statisticsRows(QSize(3, 2), statistics)),
              R"([{"Width":3},{"Height":2},{"Pixels":6},{"Mean R":12.3},{"Mean G":0.1},{"Mean B":255},)"
              R"({"Alpha Pixels":1},{"Clipped R":2},{"Clipped G":3},{"Clipped B":4},)"
              R"({"Shadow R":5},{"Shadow G":6},{"Shadow B":7}])");
}

TEST(MeasurementRows, MeasuredDataIsStatisticsScopesThenConvention)
{
    // The two input rows are placeholders that show order alone; the convention row is not passed
    // in but appended last by measuredData.
    const QJsonObject data = measuredData(QJsonArray{QJsonObject{{"Width", 1}}}, QJsonArray{QJsonObject{{"Waveform", 2}}});
    const QJsonArray rows = data.value("Vantrel").toObject().value("value").toArray();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].toObject().keys(), QStringList{"Width"});
    EXPECT_EQ(rows[1].toObject().keys(), QStringList{"Waveform"});
    EXPECT_EQ(rows[2].toObject().value("Vantrel Analysis Convention").toString(), conventionText());
}

// Counts beyond 32 bits are written as the exact integers they are.
TEST(MeasurementRows, StatisticsRowsKeepExactIntegers)
{
    PixelStatistics statistics;
    // 100000 x 50000 is 5000000000, past the 32-bit limit of 4294967295, so a narrowing cast
    // anywhere on the way would change the digits. Row 7 is the first clipped count: two sizes,
    // the pixel count, three means and the alpha count come before it.
    statistics.pixels = 5000000000LL;
    statistics.clippedR = 4999999999LL;
    statistics.meanR = 127.5;
    const QJsonArray rows = statisticsRows(QSize(100000, 50000), statistics);
    EXPECT_EQ(compactRows(QJsonArray{rows[2], rows[3], rows[7]}),
              R"([{"Pixels":5000000000},{"Mean R":127.5},{"Clipped R":4999999999}])");
}

} // namespace
