/*
 * Walks the result path one component at a time, holding an open descriptor for the directory
 * reached so far. Links are followed until that descriptor is the output directory; from there on
 * they are refused, and the last descriptor becomes the result's parent.
 */
#include "app/result_location.h"

#include "common/native_file_name.h"

#include <QList>

#include <fcntl.h>
#include <unistd.h>

namespace {

int openStep(int dirFd, const QByteArray &name, bool followLinks)
{
    const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    return ::openat(dirFd, name.constData(), flags);
}

bool isSpecialName(const QByteArray &name)
{
    return name.isEmpty() || name == "." || name == "..";
}

} // namespace

ResultLocation reachResultLocation(const DirectoryHandle &outputDir, const QString &resultPath)
{
    const QByteArray native = encodeFileName(resultPath);
    QList<QByteArray> components = native.split('/');
    // split gives at least one piece, even for an empty path; a trailing '/' leaves an empty name,
    // refused below.
    const QByteArray fileName = components.takeLast();
    if (!outputDir.isOpen() || isSpecialName(fileName))
        return ResultLocation();

    DirectoryHandle current(::open(native.startsWith('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    bool inside = current.isOpen() && isSameDirectory(current.fd, outputDir.fd);
    int depth = 0; // below the output directory, once inside
    for (const QByteArray &component : components) {
        if (!current.isOpen())
            return ResultLocation();
        if (component.isEmpty() || component == ".")
            continue;
        if (!inside) {
            current = DirectoryHandle(openStep(current.fd, component, true));
            inside = current.isOpen() && isSameDirectory(current.fd, outputDir.fd);
            continue;
        }
        if (component == "..") {
            // With output directory /out, /out/a/../r.json goes to depth 1 and back to 0, while
            // /out/../r.json stops here.
            if (depth == 0)
                return ResultLocation();
            --depth;
        } else {
            ++depth;
        }
        // A link fails to open here, and the closed handle ends the walk at the next check.
        current = DirectoryHandle(openStep(current.fd, component, false));
    }
    if (!inside || !current.isOpen())
        return ResultLocation();
    ResultLocation location;
    location.parent = std::move(current);
    location.fileName = fileName;
    return location;
}
