/*
 * Builds records in memory, passes them to reportData or htmlReport and checks the result. Two
 * tests feed in text that could end a script element, and expect it escaped in the bytes yet
 * unchanged after parsing. One follows flags, thresholds, thumbnails and counts into the data. The
 * other two search the page of an empty batch for words that would load something or parse text as
 * markup.
 */
#include "report/html_report.h"
#include "report/summary_columns.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {
TEST(HtmlReport, DataCannotEndItsScriptElement)
{
    const ImageRecord record = recordFromDocument(
        "</script><script>alert(1)</script>.png",
        R"({"data": {"Vantrel": {"value": [{"Width": 1}, {"Height": 1}, {"Pixels": 1},
            {"RGB Histogram": {"type": "image", "value": "rgb-histogram.png"}},
            {"Vectorscope": {"type": "image", "value": "vectorscope.png"}}]}}})");
    const QByteArray data = reportData({record}, BatchSettings());
    EXPECT_FALSE(data.contains('<'));
    const QJsonObject parsed = QJsonDocument::fromJson(data).object();
    const QJsonObject image = parsed["images"].toArray()[0].toObject();
    EXPECT_EQ(image["v"].toArray()[0].toString(), "</script><script>alert(1)</script>.png");
    EXPECT_EQ(image["s"].toArray(), (QJsonArray{QJsonArray{"RGB Histogram", "rgb-histogram.png"},
                                                QJsonArray{"Vectorscope", "vectorscope.png"}}));

    const QByteArray html = htmlReport({record}, BatchSettings());
    EXPECT_TRUE(html.startsWith("<!DOCTYPE html>"));
    EXPECT_TRUE(html.contains(data));
    EXPECT_FALSE(html.contains("{{DATA}}"));
}

TEST(HtmlReport, PageLoadsNothingFromOutside)
{
    // With no records, the search covers the page's own text and nothing that came from a
    // document.
    const QByteArray html = htmlReport({}, BatchSettings());
    for (const char *outside : {"http:", "https:", "://", "@import", "<link", "<script src", "url("})
        EXPECT_FALSE(html.contains(outside)) << outside;
    // An unreadable template gives an empty page, which would pass each check above; this text has
    // to be there, so that case fails here.
    EXPECT_TRUE(html.contains("loading: \"lazy\""));
}

