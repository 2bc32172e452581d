#pragma once

#include <QByteArray>
#include <QString>

#include "common/directory_handle.h"

// Files below a directory that others may write into (an output tree that is
// shared, synced or copied from another machine). Every name is resolved one
// component at a time from an open directory, and whatever stands where a
// directory or a regular file is expected and is something else (a link, a
// FIFO, a device) is refused: never followed, never opened for reading, so
// that no content of the tree can lead a read, a write or a removal outside
// it, block, or make a read unbounded.

// The most a document of the tree (result.json, qc.json, source.json,
// batch.json, a report page) may hold: each is a few KiB, so anything larger
// is not one of them and reads as unreadable.
constexpr qint64 kTreeDocumentCap = qint64(1) << 20;

// The most a list of the tree (images.list, outputs.list) may hold: room for
// ten million paths of a hundred bytes.
constexpr qint64 kTreeListCap = qint64(1) << 30;

// The longest path a list entry may be, the system's own limit.
constexpr qsizetype kTreePathMax = 4096;

// Why a path may not name something below a directory: it is empty,
// absolute, longer than kTreePathMax, or has an empty, "." or ".."
// component. Empty when it may.
QString relativePathProblem(const QByteArray &path);

// The directory at the relative path below dirFd, reached one component at a
// time without following a link; with create, each missing component is
// made (mode 0777 less the umask). Not open when a component is missing (and
// not to be made), is a link or is no directory; *error then holds the errno
// (ELOOP for a link, ENOTDIR for anything else that is no directory, EINVAL
// for a path that relativePathProblem refuses).
DirectoryHandle openDirectoryBelow(int dirFd, const QByteArray &path, bool create, int *error = nullptr);

// What stands at name (one component) in the open directory dirFd, a link
// taken as itself.
enum class TreeEntry {
    Missing,   // nothing, or it cannot be looked at
    Regular,   // a regular file
    Directory, // a directory
    Other,     // a link, FIFO, device or socket
};
TreeEntry treeEntryAt(int dirFd, const QByteArray &name);

// What reading a file of the tree came to.
struct TreeFileRead
{
    enum class Status {
        Read,       // bytes holds the whole file
        Missing,    // nothing has the name
        NotRegular, // a link, directory, FIFO, device or socket has it
        TooLarge,   // a regular file of more than the cap
        Failed,     // it could not be opened or read (error holds the errno)
    };
    Status status = Status::Failed;
    QByteArray bytes;
    int error = 0;

    bool read() const { return status == Status::Read; }
};

// The bytes of the regular file called name (one component) in the open
// directory dirFd, up to cap bytes. Anything else at the name is never
// opened for reading, so a FIFO cannot block and a device cannot feed
// without end.
TreeFileRead readTreeFile(int dirFd, const QByteArray &name, qint64 cap);

// Why a read came to nothing, in words for a message; empty when it read.
QString treeReadProblem(const TreeFileRead &read);

// Removes whatever but a directory stands at name (one component) in dirFd:
// a link itself, never its target. True when nothing stands at the name now.
bool removeTreeEntry(int dirFd, const QByteArray &name);
