#pragma once

#include <QJsonObject>
#include <QString>

// The JSON object a file of the tree holds, or an empty object when the file
// cannot be read, is not JSON, or holds something other than an object. The
// tree's files are outside input: the caller still checks every member's
// type.
QJsonObject readJsonObject(const QString &path);
