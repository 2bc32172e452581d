#pragma once

#include <QByteArray>
#include <QList>

#include "report/image_record.h"

// report.html: the contact sheet of a batch, one self-contained page (inline
// style and script, no network) placed at the top of the output tree. It
// carries the columns of summary.csv and each image's scope files as JSON;
// its script draws one card per image, whose thumbnails link to the scope
// images by their paths relative to the page, and a table of the same
// records.
QByteArray htmlReport(const QList<ImageRecord> &records);

// The page's data: {"columns": [names], "images": [{"v": [values in column
// order], "s": [[row name, scope file], ...]}, compact JSON in which every
// '<', '>', '&', U+2028 and U+2029 is written as a \uXXXX escape, so no text
// in it can end the script element that holds it or open a comment there.
// The values are the documents' own, of any JSON type: the page's script
// shows them as text only and computes only with finite numbers.
QByteArray reportData(const QList<ImageRecord> &records);
