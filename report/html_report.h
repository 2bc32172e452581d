#pragma once

#include <QByteArray>
#include <QList>

#include "report/batch_settings.h"
#include "report/image_record.h"

// report.html: the contact sheet of a batch, one self-contained page (inline
// style and script, no network) placed at the top of the output tree. It
// carries the columns of summary.csv and each image's scope files as JSON;
// its script draws one card per image, whose thumbnails link to the scope
// images by their paths relative to the page, and a table of the same
// records.
QByteArray htmlReport(const QList<ImageRecord> &records, const BatchSettings &settings);

// The page's data, for records whose flags were raised at the settings'
// thresholds:
//   {"columns": [names],
//    "images": [{"v": [values in column order], "s": [[row name, scope file], ...],
//                "t": "thumbnail.jpg" (only for a measured image that has one)}, ...],
//    "flags": [the flag vocabulary in order],
//    "thresholds": {name: the value used}, "defaults": {name: its default},
//    "finish": {"notRun": N, "failed": N, "command": the finishing command or null}}
// The values in "v" are those of summaryValue, shares unrounded (the CSV and
// JSON lines round them to four decimals), so that the page's script,
// comparing them with the same double arithmetic, raises at the thresholds
// used exactly the flags of the "flags" column. Compact JSON in which every
// '<', '>', '&', U+2028 and U+2029 is written as a \uXXXX escape, so no text
// in it can end the script element that holds it or open a comment there.
// The values are the documents' own, of any JSON type: the page's script
// shows them as text only and computes only with finite numbers.
QByteArray reportData(const QList<ImageRecord> &records, const BatchSettings &settings);
