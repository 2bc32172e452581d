/*
 * Checks how image records become the CSV and JSON lines of the summary, from the quoting of one
 * field up to whole outputs. Most tests build a record from document text with recordFromDocument,
 * some add a quality object or raise flags, and then they read the written text back or ask for
 * single column values. Cells are mostly looked up by column name through summaryColumns(), so
 * those tests do not depend on positions. Flags have to be raised before the text is made, because
 * the flags column shows what the record holds at that moment.
 */
#include "report/summary_columns.h"
#include "report/summary_text.h"
#include "tests/support/report_lists.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {
// A measured image of 3 by 1 pixels, so each share is a count out of 3: "Clipped R" of 2 gives
// 66.6667. The histogram, waveform and convention rows have no summary column and must leave no
// trace in the output.
const QByteArray measuredDocument = R"({"data": {"Vantrel": {"value": [
    {"Width": 3}, {"Height": 1}, {"Pixels": 3},
    {"Mean R": 141.9}, {"Mean G": 0.5}, {"Mean B": 255},
    {"Alpha Pixels": 1}, {"Clipped R": 2}, {"Clipped G": 0}, {"Clipped B": 3},
    {"Shadow R": 1}, {"Shadow G": 3}, {"Shadow B": 0},
    {"Histogram Y Scale": "log1p"},
    {"Waveform": {"type": "image", "value": "waveform.png"}},
    {"Vantrel Analysis Convention": "text"}]}}, "result_schema": 1})";

// Quotes are needed for a comma, a quote, a line feed or a carriage return, and a quote inside is
// doubled. Empty text and outer spaces stay bare.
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
    // This is 2^53 - 1, the end of the range in which a double holds every whole number exactly.
    // It must come out digit for digit, with no exponent.
    EXPECT_EQ(summaryText(QJsonValue(qint64(9007199254740991))), "9007199254740991");
    EXPECT_EQ(summaryText(QJsonValue(141.9)), "141.9");
    // Here 17 significant digits are the fewest that read back as the same double, while 141.9
    // needs only four.
    EXPECT_EQ(summaryText(QJsonValue(100.0 / 3.0)), "33.333333333333336");
    EXPECT_EQ(summaryText(QJsonValue(255.0)), "255");
    // A default QJsonValue is null, which is written as empty text and not as a word or a zero.
    EXPECT_EQ(summaryText(QJsonValue()), "");
}

TEST(SummaryText, SharesHaveExactlyFourDecimalsAndNoExponent)
{
    // The rows cover the edges of fixed notation: 1e-20 must not turn into an exponent, a share
    // below half of the last decimal becomes 0.0000, and 100 times 2^52 is written with all its
    // digits. In the tie 0.15625, rounding half to even would give 0.1562, so the row tells the
    // two rules apart.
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
    // Worked from 3000000 pixels: 30 is 0.001 percent and is padded to 0.0010, and 1 is about
    // 0.00003 percent and shows as 0.0000. The last three counts are not whole, negative and far
    // too large, so they have no share at all and their cells stay empty.
    const QStringList expected = {"0.0010", "0.0000", "100.0000", "0.0000", "", "", ""};
    const QStringList names = {"clipped_r_pct", "clipped_g_pct", "clipped_b_pct", "shadow_r_pct",
                               "shadow_g_pct",  "shadow_b_pct",  "alpha_pct"};
    QStringList columns;
    for (const SummaryColumn &column : summaryColumns())
        columns.append(column.name);
    // Element 0 is the header, so element 1 is the record. Splitting at bare commas works only
    // because no cell of this record contains a comma or a line break.
    const QStringList cells = QString::fromUtf8(summaryCsv({record})).split("\r\n")[1].split(',');
    const QByteArray line = summaryJsonLines({record});
    for (qsizetype i = 0; i < names.size(); ++i) {
        EXPECT_EQ(cells[columns.indexOf(names[i])], expected[i]) << names[i].toStdString();
        // A share that is an empty cell in the CSV is null in the JSON line.
        const QByteArray token = expected[i].isEmpty() ? "null" : expected[i].toUtf8();
        // The raw text is searched because a parsed number would lose the padding: 0.0010 and
        // 0.001 read back alike. The closing comma keeps a longer number such as 0.00100 from
        // matching.
        EXPECT_TRUE(line.contains('"' + names[i].toUtf8() + "\":" + token + ',')) << line.constData();
    }
    // The search above looks at pieces only, so the whole line is parsed too, to show that the
    // padded numbers still make valid JSON.
    EXPECT_TRUE(QJsonDocument::fromJson(line).isObject()) << line.constData();
}

