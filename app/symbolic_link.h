#pragma once

#include <QString>

// True when the directory entry itself is a symbolic link, examined without
// following it. A path that cannot be examined answers false.
bool isSymbolicLink(const QString &nativePath);
