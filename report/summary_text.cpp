#include "report/summary_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <cmath>

#include "report/summary_columns.h"

namespace {
// A JSON value in compact form, through an array because a bare value is no
// JSON document for QJsonDocument.
QByteArray compactJson(const QJsonValue &value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

bool isInteger(const QJsonValue &value)
{
    const double number = value.toDouble();
    return value.toInteger() == number && std::abs(number) < 9007199254740992.0;
}
} // namespace

QString summaryText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        if (isInteger(value))
            return QString::number(value.toInteger());
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

QString shareText(double percent)
{
    return QString::number(percent, 'f', 4);
}

QString csvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"'))
        && !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString spreadsheetText(const QString &text)
{
    // ASCII and their full-width forms, which some spreadsheets fold to
    // ASCII before they look for a formula; a leading line break or tab can
    // hide one behind it.
    static const QString starters = QStringLiteral("=+-@\t\r\n\uFF1D\uFF0B\uFF0D\uFF20");
    if (!text.isEmpty() && starters.contains(text.front()))
        return QLatin1Char('\'') + text;
    return text;
}

QString csvCell(const QJsonValue &value)
{
    // Strings are outside input; numbers are formatted here and stay numbers.
    const QString text = summaryText(value);
    return csvField(value.isString() ? spreadsheetText(text) : text);
}

QByteArray summaryCsvHeader()
{
    QStringList fields;
    for (const SummaryColumn &column : summaryColumns())
        fields.append(csvField(column.name));
    return (fields.join(QLatin1Char(',')) + QStringLiteral("\r\n")).toUtf8();
}

QByteArray summaryCsvLine(const ImageRecord &record)
{
    QStringList fields;
    for (const SummaryColumn &column : summaryColumns()) {
        const QJsonValue value = summaryValue(record, column);
        fields.append(column.isShare() && value.isDouble() ? shareText(value.toDouble()) : csvCell(value));
    }
    return (fields.join(QLatin1Char(',')) + QStringLiteral("\r\n")).toUtf8();
}

QByteArray summaryJsonLine(const ImageRecord &record)
{
    // Written member by member: a QJsonObject would sort the members by
    // name instead of keeping the column order.
    QByteArray text = "{";
    bool first = true;
    for (const SummaryColumn &column : summaryColumns()) {
        if (!first)
            text += ',';
        first = false;
        const QJsonValue value = summaryValue(record, column);
        text += compactJson(column.name) + ':'
            + (column.isShare() && value.isDouble() ? shareText(value.toDouble()).toUtf8() : compactJson(value));
    }
    return text + "}\n";
}
