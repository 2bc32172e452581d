#pragma once

#include "common/directory_handle.h"

#include <QByteArray>
#include <QString>

// Where the result file goes: its directory, open, and its name there.
struct ResultLocation
{
    DirectoryHandle parent;
    QByteArray fileName;

    bool isValid() const { return parent.isOpen() && !fileName.isEmpty(); }
};

// Follows resultPath the way the kernel would, component by component, but
// below the output directory no link is followed and no ".." leads above
// it: the path must reach the output directory, and the result's directory
// is then opened from there with O_NOFOLLOW at every step. A lexical check
// cannot see that "lnk/.." is not where the path seems to point; this walk
// resolves each name once, on the descriptor it writes through. Invalid
// when the path never reaches the output directory, leaves it, or meets a
// link or anything but a directory below it.
ResultLocation reachResultLocation(const DirectoryHandle &outputDir, const QString &resultPath);
