#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include "report/image_record.h"

// A value as summary text: a string as it is, an integer in decimal, any
// other number in the shortest form that reads back as the same double,
// null as the empty string.
QString summaryText(const QJsonValue &value);

// A share in percent with exactly four decimals, never in exponent notation
// ("0.0001", "12.5000", "100.0000"): the double's exact value rounded to
// the nearest, a tie (0.15625) upwards as JavaScript's toFixed rounds it.
// Also a JSON number token as it is.
QString shareText(double percent);

// One RFC 4180 field: quoted when it holds a comma, a double quote, a
// carriage return or a line feed, with each double quote doubled.
QString csvField(const QString &text);

// Text that a spreadsheet takes as text, never as a formula: an apostrophe
// is put before text that starts with = + - @, a tab, a carriage return, a
// line feed or a full-width = + - @; other text is kept as it is.
QString spreadsheetText(const QString &text);

// One cell of summary.csv: a string value through spreadsheetText, a number
// as summaryText writes it, as an RFC 4180 field.
QString csvCell(const QJsonValue &value);

// summary.csv: a header line with the column names, then one line per
// record in the order given; lines end in CRLF, the text is UTF-8. Every
// share (a *_pct column) is written by shareText. Every
// string cell (path, status, reason, a row's text) goes through
// spreadsheetText; summary.jsonl keeps them as they are.
//
// The lines of summary.csv one at a time, each with its CRLF: the header,
// and a record's line.
QByteArray summaryCsvHeader();
QByteArray summaryCsvLine(const ImageRecord &record);

// summary.jsonl: one JSON object per record and line, its members the
// columns of summary.csv in the same order, numbers as JSON numbers (a share
// as shareText writes it) and missing values as null.
//
// One record's line of summary.jsonl, with its line feed.
QByteArray summaryJsonLine(const ImageRecord &record);
