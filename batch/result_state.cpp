/*
 * Parses a result document into its rows, their order and a state, and gives up with a reason at
 * the first thing out of shape. The state-only call goes through the same parse, so the two cannot
 * disagree.
 */
#include "batch/result_state.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include "common/result_names.h"

namespace {
ResultRows brokenRows(const QString &reason)
{
    // The state stays at its default, Broken.
    ResultRows read;
    read.brokenReason = reason;
    return read;
}
} // namespace

ResultRows readResultRows(const QByteArray &document)
{
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(document, &error);
    if (error.error != QJsonParseError::NoError)
        return brokenRows(QStringLiteral("the result document is not JSON: ") + error.errorString());
    using namespace result_names::keys;
    // In Qt a missing or wrongly typed member gives an undefined value or an empty object, so one
    // check at the end covers the whole chain.
    const QJsonValue rows = parsed.object().value(kData).toObject().value(kTool).toObject().value(kValue);
    if (!rows.isArray() || rows.toArray().isEmpty())
        return brokenRows(QStringLiteral("the result document has no rows"));

    ResultRows read;
    bool problem = false;
    for (const QJsonValue &row : rows.toArray()) {
        const QJsonObject member = row.toObject();
        // A row that is no object turns into an empty one here and fails the same test.
        if (member.size() != 1)
            return brokenRows(QStringLiteral("the result document has a row that is not one name and value"));
        // A name that comes twice keeps its last value in rows but stands twice in order.
        read.rows.insert(member.begin().key(), member.begin().value());
        read.order.append(member.begin().key());
        problem = problem || member.contains(result_names::rows::kStatus);
    }
    read.state = problem ? ResultState::Problem : ResultState::Measured;
    return read;
}

ResultState resultState(const QByteArray &document)
{
    return readResultRows(document).state;
}
