#pragma once

#include "decode/input_decoding.h"
#include "common/result_names.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>


void appendRow(QJsonArray &rows, const QString &name, const QJsonValue &value);
void appendIntegerRow(QJsonArray &rows, const QString &name, qint64 value);

// {"Vantrel": {"value": rows}}
QJsonObject wrapRows(const QJsonArray &rows);

// {"type": "image", "value": fileName}: names a scope image in the output directory.
QJsonObject imageArtifact(const QString &fileName);

// The two rows {"Status": code} and {"Reason": message}, wrapped.
QJsonObject problemData(const QString &code, const QString &message);
QJsonObject deadlineData(quint32 deadlineMs);
// The report of an input that could not be decoded (problem is not None).
QJsonObject inputProblemData(DecodeProblem problem, const QString &suffix, quint64 statedPixels);

QString conventionText();

// The whole document as written: the data in its envelope.
QByteArray resultDocument(const QJsonObject &data);
