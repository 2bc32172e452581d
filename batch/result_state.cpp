#include "batch/result_state.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include "common/result_names.h"

ResultState resultState(const QByteArray &document)
{
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(document, &error);
    using namespace result_names::keys;
    const QJsonValue rows = parsed.object().value(kData).toObject().value(kTool).toObject().value(kValue);
    if (error.error != QJsonParseError::NoError || !rows.isArray() || rows.toArray().isEmpty())
        return ResultState::Broken;
    bool problem = false;
    for (const QJsonValue &row : rows.toArray()) {
        const QJsonObject member = row.toObject();
        if (member.size() != 1)
            return ResultState::Broken;
        problem = problem || member.contains(result_names::rows::kStatus);
    }
    return problem ? ResultState::Problem : ResultState::Measured;
}
