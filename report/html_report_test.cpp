/*
 * Tests the report page and the JSON inside it, mostly by building records from small documents,
 * calling reportData and parsing the result back. Two things are checked on the same data: the raw
 * bytes hold none of the characters that matter to an HTML parser, and the parsed values equal the
 * original ones. The tests of the page itself search the text of htmlReport for strings that must
 * or must not occur, which needs the template resources to be available to the test program.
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
    // The path closes a script element and opens another, and the document names two scope images.
    const ImageRecord record = recordFromDocument(
        "</script><script>alert(1)</script>.png",
        R"({"data": {"Vantrel": {"value": [{"Width": 1}, {"Height": 1}, {"Pixels": 1},
            {"RGB Histogram": {"type": "image", "value": "rgb-histogram.png"}},
            {"Vectorscope": {"type": "image", "value": "vectorscope.png"}}]}}})");
    const QByteArray data = reportData({record}, BatchSettings());
    EXPECT_FALSE(data.contains('<'));
    // Parsing undoes the escapes, so the path must come back unchanged: the escaping alters how
    // the text is written, not what it says.
    const QJsonObject parsed = QJsonDocument::fromJson(data).object();
    const QJsonObject image = parsed["images"].toArray()[0].toObject();
    EXPECT_EQ(image["v"].toArray()[0].toString(), "</script><script>alert(1)</script>.png");
    EXPECT_EQ(image["s"].toArray(), (QJsonArray{QJsonArray{"RGB Histogram", "rgb-histogram.png"},
                                                QJsonArray{"Vectorscope", "vectorscope.png"}}));

    // The page must hold the data byte for byte as reportData returned it, so filling the template
    // neither escapes it again nor cuts it.
    const QByteArray html = htmlReport({record}, BatchSettings());
    EXPECT_TRUE(html.startsWith("<!DOCTYPE html>"));
    EXPECT_TRUE(html.contains(data));
    EXPECT_FALSE(html.contains("{{DATA}}"));
}

TEST(HtmlReport, PageLoadsNothingFromOutside)
{
    // With no records, what is searched is the template's own text.
    const QByteArray html = htmlReport({}, BatchSettings());
    for (const char *outside : {"http:", "https:", "://", "@import", "<link", "<script src", "url("})
        EXPECT_FALSE(html.contains(outside)) << outside;
    // This also guards the loop above: an empty page, as a missing resource would give, contains
    // none of the strings and would pass it.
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
        // The document needs an array or object at the top, so the text is wrapped in an array and
        // the brackets are cut off again. What remains is a quoted JSON string that can be pasted
        // into the documents below.
        const QByteArray inJson = QJsonDocument(QJsonArray{asJson}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
        const QList<ImageRecord> records = {
            recordFromDocument(text, R"({"data": {"Vantrel": {"value": [{"Width": )" + inJson + "}]}}}"),
            recordFromDocument("a.png", R"({"data": {"Vantrel": {"value": [{"Status": )" + inJson + R"(}, {"Reason": )" +
                                            inJson + "}]}}}"),
            recordFromDocument("b.png", R"({"data": {"Vantrel": {"value": [{"Height": {"x": [[)" + inJson +
                                            R"(]]}}, {"Mean R": [{"y": )" + inJson + R"(}]}]}}})"),
        };
        // The search covers the whole data and not single values, so a text that leaked through
        // some other member would be found as well.
        const QByteArray data = reportData(records, BatchSettings());
        for (const char *raw : {"<", ">", "&", "\xe2\x80\xa8", "\xe2\x80\xa9"})
            EXPECT_FALSE(data.contains(raw)) << raw << " in " << data.constData();

        const QJsonArray images = QJsonDocument::fromJson(data).object()["images"].toArray();
        // The checks below index into three images, so the test stops here if there are fewer.
        ASSERT_EQ(images.size(), 3) << data.constData();
        // The positions follow the page's columns: 0 is the path, 1 the status, 2 the reason, 3
        // the width, 4 the height and 6 the mean of red. The third record shows that objects and
        // arrays reach the data with their nesting intact.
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
    // One pixel of 3 is white in all channels, which makes all_255_pct 100/3.
    measured.quality = QJsonDocument::fromJson(R"({"pixels": 3, "all_channels_255": 1})").object();
    measured.thumbnail = true;
    ImageRecord problem = recordFromDocument("b.png", R"({"data": {"Vantrel": {"value": [{"Status": "ReadError"},
        {"Reason": "x"}]}}})");
    ImageRecord failed = recordWithoutDocument("c.png");
    ImageRecord notRun = notRunRecord("d.png");
    BatchSettings settings{QString("vantrel-batch --update in out"), FlagSettings()};
    // Just below the share of 33.333333... percent. Rounded to four decimals the share would equal
    // the threshold and raise nothing, so the flag expected below shows that the unrounded value
    // was compared.
    settings.rules.thresholds[std::size_t(Threshold::HighlightsClipped)] = 33.3333;
    // Two images not run and one failed give the counts different values, so swapping them would
    // be noticed. The problem image is not counted as failed.
    QList<ImageRecord> records = {measured, problem, failed, notRun, notRunRecord("e.png")};
    // The flags must be raised before reportData is called, which writes the records' values and
    // does not work them out itself.
    for (ImageRecord &record : records)
        raiseFlags(&record, settings.rules);

    const QJsonObject data = QJsonDocument::fromJson(reportData(records, settings)).object();
    QStringList columns;
    for (const QJsonValue &column : data["columns"].toArray())
        columns.append(column.toString());
    const QJsonArray images = data["images"].toArray();
    ASSERT_EQ(images.size(), 5);
    EXPECT_EQ(images[0]["t"].toString(), "thumbnail.jpg");
    // Only the first record was marked as having a thumbnail; the others must lack the member
    // altogether.
    for (qsizetype i = 1; i < images.size(); ++i)
        EXPECT_FALSE(images[i].toObject().contains("t")) << i;
    // Compared exactly, so the share has to survive being written as JSON text with its full
    // double precision.
    EXPECT_EQ(images[0]["v"][columns.indexOf("all_255_pct")].toDouble(), 100.0 / 3.0);
    EXPECT_EQ(images[0]["v"][columns.indexOf("flags")].toString(), "highlights-clipped");
    EXPECT_EQ(images[1]["v"][columns.indexOf("flags")].toString(), "problem");
    EXPECT_EQ(images[3]["v"][columns.indexOf("flags")].toString(), "not-run");

    EXPECT_EQ(data["flags"].toArray().size(), qsizetype(kFlagCount));
    EXPECT_EQ(data["flags"][2].toString(), "underexposed");
    // The changed threshold shows among those used, while the defaults further down still say 5.
    EXPECT_EQ(data["thresholds"]["highlights-clipped"].toDouble(), 33.3333);
    EXPECT_EQ(data["thresholds"]["underexposed-mean"].toDouble(), 90);
    EXPECT_EQ(data["defaults"]["highlights-clipped"].toDouble(), 5);
    EXPECT_EQ(data["defaults"].toObject().size(), qsizetype(kThresholdCount));
    EXPECT_EQ(data["range"].toString(), "full");
    EXPECT_EQ(data["defaultRange"].toString(), "full");
    EXPECT_EQ(data["defaults"]["out-of-range"].toDouble(), 10) << "the value the page tries video's check with";
    EXPECT_EQ(data["finish"].toObject(), (QJsonObject{{"notRun", 2}, {"failed", 1}, {"command", "vantrel-batch --update in out"}}));

    const QJsonObject withoutCommand = QJsonDocument::fromJson(reportData(records, BatchSettings())).object();
    // A missing member would read as undefined, for which isNull is false, so the command must be
    // present and null.
    EXPECT_TRUE(withoutCommand["finish"]["command"].isNull());
}

// The page raises not-srgb from icc_srgb and shows the file's format, which
// summary.csv does without: its data has those columns after the summary's.
TEST(HtmlReport, DataCarriesThePagesOwnColumnsAndTheRangeUsed)
{
    ImageRecord record = recordFromDocument("a.png", R"({"data": {"Vantrel": {"value": [{"Width": 1}]}}})");
    // The format and the profile's verdict are taken from the quality object, not from the
    // document's rows.
    record.quality = QJsonDocument::fromJson(R"({"source": {"format": "tiff", "icc_srgb": false}})").object();
    BatchSettings settings;
    settings.rules.range = LevelRange::Video;
    const QJsonObject data = QJsonDocument::fromJson(reportData({record}, settings)).object();
    QStringList columns;
    for (const QJsonValue &column : data["columns"].toArray())
        columns.append(column.toString());
    // The expected list is built from summaryColumns() itself, so a new summary column does not
    // break this test; only the page's two extra columns and their place at the end are fixed.
    QStringList summary;
    for (const SummaryColumn &column : summaryColumns())
        summary.append(column.name);
    EXPECT_EQ(columns, summary + QStringList({"format", "icc_srgb"}));
    const QJsonArray values = data["images"][0]["v"].toArray();
    EXPECT_EQ(values[columns.indexOf("format")].toString(), "tiff");
    // Compared as a JSON value because toBool would also give false for a null or missing one.
    EXPECT_EQ(values[columns.indexOf("icc_srgb")], QJsonValue(false));
    EXPECT_EQ(data["range"].toString(), "video");
}

// A deep file's figures on its own scale reach its card member by member,
// each a finite number or null; an 8-bit file has none.
TEST(HtmlReport, DeepFiguresAreCheckedMemberByMember)
{
    // A deep object gives all five members, with null for whatever is missing or of the wrong
    // type, and a bits value of 8 counts as invalid too. If deep is absent or not an object, there
    // is no entry at all. The expected text lists its members alphabetically because QJsonObject
    // keeps its keys sorted.
    const struct
    {
        const char *label;
        QByteArray quality;
        QByteArray deep; // compact JSON, or empty for none
    } cases[] = {
        {"8-bit: none", R"({"qc_schema": 2})", ""},
        {"16-bit",
         R"({"deep": {"bits": 16, "r": {"min": 0, "max": 65535, "mean": 30000.25}, "g": {"min": 1, "max": 2, "mean": 1.5},
                      "b": {"min": 3, "max": 4, "mean": 3.5}, "luma": {"p01": 10, "p50": 300, "p99": 60000, "mean": 4000.5}}})",
         R"({"b":{"max":4,"mean":3.5,"min":3},"bits":16,"g":{"max":2,"mean":1.5,"min":1},)"
         R"("luma":{"mean":4000.5,"p01":10,"p50":300,"p99":60000},"r":{"max":65535,"mean":30000.25,"min":0}})"},
        {"wrong types",
         R"({"deep": {"bits": "16", "r": [1, 2], "g": {"min": "0", "max": true, "mean": null}, "luma": {"p50": {}}}})",
         R"({"b":null,"bits":null,"g":{"max":null,"mean":null,"min":null},"luma":{"mean":null,"p01":null,"p50":null,)"
         R"("p99":null},"r":null})"},
        {"bits of no deep file", R"({"deep": {"bits": 8}})",
         R"({"b":null,"bits":null,"g":null,"luma":null,"r":null})"},
        {"deep not an object", R"({"deep": [16]})", ""},
    };
    for (const auto &c : cases) {
        ImageRecord record = recordFromDocument("a.png", R"({"data": {"Vantrel": {"value": [{"Width": 1}]}}})");
        record.quality = QJsonDocument::fromJson(c.quality).object();
        const QJsonObject image = QJsonDocument::fromJson(reportData({record}, BatchSettings())).object()["images"][0].toObject();
        // An empty expectation means that the member is absent, not that it is null or an empty
        // object.
        if (c.deep.isEmpty()) {
            EXPECT_FALSE(image.contains("d")) << c.label;
            continue;
        }
        EXPECT_EQ(QJsonDocument(image["d"].toObject()).toJson(QJsonDocument::Compact), c.deep) << c.label;
    }
}

TEST(HtmlReport, PageScriptNeverParsesText)
{
    // The page of an empty batch is enough, since the script comes from the template and not from
    // the records.
    const QByteArray html = htmlReport({}, BatchSettings());
    // These are the common ways to turn a string into markup or code. For setTimeout only the form
    // with a string argument is listed, so passing it a function stays allowed.
    for (const char *parser : {"innerHTML", "outerHTML", "insertAdjacentHTML", "document.write", "createContextualFragment",
                               "DOMParser", "eval(", "Function(", "setTimeout(\"", "srcdoc"})
        EXPECT_FALSE(html.contains(parser)) << parser;
}
} // namespace