TEST(SummaryText, ColumnsFollowTheDocumentedOrder)
{
    QStringList names;
    for (const SummaryColumn &column : summaryColumns())
        names.append(column.name);
    // Joining the names lets one comparison catch a missing, added, renamed or moved column. The
    // full lines expected in the next test rest on this order.
    EXPECT_EQ(names.join(","),
              "path,status,reason,width,height,pixels,mean_r,mean_g,mean_b,clipped_r,clipped_g,clipped_b,"
              "shadow_r,shadow_g,shadow_b,alpha_pixels,clipped_r_pct,clipped_g_pct,clipped_b_pct,"
              "shadow_r_pct,shadow_g_pct,shadow_b_pct,alpha_pct,type,flags,luma_mean,luma_p01,luma_p99,"
              "below_16_pct,above_235_pct,all_255_pct,all_0_pct,chroma_mean,bits,channels,icc_profile,effective_bits");
}

TEST(SummaryText, RecordsOfEachKindBecomeCsvAndJsonLines)
{
    // One record of each kind: measured, reported as unmeasurable, without a document, and not run
    // yet.
    QList<ImageRecord> records = {
        recordFromDocument("a,\"b\".png", measuredDocument),
        recordFromDocument("notes.png", R"({"data": {"Vantrel": {"value": [
            {"Status": "UnsupportedOrMalformed"}, {"Reason": "the file cannot be decoded as an image"}]}}})"),
        recordWithoutDocument("gone.png"),
        notRunRecord("later.png"),
    };
    // The type does not come from the document, so it is set by hand here. The first record keeps
    // none, which shows the empty cell and the null.
    records[1].type = "gif";
    for (ImageRecord &record : records)
        raiseFlags(&record, FlagSettings());
    const QString csv = QString::fromUtf8(summaryCsv(records));
    const QStringList lines = csv.split("\r\n");
    // The header, four records and the empty piece after the last line break make six.
    ASSERT_EQ(lines.size(), 6) << csv.toStdString();
    // The path has a comma and quotes, so it is quoted. With 3 pixels, the clipped counts 2, 0, 3
    // give 66.6667, 0.0000 and 100.0000, and one alpha pixel gives 33.3333. There is no quality
    // object, so the columns after the flags are empty.
    EXPECT_EQ(lines[1], "\"a,\"\"b\"\".png\",ok,,3,1,3,141.9,0.5,255,2,0,3,1,3,0,1,"
                        "66.6667,0.0000,100.0000,33.3333,100.0000,0.0000,33.3333,,transparent,,,,,,,,,,,,");
    // A record that was not measured fills only path, status, reason, type and flags. Its figures
    // are empty, not zero.
    EXPECT_EQ(lines[2], "notes.png,UnsupportedOrMalformed,the file cannot be decoded as an image,,,,,,,,,,,,,,,,,,,,,"
                        "gif,problem,,,,,,,,,,,,");
    EXPECT_EQ(lines[3], "gone.png,failed,no result document,,,,,,,,,,,,,,,,,,,,,,problem,,,,,,,,,,,,");
    EXPECT_EQ(lines[4], "later.png,not-run,not measured yet,,,,,,,,,,,,,,,,,,,,,,not-run,,,,,,,,,,,,");
    EXPECT_EQ(lines[5], "");

    const QList<QByteArray> jsonLines = summaryJsonLines(records).split('\n');
    // Four records and the empty piece after the last line feed: the JSON lines have no header.
    ASSERT_EQ(jsonLines.size(), 5);
    EXPECT_TRUE(jsonLines[1].startsWith(R"({"path":"notes.png","status":"UnsupportedOrMalformed",)"));
    const QJsonObject measured = QJsonDocument::fromJson(jsonLines[0]).object();
    // Every column is a member of the object, even where its value is null.
    EXPECT_EQ(measured.size(), summaryColumns().size());
    EXPECT_EQ(measured["path"].toString(), "a,\"b\".png");
    EXPECT_EQ(measured["mean_r"].toDouble(), 141.9);
    // The JSON number is the share rounded to four decimals as in the CSV, not the full quotient
    // of 2 and 3.
    EXPECT_EQ(measured["clipped_r_pct"].toDouble(), 66.6667);
    EXPECT_TRUE(jsonLines[0].contains(R"("clipped_g_pct":0.0000,"clipped_b_pct":100.0000,)")) << jsonLines[0].constData();
    EXPECT_TRUE(jsonLines[0].contains(R"("type":null,"flags":"transparent","luma_mean":null,)")) << jsonLines[0].constData();
    EXPECT_TRUE(QJsonDocument::fromJson(jsonLines[2]).object()["width"].isNull());
    EXPECT_EQ(QJsonDocument::fromJson(jsonLines[1]).object()["type"].toString(), "gif");
    EXPECT_EQ(QJsonDocument::fromJson(jsonLines[3]).object()["flags"].toString(), "not-run");
}

