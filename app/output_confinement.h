#pragma once

#include <QString>

// True when the result file may be written at resultPath: it lies in the
// output directory or an existing subdirectory of it, and no component from
// the directory down to the file itself is a link.
bool isOutputPathConfined(const QString &resultPath, const QString &outputDir);

// True when targetPath must be refused: it is not strictly below rootPath, or
// a component between them (the target included) is a link.
bool pathCrossesLink(const QString &rootPath, const QString &targetPath);
