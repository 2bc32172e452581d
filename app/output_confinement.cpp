#include "app/output_confinement.h"

#include "app/reparse_point.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString canonicalCleanPath(const QDir &dir)
{
    return QDir::cleanPath(dir.canonicalPath());
}

bool isBelowRoot(const QString &parentPath, const QString &rootPath)
{
    if (parentPath.compare(rootPath, Qt::CaseInsensitive) == 0)
        return true;
    const QString rootPrefix = rootPath.endsWith(QLatin1Char('/')) ? rootPath : rootPath + QLatin1Char('/');
    return parentPath.startsWith(rootPrefix, Qt::CaseInsensitive);
}

} // namespace

bool isOutputPathConfined(const QString &resultPath, const QString &outputDir)
{
    const QDir root(outputDir);
    if (!root.exists())
        return false;
    const QString rootPath = canonicalCleanPath(root);
    if (rootPath.isEmpty())
        return false;

    const QFileInfo result(resultPath);
    const QDir parent = result.dir();
    if (!parent.exists())
        return false;
    const QString parentPath = canonicalCleanPath(parent);
    if (parentPath.isEmpty() || !isBelowRoot(parentPath, rootPath))
        return false;

    const QString targetPath = QDir::cleanPath(result.absoluteFilePath());
    return !pathCrossesLink(rootPath, targetPath);
}

bool pathCrossesLink(const QString &rootPath, const QString &targetPath)
{
    const QString relative = QDir(rootPath).relativeFilePath(targetPath);
    // The root itself reads as "."; a ".." prefix also refuses a file directly
    // in the root whose name begins with "..".
    if (relative.isEmpty() || relative == QLatin1String(".") || relative.startsWith(QLatin1String("..")))
        return true;

    // The root itself is canonical, so only the components below it are examined.
    QString walk = rootPath;
    if (walk.endsWith(QLatin1Char('/')))
        walk.chop(1); // a file-system root
    const QStringList pieces = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        walk += QLatin1Char('/') + piece;
        if (isReparsePoint(QDir::toNativeSeparators(walk)))
            return true;
    }
    return false;
}
