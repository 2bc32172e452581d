#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// What the result document in an image's output directory says of the job
// that wrote it, read once for the batch and the summary alike, so that an
// image the summary counts as failed is always measured again.
enum class ResultState {
    Broken,   // not JSON, no rows, or a row that is not one name and value
    Measured, // rows and no Status row
    Problem,  // a Status row: a problem report, whatever its status says
};

struct ResultRows
{
    ResultState state = ResultState::Broken;
    QString brokenReason; // why, when Broken
    QJsonObject rows;     // every row, name to value, unless Broken
    QStringList order;    // the row names in document order
};

// The rows of the result document whose bytes these are, and its state.
ResultRows readResultRows(const QByteArray &document);

// The state alone.
ResultState resultState(const QByteArray &document);
