#pragma once

#include <QJsonObject>
#include <QString>

// The JSON object that the file called name (one component) in the open
// directory dirFd holds, or an empty object when the file is not there, is
// not a regular file, is larger than any document of the tree
// (kTreeDocumentCap), cannot be read, is not JSON, or holds something other
// than an object. The tree's files are outside input: the caller still
// checks every member's type.
QJsonObject readJsonObject(int dirFd, const QString &name);