TEST(SummaryText, DocumentsThatCannotBeReadAreFailures)
{
    // Broken JSON, an empty list of rows and a top level that is no object each have their reason.
    // The last document puts two members into one row, which is refused because a row holds
    // exactly one name and value.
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
        // The reason may say more than the expected words, so only a part of it is compared.
        EXPECT_TRUE(record.reason.contains(c.reason)) << record.reason.toStdString();
    }
}

// The fields of the first record of summary.csv, read as RFC 4180.
QStringList firstCsvRecord(const QString &csv)
{
    // Starts with one open field, and each unquoted comma opens the next, so a record with n
    // commas outside quotes gives n + 1 fields, empty ones included.
    QStringList fields{QString()};
    bool quoted = false;
    // Skips the header by its first line break, which relies on no column name containing one.
    qsizetype i = csv.indexOf("\r\n") + 2;
    for (; i < csv.size(); ++i) {
        const QChar c = csv[i];
        // Inside quotes, two quotes stand for one: "x""y" is read as x"y, and the extra ++i steps
        // over the second. This has to be tested before the single quote, which would otherwise
        // switch quoting off and on again and lose the character.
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

// The rows are given as comma-separated objects without the list's brackets, which are added here.
QByteArray documentWithRows(const QByteArray &rows)
{
    return R"({"data": {"Vantrel": {"value": [)" + rows + "]}}}";
}

TEST(SummaryText, TextThatASpreadsheetWouldEvaluateIsMarkedAsText)
{
    // Text is marked with a leading apostrophe when its first character is =, +, -, @, a tab, a
    // line break character or one of the full-width forms of those signs. A sign further in, as in
    // a=b.png, changes nothing. What counts is the JSON type, not the column: the number -5 stays
    // as it is, while the string "-0.5" in a number column is marked.
    const struct
    {
        // UTF-8 bytes. Some literals are split in two because a hex escape takes in every hex
        // digit that follows: \x9d directly before 1 would be read as one longer escape.
        const char *path;
        QByteArray rows;
        const char *column;
        // The cell after CSV quoting has been undone, so only the apostrophe differs from the
        // source text.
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
        // Guards the lookup below: a quote or comma that was not escaped would change the number
        // of fields and shift the columns.
        ASSERT_EQ(fields.size(), columns.size()) << csv.toStdString();
        EXPECT_EQ(fields[columns.indexOf(c.column)], c.cell) << c.path << " " << c.rows.constData();

        const QJsonObject line = QJsonDocument::fromJson(summaryJsonLines({record})).object();
        EXPECT_EQ(line["path"].toString(), QString::fromUtf8(c.path)) << "summary.jsonl keeps the name as it is";
    }
}
} // namespace

namespace {
// A measured image of 200 pixels, 100 of them with alpha, beside this qc.json.
ImageRecord measuredWithQuality(const QByteArray &quality)
{
    ImageRecord record = recordFromDocument("x.png", documentWithRows(R"({"Width": 20}, {"Height": 10},
        {"Pixels": 200}, {"Alpha Pixels": 100})"));
    // Text that does not parse to an object leaves an empty quality object, so a slip in a test's
    // JSON shows up as null columns and not as an error here.
    record.quality = QJsonDocument::fromJson(quality).object();
    return record;
}

QJsonValue columnValue(const ImageRecord &record, const QString &name)
{
    // Searches the page's columns because icc_srgb, which a test below asks for, is not among the
    // summary's.
    for (const SummaryColumn &column : pageColumns()) {
        if (column.name == name)
            return summaryValue(record, column);
    }
    // Without this failure a misspelt name would return null and pass wherever null is expected.
    ADD_FAILURE() << "no column " << name.toStdString();
    return QJsonValue();
}

// Lets the tables below say null as JSON does.
const QJsonValue null;
} // namespace

// A share of schema 2 is of the visible pixels (its counts are weighted by
// alpha), of schema 1 of every pixel; nothing seen is no figure at all.
TEST(SummaryText, SharesAreOfTheVisiblePixelsInSchemaTwo)
{
    // Counts that show the divisor: below_16 of 50 is 25 percent of 200 pixels but 50 percent of
    // 100 visible ones. The means are given as they are and need no divisor.
    const QByteArray counts = R"("luma": {"mean": 0, "p01": 0, "p99": 0, "below_16": 50, "above_235": 10},
        "all_channels_255": 20, "all_channels_0": 0, "chroma": {"mean": 0.25})";
    const struct
    {
        const char *label;
        QByteArray head;
        // In schema 2, a visible_pixels that is not a whole number of 0 or more leaves the shares
        // without a divisor, so they are null while the means stay. A count of 0 makes the means
        // null as well.
        QJsonValue below16, all255, lumaMean, chroma;
    } cases[] = {
        {"schema 1: of every pixel", R"("qc_schema": 1, "pixels": 200)", 25.0, 10.0, 0.0, 0.25},
        {"schema 2: of the visible pixels", R"("qc_schema": 2, "pixels": 200, "visible_pixels": 100)", 50.0, 20.0, 0.0,
         0.25},
        {"schema 2, opaque", R"("qc_schema": 2, "pixels": 200, "visible_pixels": 200)", 25.0, 10.0, 0.0, 0.25},
        {"nothing visible", R"("qc_schema": 2, "pixels": 200, "visible_pixels": 0)", null, null, null, null},
        {"visible pixels as text", R"("qc_schema": 2, "pixels": 200, "visible_pixels": "100")", null, null, 0.0, 0.25},
        {"visible pixels null", R"("qc_schema": 2, "pixels": 200, "visible_pixels": null)", null, null, 0.0, 0.25},
        {"visible pixels not whole", R"("qc_schema": 2, "pixels": 200, "visible_pixels": 99.5)", null, null, 0.0, 0.25},
        {"visible pixels negative", R"("qc_schema": 2, "pixels": 200, "visible_pixels": -100)", null, null, 0.0, 0.25},
        {"visible pixels false", R"("qc_schema": 2, "pixels": 200, "visible_pixels": false)", null, null, 0.0, 0.25},
    };
    for (const auto &c : cases) {
        ImageRecord record = measuredWithQuality("{" + c.head + ", " + counts + "}");
        EXPECT_EQ(columnValue(record, "below_16_pct"), c.below16) << c.label;
        EXPECT_EQ(columnValue(record, "all_255_pct"), c.all255) << c.label;
        EXPECT_EQ(columnValue(record, "luma_mean"), c.lumaMean) << c.label;
        EXPECT_EQ(columnValue(record, "chroma_mean"), c.chroma) << c.label;
        // Comes from the "Alpha Pixels" and "Pixels" rows, 100 of 200, so no change to the quality
        // object may move it.
        EXPECT_EQ(columnValue(record, "alpha_pct"), QJsonValue(50.0)) << c.label << ": of the result document's pixels";
        // At thresholds any figure passes, a figure that is missing raises nothing.
        raiseFlags(&record, {{1e9, 1e9, -1e9, -1e9, -1e9, -1e9, -1e9, 0}, LevelRange::Video});
        const QString flags = flagText(record.flags);
        // The expected values also decide the expected flags. With visible pixels as text the
        // share is null and out-of-range is absent, while the mean is a number and underexposed is
        // raised.
        EXPECT_EQ(flags.contains("out-of-range"), c.below16.isDouble()) << c.label << ": " << flags.toStdString();
        EXPECT_EQ(flags.contains("underexposed"), c.lumaMean.isDouble()) << c.label << ": " << flags.toStdString();
        // This flag rests on the alpha row and not on the quality figures, so it is raised in
        // every case. It stands last because, without a source, the later not-srgb and
        // padded-depth cannot follow it.
        EXPECT_TRUE(flags.endsWith("transparent")) << c.label << ": " << flags.toStdString();
    }
}

// The source's members are read as outside input: strings only as strings,
// bits only as whole numbers from 1 to 32, icc_srgb only as true or false.
TEST(SummaryText, SourceColumnsAreTheirTypeOrNull)
{
    const struct
    {
        const char *label;
        // The JSON literals use the delimiter j because "Adobe RGB (1998)" contains a bracket
        // followed by a quote, which would end a plain raw string.
        QByteArray source;
        // The flags follow from these values. Only an icc_srgb of false raises not-srgb; null says
        // nothing. Effective bits below the stored bits, such as 8 of 16, raise padded-depth, but
        // not for a palette, where 1 of 8 is accepted. If either figure is null there is nothing
        // to compare.
        QJsonValue bits, channels, profile, effective, srgb;
        const char *flags;
    } cases[] = {
        {"a 16-bit file of 8-bit samples in Adobe RGB",
         R"j({"format": "png", "bits_per_channel": 16, "channels": "rgba", "icc_profile": "Adobe RGB (1998)",
             "icc_srgb": false, "orientation": 1, "effective_bits": 8})j",
         16, "rgba", "Adobe RGB (1998)", 8, false, "not-srgb;padded-depth"},
        {"8-bit sRGB", R"j({"bits_per_channel": 8, "channels": "rgb", "icc_profile": "sRGB IEC61966-2.1",
                           "icc_srgb": true, "effective_bits": 8})j",
         8, "rgb", "sRGB IEC61966-2.1", 8, true, ""},
        {"no profile", R"j({"bits_per_channel": 8, "channels": "grey", "icc_profile": null, "icc_srgb": null,
                           "effective_bits": null})j",
         8, "grey", null, null, null, ""},
        {"a profile without a description", R"j({"icc_profile": "", "icc_srgb": false})j", null, null, "", null, false,
         "not-srgb"},
        {"a palette of 1-bit indices", R"j({"bits_per_channel": 8, "channels": "palette", "effective_bits": 1})j", 8,
         "palette", null, 1, null, ""},
        {"no channels: not a palette", R"j({"bits_per_channel": 16, "effective_bits": 12})j", 16, null, null, 12, null,
         "padded-depth"},
        {"every member of the wrong type",
         R"j({"bits_per_channel": "16", "channels": 3, "icc_profile": {"text": "x"}, "icc_srgb": "false",
             "effective_bits": [8]})j",
         null, null, null, null, null, ""},
        {"bits out of range", R"j({"bits_per_channel": 0, "effective_bits": 33})j", null, null, null, null, null, ""},
        {"bits not whole", R"j({"bits_per_channel": 16.5, "effective_bits": 8})j", null, null, null, 8, null, ""},
        {"bits too large for any count", R"j({"bits_per_channel": 1e300, "effective_bits": -8})j", null, null, null, null,
         null, ""},
        {"bits as booleans", R"j({"bits_per_channel": true, "effective_bits": false, "icc_srgb": 0})j", null, null, null,
         null, null, ""},
        {"a source that is no object", R"j(["png", 16])j", null, null, null, null, null, ""},
        {"no source (schema 1)", "", null, null, null, null, null, ""},
    };
    for (const auto &c : cases) {
        // The source is spliced in as text so that it can also be something other than an object.
        // An empty one leaves the member out altogether.
        const QByteArray quality = R"({"qc_schema": 2, "pixels": 200, "visible_pixels": 200)"
            + (c.source.isEmpty() ? QByteArray() : ", \"source\": " + c.source) + "}";
        ImageRecord record = measuredWithQuality(quality);
        // Replaces the 100 alpha pixels of the helper, so that transparent is not raised and the
        // flag text can be compared whole.
        record.rows.insert("Alpha Pixels", 0);
        EXPECT_EQ(columnValue(record, "bits"), c.bits) << c.label;
        EXPECT_EQ(columnValue(record, "channels"), c.channels) << c.label;
        EXPECT_EQ(columnValue(record, "icc_profile"), c.profile) << c.label;
        EXPECT_EQ(columnValue(record, "effective_bits"), c.effective) << c.label;
        EXPECT_EQ(columnValue(record, "icc_srgb"), c.srgb) << c.label;
        raiseFlags(&record, FlagSettings());
        EXPECT_EQ(flagText(record.flags), c.flags) << c.label;
    }
}

