#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include "report/batch_settings.h"
#include "report/image_record.h"

// report.html: the contact sheet of a batch, one self-contained page (inline
// style and script, no network) placed at the top of the output tree. It
// carries the columns of summary.csv and each image's scope files as JSON;
// its script draws one card per image, whose thumbnails link to the scope
// images by their paths relative to the page, and a table of the same
// records.
QByteArray htmlReport(const QList<ImageRecord> &records, const BatchSettings &settings);

// What a page of a larger batch (report-pages/NNNN.html) adds to the page
// htmlReport writes; htmlReport is the page with none of it. Each part is
// placed as it is: the caller escapes what it puts in.
struct PageParts
{
    QByteArray title;  // after the title "Vantrel batch report", HTML text
    QByteArray style;  // at the end of the style element
    QByteArray top;    // at the top of the body, above the header
    QByteArray script; // after the page's script, whole elements
    QString base;      // the way from the page to the top of the output tree ("../"), which
                       // every link to an image's files starts with
};
QByteArray htmlPage(const QList<ImageRecord> &records, const BatchSettings &settings, const PageParts &parts);

// The page's data, for records whose flags were raised at the settings'
// rules:
//   {"columns": [names of pageColumns()],
//    "images": [{"v": [values in column order], "s": [[row name, scope file], ...],
//                "t": "thumbnail.jpg" (only for a measured image that has one),
//                "d": deepFigures (only for a source qc.json gives them of)}, ...],
//    "flags": [the flag vocabulary in order],
//    "thresholds": {name: the value used}, "defaults": {name: its default},
//    "range": "full" or "video", the range used, "defaultRange": the default's,
//    "finish": {"notRun": N, "failed": N, "command": the finishing command or null}}
// The values in "v" are those of summaryValue, shares unrounded (the CSV and
// JSON lines round them to four decimals), so that the page's script,
// comparing them with the same double arithmetic, raises at the thresholds
// and range used exactly the flags of the "flags" column: out-of-range only
// for "video", whose threshold is kept for the page to try with "full". Compact JSON in which every
// '<', '>', '&', U+2028 and U+2029 is written as a \uXXXX escape, so no text
// in it can end the script element that holds it or open a comment there.
// The values are the documents' own, of any JSON type: the page's script
// shows them as text only and computes only with finite numbers.
QByteArray reportData(const QList<ImageRecord> &records, const BatchSettings &settings);

// One image's entry of "images" above, without "v".
QJsonObject imageFiles(const ImageRecord &record);

// {"flags", "thresholds", "defaults", "range", "defaultRange"} of the data
// above, which the top page carries too.
QJsonObject flagSettingsData(const FlagSettings &rules);

// {"notRun": N, "failed": N, "command": the finishing command or null}.
QJsonObject finishData(qsizetype notRun, qsizetype failed, const BatchSettings &settings);

// JSON made safe to stand in a script element as reportData's is.
QByteArray scriptSafeJson(QByteArray json);

// The scopes as every page's script knows them, kScopeNames in its order:
//   [{"row": the document's row that names the image, "kind": its word,
//     "width": the image's width, "height": its height}, ...]
// as JSON made safe as reportData's is, for the slot {{SCOPES}}.
QByteArray pageScopeTable();

// The template of a page (a resource) with each {{NAME}} of the slots
// replaced by its bytes. The slots are found in the template before any is
// filled, so that no filled text is ever taken for a slot; empty when the
// template cannot be read or lacks one of them.
QByteArray filledTemplate(const QString &resource, const QList<QPair<QByteArray, QByteArray>> &fills);
