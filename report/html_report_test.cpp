#include "report/html_report.h"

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
    const QByteArray data = reportData({record});
    EXPECT_FALSE(data.contains('<'));
    const QJsonObject parsed = QJsonDocument::fromJson(data).object();
    const QJsonObject image = parsed["images"].toArray()[0].toObject();
    EXPECT_EQ(image["v"].toArray()[0].toString(), "</script><script>alert(1)</script>.png");
    EXPECT_EQ(image["s"].toArray(), (QJsonArray{QJsonArray{"RGB Histogram", "rgb-histogram.png"},
                                                QJsonArray{"Vectorscope", "vectorscope.png"}}));

    const QByteArray html = htmlReport({record});
    EXPECT_TRUE(html.startsWith("<!DOCTYPE html>"));
    EXPECT_TRUE(html.contains(data));
    EXPECT_FALSE(html.contains("{{DATA}}"));
}

TEST(HtmlReport, PageLoadsNothingFromOutside)
{
    const QByteArray html = htmlReport({});
    for (const char *outside : {"http:", "https:", "://", "@import", "<link", "<script src", "url("})
        EXPECT_FALSE(html.contains(outside)) << outside;
    EXPECT_TRUE(html.contains("loading=\"lazy\""));
}
} // namespace
