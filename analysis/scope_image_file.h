#pragma once

#include <QByteArray>
#include <QString>

// Writes a scope image under its fixed name. A link at that name is refused,
// not followed: the save would otherwise replace the file the link points to,
// anywhere the user can write.
bool writeScopeImage(const QString &path, const QByteArray &png);
