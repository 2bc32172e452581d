#include "report/summary_columns.h"
#include "report/summary_text.h"
#include "tests/support/report_lists.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {
const QByteArray measuredDocument = R"({"data": {"Vantrel": {"value": [
    {"Width": 3}, {"Height": 1}, {"Pixels": 3},
    {"Mean R": 141.9}, {"Mean G": 0.5}, {"Mean B": 255},
    {"Alpha Pixels": 1}, {"Clipped R": 2}, {"Clipped G": 0}, {"Clipped B": 3},
    {"Shadow R": 1}, {"Shadow G": 3}, {"Shadow B": 0},
    {"Histogram Y Scale": "log1p"},
    {"Waveform": {"type": "image", "value": "waveform.png"}},
    {"Vantrel Analysis Convention": "text"}]}}, "result_schema": 1})";

TEST(SummaryText, CsvFieldsAreQuotedOnlyWhenTheyMustBe)
{
    const struct
    {
        QString text, field;
    } cases[] = {
        {"plain name.png", "plain name.png"},
        {"a,b.png", "\"a,b.png\""},
        {"say \"cheese\".png", "\"say \"\"cheese\"\".png\""},
        {"two\nlines.png", "\"two\nlines.png\""},
        {"carriage\rreturn.png", "\"carriage\rreturn.png\""},
        {"", ""},
        {" spaces kept ", " spaces kept "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(csvField(c.text), c.field) << c.text.toStdString();
}

TEST(SummaryText, NumbersAreWrittenExactlyAndShortest)
{
    EXPECT_EQ(summaryText(QJsonValue(qint64(9007199254740991))), "9007199254740991");
    EXPECT_EQ(summaryText(QJsonValue(141.9)), "141.9");
    EXPECT_EQ(summaryText(QJsonValue(100.0 / 3.0)), "33.333333333333336");
    EXPECT_EQ(summaryText(QJsonValue(255.0)), "255");
    EXPECT_EQ(summaryText(QJsonValue()), "");
}

TEST(SummaryText, SharesHaveExactlyFourDecimalsAndNoExponent)
{
    const struct
    {
        double percent;
        const char *text;
    } cases[] = {
        {100.0, "100.0000"},
        {12.5, "12.5000"},
        {0.0, "0.0000"},
        {100.0 * 1 / 1000000, "0.0001"},
        {100.0 * 1 / 3000000, "0.0000"},
        {1e-20, "0.0000"},
        {100.0 * 2 / 300, "0.6667"},
        {100.0 * 2 / 3, "66.6667"},
        {100.0 * 1 / 640, "0.1563"},  // 0.15625 exactly: a tie rounds up
        {100.0 * 3 / 640, "0.4688"},  // 0.46875 exactly
        {100.0 * 1 / 1600, "0.0625"},
        {100.0 * 4503599627370496.0, "450359962737049600.0000"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shareText(c.percent), c.text) << c.percent;
}

TEST(SummaryText, SharesAreFourDecimalsInCsvAndJsonLinesAlike)
{
    // One pixel in a million and one in three million; every pixel; a count
    // and pixels near the largest a document may hold.
    const ImageRecord record = recordFromDocument("x.png", R"({"data": {"Vantrel": {"value": [
        {"Pixels": 3000000}, {"Clipped R": 30}, {"Clipped G": 1}, {"Clipped B": 3000000},
        {"Shadow R": 0}, {"Shadow G": 1.5}, {"Shadow B": -3}, {"Alpha Pixels": 1e300}]}}})");
    const QStringList expected = {"0.0010", "0.0000", "100.0000", "0.0000", "", "", ""};
    const QStringList names = {"clipped_r_pct", "clipped_g_pct", "clipped_b_pct", "shadow_r_pct",
                               "shadow_g_pct",  "shadow_b_pct",  "alpha_pct"};
    QStringList columns;
    for (const SummaryColumn &column : summaryColumns())
        columns.append(column.name);
    const QStringList cells = QString::fromUtf8(summaryCsv({record})).split("\r\n")[1].split(',');
    const QByteArray line = summaryJsonLines({record});
    for (qsizetype i = 0; i < names.size(); ++i) {
        EXPECT_EQ(cells[columns.indexOf(names[i])], expected[i]) << names[i].toStdString();
        const QByteArray token = expected[i].isEmpty() ? "null" : expected[i].toUtf8();
        EXPECT_TRUE(line.contains('"' + names[i].toUtf8() + "\":" + token + ',')) << line.constData();
    }
    EXPECT_TRUE(QJsonDocument::fromJson(line).isObject()) << line.constData();
}

