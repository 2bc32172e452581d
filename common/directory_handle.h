#pragma once

#include <QByteArray>
#include <QString>

// An open directory, closed when the handle goes. Files are created in it by
// name relative to the descriptor, so a path is resolved once, when the
// directory is opened, and never again.
struct DirectoryHandle
{
    int fd = -1;
    bool lockable = false; // opened for reading, so flock() works on it

    DirectoryHandle() = default;
    explicit DirectoryHandle(int descriptor, bool canLock = false) : fd(descriptor), lockable(canLock) {}
    DirectoryHandle(DirectoryHandle &&other) noexcept;
    DirectoryHandle &operator=(DirectoryHandle &&other) noexcept;
    DirectoryHandle(const DirectoryHandle &) = delete;
    DirectoryHandle &operator=(const DirectoryHandle &) = delete;
    ~DirectoryHandle();

    bool isOpen() const { return fd >= 0; }
};

// The directory at path, links on the way followed; not open when path
// names no directory.
DirectoryHandle openDirectory(const QString &path);

// Waits until this process holds the advisory lock on the directory itself
// (released when the process ends). False when it cannot be taken.
bool lockDirectory(const DirectoryHandle &dir);

// True when both handles name the same directory.
bool isSameDirectory(int fdA, int fdB);