// A profile's description is text from the file: in the CSV file it is
// neutralised as every text cell is, in the JSON lines kept as it is.
TEST(SummaryText, AProfileDescriptionIsOutsideText)
{
    // 4096 right-to-left overrides and then a tag: long text must arrive complete, neither cut nor
    // cleaned.
    const QString longText = QString(4096, QChar(0x202E)) + "<b>";
    const struct
    {
        // The cell differs from the profile only where the first character calls for the
        // apostrophe. Commas, quotes, line breaks, markup and direction marks inside come back
        // unchanged.
        QString profile, cell;
    } cases[] = {
        {"=HYPERLINK(\"http://x\",\"y\")", "'=HYPERLINK(\"http://x\",\"y\")"},
        {"@cmd|' /C calc'!A0", "'@cmd|' /C calc'!A0"},
        {"-2+3", "'-2+3"},
        {"\uFF0B1", "'\uFF0B1"},
        {"\n=1", "'\n=1"},
        {"Display P3, \"wide\"\r\n<script>alert(1)</script>", "Display P3, \"wide\"\r\n<script>alert(1)</script>"},
        {"\u202Ebackwards\u200F", "\u202Ebackwards\u200F"},
        {longText, longText},
    };
    QStringList columns;
    for (const SummaryColumn &column : summaryColumns())
        columns.append(column.name);
    for (const auto &c : cases) {
        // Turns the profile into a JSON string with its escapes by writing a list of one and
        // cutting off the brackets: ["-2+3"] becomes "-2+3" with its quotes.
        const QByteArray profile = QJsonDocument(QJsonArray{c.profile}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
        const ImageRecord record = measuredWithQuality(R"({"source": {"icc_profile": )" + profile + "}}");
        // One profile contains a line break, so the record is read by the quote-aware reader;
        // splitting at line ends would cut it in two.
        const QStringList fields = firstCsvRecord(QString::fromUtf8(summaryCsv({record})));
        ASSERT_EQ(fields.size(), columns.size()) << c.profile.left(40).toStdString();
        EXPECT_EQ(fields[columns.indexOf("icc_profile")], c.cell) << c.profile.left(40).toStdString();
        const QJsonObject line = QJsonDocument::fromJson(summaryJsonLines({record})).object();
        EXPECT_EQ(line["icc_profile"].toString(), c.profile);
    }
}