TEST(SummaryText, ColumnsFollowTheDocumentedOrder)
{
    QStringList names;
    for (const SummaryColumn &column : summaryColumns())
        names.append(column.name);
    EXPECT_EQ(names.join(","),
              "path,status,reason,width,height,pixels,mean_r,mean_g,mean_b,clipped_r,clipped_g,clipped_b,"
              "shadow_r,shadow_g,shadow_b,alpha_pixels,clipped_r_pct,clipped_g_pct,clipped_b_pct,"
              "shadow_r_pct,shadow_g_pct,shadow_b_pct,alpha_pct,type,flags,luma_mean,luma_p01,luma_p99,"
              "below_16_pct,above_235_pct,all_255_pct,all_0_pct,chroma_mean");
}

TEST(SummaryText, RecordsOfEachKindBecomeCsvAndJsonLines)
{
    QList<ImageRecord> records = {
        recordFromDocument("a,\"b\".png", measuredDocument),
        recordFromDocument("notes.png", R"({"data": {"Vantrel": {"value": [
            {"Status": "UnsupportedOrMalformed"}, {"Reason": "the file cannot be decoded as an image"}]}}})"),
        recordWithoutDocument("gone.png"),
        notRunRecord("later.png"),
    };
    records[1].type = "gif";
    for (ImageRecord &record : records)
        raiseFlags(&record, defaultThresholds());
    const QString csv = QString::fromUtf8(summaryCsv(records));
    const QStringList lines = csv.split("\r\n");
    ASSERT_EQ(lines.size(), 6) << csv.toStdString();
    EXPECT_EQ(lines[1], "\"a,\"\"b\"\".png\",ok,,3,1,3,141.9,0.5,255,2,0,3,1,3,0,1,"
                        "66.6667,0.0000,100.0000,33.3333,100.0000,0.0000,33.3333,,transparent,,,,,,,,");
    EXPECT_EQ(lines[2], "notes.png,UnsupportedOrMalformed,the file cannot be decoded as an image,,,,,,,,,,,,,,,,,,,,,"
                        "gif,problem,,,,,,,,");
    EXPECT_EQ(lines[3], "gone.png,failed,no result document,,,,,,,,,,,,,,,,,,,,,,problem,,,,,,,,");
    EXPECT_EQ(lines[4], "later.png,not-run,not measured yet,,,,,,,,,,,,,,,,,,,,,,not-run,,,,,,,,");
    EXPECT_EQ(lines[5], "");

    const QList<QByteArray> jsonLines = summaryJsonLines(records).split('\n');
    ASSERT_EQ(jsonLines.size(), 5);
    EXPECT_TRUE(jsonLines[1].startsWith(R"({"path":"notes.png","status":"UnsupportedOrMalformed",)"));
    const QJsonObject measured = QJsonDocument::fromJson(jsonLines[0]).object();
    EXPECT_EQ(measured.size(), summaryColumns().size());
    EXPECT_EQ(measured["path"].toString(), "a,\"b\".png");
    EXPECT_EQ(measured["mean_r"].toDouble(), 141.9);
    EXPECT_EQ(measured["clipped_r_pct"].toDouble(), 66.6667);
    EXPECT_TRUE(jsonLines[0].contains(R"("clipped_g_pct":0.0000,"clipped_b_pct":100.0000,)")) << jsonLines[0].constData();
    EXPECT_TRUE(jsonLines[0].contains(R"("type":null,"flags":"transparent","luma_mean":null,)")) << jsonLines[0].constData();
    EXPECT_TRUE(QJsonDocument::fromJson(jsonLines[2]).object()["width"].isNull());
    EXPECT_EQ(QJsonDocument::fromJson(jsonLines[1]).object()["type"].toString(), "gif");
    EXPECT_EQ(QJsonDocument::fromJson(jsonLines[3]).object()["flags"].toString(), "not-run");
}

