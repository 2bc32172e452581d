#include "app/output_confinement.h"

#include "common/native_file_name.h"
#include "app/symbolic_link.h"

#include <QDir>
#include <QFileInfo>

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace {

// QDir::canonicalPath and QDir::exists, on the name's own bytes, so that a
// directory whose name is not valid UTF-8 is found too.
bool isDirectory(const QString &path)
{
    struct stat info;
    return ::stat(encodeFileName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

QString canonicalCleanPath(const QString &dirPath)
{
    char resolved[PATH_MAX];
    if (!isDirectory(dirPath) || !::realpath(encodeFileName(dirPath).constData(), resolved))
        return QString();
    return QDir::cleanPath(decodeFileNameArgument(QByteArray(resolved)));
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
    // Empty unless outputDir names an existing directory.
    const QString rootPath = canonicalCleanPath(outputDir);
    if (rootPath.isEmpty())
        return false;

    const QFileInfo result(resultPath);
    const QString parentPath = canonicalCleanPath(result.path());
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
        if (isSymbolicLink(walk))
            return true;
    }
    return false;
}
