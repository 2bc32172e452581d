#include "result/analysis_result.h"
#include "result/result_document.h"

#include "test_support.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

TEST(ResultFormat, ProblemDataHoldsStatusThenReason)
{
    EXPECT_EQ(compact(problemData("ReadError", "the input does not exist or is not a regular file")),
              R"({"Vantrel":{"value":[{"Status":"ReadError"},{"Reason":"the input does not exist or is not a regular file"}]}})");
}

TEST(ResultFormat, DeadlineMessageCarriesThePlainDeadline)
{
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

TEST(ResultFormat, RowsKeepAppendOrderAndExactIntegers)
{
    QJsonArray rows;
    appendIntegerRow(rows, "Pixels", 5000000000LL);
    appendRow(rows, "Mean R", 127.5);
    appendRow(rows, "RGB Histogram", imageArtifact("rgb-histogram.png"));
    EXPECT_EQ(compact(wrapRows(rows)),
              R"({"Vantrel":{"value":[{"Pixels":5000000000},{"Mean R":127.5},)"
              R"({"RGB Histogram":{"type":"image","value":"rgb-histogram.png"}}]}})");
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
    EXPECT_EQ(QJsonDocument::fromJson(document).object(),
              QJsonObject({{"result_schema", 1}, {"data", problemData("QueryError", "late")}}));
    EXPECT_TRUE(document.endsWith("}\n"));
}

} // namespace