TEST(SummaryText, DocumentsThatCannotBeReadAreFailures)
{
    const struct
    {
        QByteArray document;
        const char *reason;
    } cases[] = {
        {"{\"data\": ", "the result document is not JSON"},
        {"{\"data\": {\"Vantrel\": {\"value\": []}}}", "the result document has no rows"},
        {"[1, 2]", "the result document has no rows"},
        {"{\"data\": {\"Vantrel\": {\"value\": [{\"Width\": 1, \"Height\": 1}]}}}", "not one name and value"},
    };
    for (const auto &c : cases) {
        const ImageRecord record = recordFromDocument("x.png", c.document);
        EXPECT_EQ(record.status, recordFailed) << c.document.constData();
        EXPECT_TRUE(record.reason.contains(c.reason)) << record.reason.toStdString();
    }
}

// The fields of the first record of summary.csv, read as RFC 4180.
QStringList firstCsvRecord(const QString &csv)
{
    QStringList fields{QString()};
    bool quoted = false;
    qsizetype i = csv.indexOf("\r\n") + 2;
    for (; i < csv.size(); ++i) {
        const QChar c = csv[i];
        if (quoted && c == '"' && csv.mid(i + 1, 1) == "\"")
            fields.last() += csv[++i];
        else if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == ',')
            fields.append(QString());
        else if (!quoted && c == '\r')
            break;
        else
            fields.last() += c;
    }
    return fields;
}

QByteArray documentWithRows(const QByteArray &rows)
{
    return R"({"data": {"Vantrel": {"value": [)" + rows + "]}}}";
}

TEST(SummaryText, TextThatASpreadsheetWouldEvaluateIsMarkedAsText)
{
    const struct
    {
        const char *path;
        QByteArray rows;
        const char *column;
        QString cell;
    } cases[] = {
        {"=HYPERLINK(\"http://x\",\"y\").png", R"({"Width": 1})", "path", "'=HYPERLINK(\"http://x\",\"y\").png"},
        {"+1+1.png", R"({"Width": 1})", "path", "'+1+1.png"},
        {"-2+3.png", R"({"Width": 1})", "path", "'-2+3.png"},
        {"@SUM(A1).png", R"({"Width": 1})", "path", "'@SUM(A1).png"},
        {"\t=1.png", R"({"Width": 1})", "path", "'\t=1.png"},
        {"\r=1.png", R"({"Width": 1})", "path", "'\r=1.png"},
        {"\n=1.png", R"({"Width": 1})", "path", "'\n=1.png"},
        {"\xef\xbc\x9d" "1+1.png", R"({"Width": 1})", "path", "'\uFF1D1+1.png"},
        {"\xef\xbc\xa0" "x.png", R"({"Width": 1})", "path", "'\uFF20x.png"},
        {"a=b.png", R"({"Width": 1})", "path", "a=b.png"},
        {"x.png", R"({"Status": "=1+1"}, {"Reason": "x"})", "status", "'=1+1"},
        {"x.png", R"({"Status": "Unreadable"}, {"Reason": "@cmd|' /C calc'!A0"})", "reason", "'@cmd|' /C calc'!A0"},
        {"x.png", R"({"Width": "=1+1"})", "width", "'=1+1"},
        {"x.png", R"({"Width": 1}, {"Mean G": "-0.5"})", "mean_g", "'-0.5"},
        {"x.png", R"({"Width": 1}, {"Alpha Pixels": "+\uff0b"})", "alpha_pixels", "'+\uFF0B"},
        {"x.png", R"({"Width": 1}, {"Mean B": "\uff0d1"})", "mean_b", "'\uFF0D1"},
        {"x.png", R"({"Width": -5})", "width", "-5"},
        {"x.png", R"({"Width": 1}, {"Mean R": -0.25})", "mean_r", "-0.25"},
        {"x.png", R"({"Width": 1}, {"Height": true})", "height", "true"},
    };
    QStringList columns;
    for (const SummaryColumn &column : summaryColumns())
        columns.append(column.name);
    for (const auto &c : cases) {
        const ImageRecord record = recordFromDocument(QString::fromUtf8(c.path), documentWithRows(c.rows));
        const QString csv = QString::fromUtf8(summaryCsv({record}));
        const QStringList fields = firstCsvRecord(csv);
        ASSERT_EQ(fields.size(), columns.size()) << csv.toStdString();
        EXPECT_EQ(fields[columns.indexOf(c.column)], c.cell) << c.path << " " << c.rows.constData();

        const QJsonObject line = QJsonDocument::fromJson(summaryJsonLines({record})).object();
        EXPECT_EQ(line["path"].toString(), QString::fromUtf8(c.path)) << "summary.jsonl keeps the name as it is";
    }
}
} // namespace