TEST(HtmlReport, NoValueOfAnyTypeCanBreakOutOfTheData)
{
    // Each text in every place a document or a name reaches the data: the
    // path, a problem's status and reason, a row's string value and values
    // nested in objects and arrays.
    const QStringList texts = {"</script><img src=x onerror=alert(1)>", "<!--<script>", "--!>", "]]>&amp;",
                               QString::fromUtf8("line\xe2\x80\xa8separator\xe2\x80\xa9paragraph")};
    for (const QString &text : texts) {
        const QJsonValue asJson(text);
        // QJsonDocument takes only an array or object at the top, so the text is wrapped in an
        // array and the brackets cut off: ["a"] becomes "a".
        const QByteArray inJson = QJsonDocument(QJsonArray{asJson}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
        const QList<ImageRecord> records = {
            recordFromDocument(text, R"({"data": {"Vantrel": {"value": [{"Width": )" + inJson + "}]}}}"),
            recordFromDocument("a.png", R"({"data": {"Vantrel": {"value": [{"Status": )" + inJson + R"(}, {"Reason": )" +
                                            inJson + "}]}}}"),
            recordFromDocument("b.png", R"({"data": {"Vantrel": {"value": [{"Height": {"x": [[)" + inJson +
                                            R"(]]}}, {"Mean R": [{"y": )" + inJson + R"(}]}]}}})"),
        };
        const QByteArray data = reportData(records, BatchSettings());
        for (const char *raw : {"<", ">", "&", "\xe2\x80\xa8", "\xe2\x80\xa9"})
            EXPECT_FALSE(data.contains(raw)) << raw << " in " << data.constData();

        const QJsonArray images = QJsonDocument::fromJson(data).object()["images"].toArray();
        ASSERT_EQ(images.size(), 3) << data.constData();
        // Positions in "v" follow the column order: 0 path, 1 status, 2 reason, 3 Width, 4 Height,
        // 6 Mean R. A column inserted before one of them shifts these numbers.
        EXPECT_EQ(images[0]["v"][0].toString(), text);
        EXPECT_EQ(images[0]["v"][3].toString(), text);
        EXPECT_EQ(images[1]["v"][1].toString(), text);
        EXPECT_EQ(images[1]["v"][2].toString(), text);
        EXPECT_EQ(images[2]["v"][4]["x"][0][0].toString(), text);
        EXPECT_EQ(images[2]["v"][6][0]["y"].toString(), text);
    }
}

TEST(HtmlReport, DataCarriesFlagsThresholdsThumbnailsAndTheFinish)
{
    // One pixel in 3 at white: 33.33... %, a share the CSV rounds.
    ImageRecord measured = recordFromDocument("a.png", R"({"data": {"Vantrel": {"value": [{"Width": 3}, {"Height": 1},
        {"Pixels": 3}, {"Alpha Pixels": 0}]}}})");
    // recordFromDocument fills neither quality nor thumbnail, so both are set by hand.
    measured.quality = QJsonDocument::fromJson(R"({"pixels": 3, "all_channels_255": 1})").object();
    measured.thumbnail = true;
    ImageRecord problem = recordFromDocument("b.png", R"({"data": {"Vantrel": {"value": [{"Status": "ReadError"},
        {"Reason": "x"}]}}})");
    ImageRecord failed = recordWithoutDocument("c.png");
    ImageRecord notRun = notRunRecord("d.png");
    BatchSettings settings{QString("vantrel-batch --update in out"), defaultThresholds()};
    // Just under 100 / 3: the share exceeds this threshold by only about 0.00003, and rounded to
    // four decimals it would equal it.
    settings.thresholds[std::size_t(Threshold::HighlightsClipped)] = 33.3333;
    QList<ImageRecord> records = {measured, problem, failed, notRun, notRunRecord("e.png")};
    // reportData raises no flags itself, so they have to be raised first, at the same thresholds.
    for (ImageRecord &record : records)
        raiseFlags(&record, settings.thresholds);

    const QJsonObject data = QJsonDocument::fromJson(reportData(records, settings)).object();
    QStringList columns;
    for (const QJsonValue &column : data["columns"].toArray())
        columns.append(column.toString());
    const QJsonArray images = data["images"].toArray();
    ASSERT_EQ(images.size(), 5);
    EXPECT_EQ(images[0]["t"].toString(), "thumbnail.jpg");
    for (qsizetype i = 1; i < images.size(); ++i)
        EXPECT_FALSE(images[i].toObject().contains("t")) << i;
    // Exact equality is meant: the share has to survive the JSON text as the same double.
    EXPECT_EQ(images[0]["v"][columns.indexOf("all_255_pct")].toDouble(), 100.0 / 3.0);
    EXPECT_EQ(images[0]["v"][columns.indexOf("flags")].toString(), "highlights-clipped");
    EXPECT_EQ(images[1]["v"][columns.indexOf("flags")].toString(), "problem");
    EXPECT_EQ(images[3]["v"][columns.indexOf("flags")].toString(), "not-run");

    EXPECT_EQ(data["flags"].toArray().size(), qsizetype(kFlagCount));
    EXPECT_EQ(data["flags"][2].toString(), "underexposed");
    EXPECT_EQ(data["thresholds"]["highlights-clipped"].toDouble(), 33.3333);
    EXPECT_EQ(data["thresholds"]["underexposed-mean"].toDouble(), 90);
    // Still 5 although the threshold used is 33.3333, since the defaults come from
    // defaultThresholds() and not from the settings.
    EXPECT_EQ(data["defaults"]["highlights-clipped"].toDouble(), 5);
    EXPECT_EQ(data["defaults"].toObject().size(), qsizetype(kThresholdCount));
    // d.png and e.png make notRun 2 and c.png makes failed 1; the ReadError of b.png counts in
    // neither.
    EXPECT_EQ(data["finish"].toObject(), (QJsonObject{{"notRun", 2}, {"failed", 1}, {"command", "vantrel-batch --update in out"}}));

    const QJsonObject withoutCommand = QJsonDocument::fromJson(reportData(records, BatchSettings())).object();
    // isNull() is false for a missing member, so the key has to be there with null as its value.
    EXPECT_TRUE(withoutCommand["finish"]["command"].isNull());
}

TEST(HtmlReport, PageScriptNeverParsesText)
{
    const QByteArray html = htmlReport({}, BatchSettings());
    // The whole page is searched as text, so one of these words in a mere script comment fails
    // too.
    for (const char *parser : {"innerHTML", "outerHTML", "insertAdjacentHTML", "document.write", "createContextualFragment",
                               "DOMParser", "eval(", "Function(", "setTimeout(\"", "srcdoc"})
        EXPECT_FALSE(html.contains(parser)) << parser;
}
} // namespace
