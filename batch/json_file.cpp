/*
 * Reads through the directory descriptor up to the size cap; a failed read, broken JSON and a
 * non-object root all give the same empty object.
 */
#include "batch/json_file.h"

#include <QJsonDocument>

#include "common/native_file_name.h"
#include "common/tree_files.h"

QJsonObject readJsonObject(int dirFd, const QString &name)
{
    const TreeFileRead file = readTreeFile(dirFd, encodeFileName(name), kTreeDocumentCap);
    return file.read() ? QJsonDocument::fromJson(file.bytes).object() : QJsonObject();
}
