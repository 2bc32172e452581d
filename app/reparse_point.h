#pragma once

#include <QString>

// True when the directory entry itself redirects (a symbolic link, or a
// junction on Windows), examined without following it. A path that cannot be
// examined answers false.
bool isReparsePoint(const QString &nativePath);
