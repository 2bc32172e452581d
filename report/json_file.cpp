/*
 * Loads a JSON object; a parse error gives a null document, whose object() is empty.
 */
#include "report/json_file.h"

#include <QFile>
#include <QJsonDocument>

QJsonObject readJsonObject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}
