/*
 * Turns a batch's settings into batch.json's bytes and back, and settles the ones a summary runs
 * with. Writing and reading walk the same threshold names by index, so both depend on
 * thresholdNames() and Thresholds sharing one order. Reading has no failure result: a member that
 * does not qualify leaves its default standing.
 */
#include "report/batch_settings.h"

#include <QJsonDocument>

#include <cmath>

QJsonObject thresholdObject(const Thresholds &thresholds)
{
    QJsonObject object;
    for (std::size_t i = 0; i < kThresholdCount; ++i)
        object.insert(thresholdNames().at(qsizetype(i)), thresholds[i]);
    return object;
}

QByteArray batchSettingsDocument(const BatchSettings &settings)
{
    QJsonObject document{{"thresholds", thresholdObject(settings.rules.thresholds)},
                         {"range", levelRangeName(settings.rules.range)}};
    // Without a command the member is left out, not written as null.
    if (settings.command)
        document.insert(QStringLiteral("command"), *settings.command);
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

BatchSettings parseBatchSettings(const QJsonObject &document)
{
    BatchSettings settings;
    const QJsonValue command = document.value(QStringLiteral("command"));
    if (command.isString() && !command.toString().isEmpty())
        settings.command = command.toString();
    // Anything but an object becomes an empty one here, so every lookup below misses and the
    // defaults stay.
    const QJsonObject thresholds = document.value(QStringLiteral("thresholds")).toObject();
    for (std::size_t i = 0; i < kThresholdCount; ++i) {
        const QJsonValue value = thresholds.value(thresholdNames().at(qsizetype(i)));
        if (value.isDouble() && std::isfinite(value.toDouble()))
            settings.rules.thresholds[i] = value.toDouble();
    }
    if (document.value(QStringLiteral("range")) == QJsonValue(levelRangeName(LevelRange::Video)))
        settings.rules.range = LevelRange::Video;
    return settings;
}

BatchSettings summarySettings(const std::optional<QString> &command, const QList<ThresholdSetting> &given,
                              const std::optional<LevelRange> &range, const BatchSettings &stored)
{
    BatchSettings settings = command ? BatchSettings{command, FlagSettings()} : stored;
    if (range)
        settings.rules.range = *range;
    // Runs after the range is set, so a given out-of-range threshold turns even an explicit full
    // into video; of duplicates the last wins.
    for (const ThresholdSetting &setting : given) {
        settings.rules.thresholds[std::size_t(setting.threshold)] = setting.value;
        if (setting.threshold == Threshold::OutOfRange)
            settings.rules.range = LevelRange::Video;
    }
    return settings;
}
