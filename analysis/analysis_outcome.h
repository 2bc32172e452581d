#pragma once

#include <QJsonObject>

// What one analysis hands to the run driver: status 0 means "write data into
// the result document", anything else means the run failed and nothing is
// written.
struct AnalysisOutcome
{
    int status = 1;
    QJsonObject data;
};
