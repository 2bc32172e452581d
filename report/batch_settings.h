#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

#include "batch/batch_files.h"
#include "report/flag_rules.h"

// batch.json (kBatchSettingsFile) at the top of an output tree: the
// settings a batch was started with, so that `vantrel-batch --report-only`
// and a later `--update` keep them:
//   {"command": "vantrel-batch --update ...", "thresholds": {"underexposed-mean": 90, ...}}
// The command is the shell command that finishes the batch, as vantrel-batch
// composed it; every threshold is stored, defaults included.

struct BatchSettings
{
    std::optional<QString> command; // none when the batch stored none
    Thresholds thresholds = defaultThresholds();
};

// Every threshold by name: {"underexposed-mean": 90, ...}.
QJsonObject thresholdObject(const Thresholds &thresholds);

// batch.json's bytes for the settings.
QByteArray batchSettingsDocument(const BatchSettings &settings);

// The settings batch.json holds, read as outside input: "command" only when
// it is a string that is not empty; each threshold only when its name is known and its value
// a finite number, else its default. Other members are ignored.
BatchSettings parseBatchSettings(const QJsonObject &document);

// The settings a summary uses. Given a command (a batch that starts or
// resumes), they are the defaults, then the given thresholds in order, with
// that command; without one (--report-only), the stored settings, then the
// given thresholds in order.
BatchSettings summarySettings(const std::optional<QString> &command, const QList<ThresholdSetting> &given,
                              const BatchSettings &stored);
