#pragma once

#include "analysis/analysis_outcome.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>

void appendRow(QJsonArray &rows, const QString &name, const QJsonValue &value);
void appendIntegerRow(QJsonArray &rows, const QString &name, qint64 value);

// {"Vantrel": {"value": rows}}
QJsonObject wrapRows(const QJsonArray &rows);

// {"type": "image", "value": fileName}: names a scope image in the output directory.
QJsonObject imageArtifact(const QString &fileName);

// Status 0 with the two rows {"Status": code} and {"Reason": message}.
AnalysisOutcome errorOutcome(const QString &code, const QString &message);
AnalysisOutcome deadlineOutcome(quint32 deadlineMs);

QString conventionText();
