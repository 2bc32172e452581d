#pragma once

#include <QByteArray>

// What the result document in an image's output directory says of the job
// that wrote it, as far as the batch needs it to tell a finished job: judged
// by the document's shape as the summary judges it (report/image_record.h),
// so that an image the summary counts as failed is always measured again.
enum class ResultState {
    Broken,   // not JSON, no rows, or a row that is not one name and value
    Measured, // rows and no Status row
    Problem,  // a Status row: a problem report, whatever its status says
};

// The state of the result document whose bytes these are.
ResultState resultState(const QByteArray &document);
