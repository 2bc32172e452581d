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
// keeps them:
//   {"command": "vantrel-batch --update ...", "range": "full",
//    "thresholds": {"underexposed-mean": 90, ...}}
// The command is the shell command that finishes the batch, as vantrel-batch
// composed it (a later --update repeats the options in it); every threshold
// is stored, defaults included, and the range whose out-of-range check the
// summary made ("video") or did not ("full").

struct BatchSettings
{
    std::optional<QString> command; // none when the batch stored none
    FlagSettings rules;
};

// Every threshold by name: {"underexposed-mean": 90, ...}.
QJsonObject thresholdObject(const Thresholds &thresholds);

// batch.json's bytes for the settings.
QByteArray batchSettingsDocument(const BatchSettings &settings);

// The settings batch.json holds, read as outside input: "command" only when
// it is a string that is not empty; each threshold only when its name is known and its value
// a finite number, else its default; the range "video" only when it is that
// string, else "full" (as in a batch.json from before the range was stored).
// Other members are ignored.
BatchSettings parseBatchSettings(const QJsonObject &document);

// The settings a summary uses. Given a command (a batch that starts or
// resumes), they start from the defaults, with that command; without one
// (--report-only), from the stored settings. Then the given range, if any,
// and the given thresholds in order; an out-of-range threshold given asks
// for its check, so it makes the range video.
BatchSettings summarySettings(const std::optional<QString> &command, const QList<ThresholdSetting> &given,
                              const std::optional<LevelRange> &range, const BatchSettings &stored);
