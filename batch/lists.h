#pragma once

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>

#include <string_view>
#include <vector>

// The lists at the top of an output tree that vantrel-batch reads and
// writes: images.list, the images' paths below the input tree, and
// outputs.list, their output directory names.

// The entries of a NUL-separated list in one block of bytes, so that a
// million paths cost their own bytes and an offset each.
struct NulList
{
    QByteArray bytes;              // the entries, each ended by NUL
    std::vector<qsizetype> starts; // where each entry begins in bytes

    qsizetype size() const { return qsizetype(starts.size()); }
    std::string_view view(qsizetype i) const { return std::string_view(bytes.constData() + starts[std::size_t(i)]); }
    QByteArray at(qsizetype i) const;
    void append(const QByteArray &entry); // an entry holds no NUL
};

// The entries of NUL-separated bytes, empty ones left out.
NulList nulListOf(QByteArray bytes);

// The entries of the NUL-separated list called name in the open directory
// dirFd (images.list), empty ones left out. Read as every file of the tree
// is (common/tree_files.h), within kTreeListCap; empty when it was read,
// else why not.
QString readNulList(int dirFd, const QByteArray &name, NulList *list);

// Why an entry of images.list cannot be the path of an image below the
// input tree (relativePathProblem's reasons); empty when it can be.
QString listedImageProblem(const QByteArray &entry);

// Why an entry of an earlier outputs.list cannot be an output directory
// name the batch gave an image: one listedImageProblem refuses, one that
// is not valid UTF-8 (the names escape every other byte), or one inside a
// file or folder of the batch's own. Empty when it can be.
QString outputNameProblem(const QByteArray &entry);

// An entry of a list as a message shows it: its first 200 bytes, "..."
// after them when there are more.
QString listEntryText(const QByteArray &entry);

// The first entry of the list that the check refuses, told for the user:
// "LIST entry N (ENTRY): REASON"; empty when it refuses none.
QString firstRefusedEntry(const QString &listName, const NulList &list, QString (*check)(const QByteArray &));

// The entries, in order, as a list of the same entries.
NulList nulList(const QList<QByteArray> &entries);
NulList nulList(const QStringList &entries); // UTF-8

// The output directory names of the images, in list order (see output_names.h),
// as UTF-8.
NulList outputNameList(const NulList &images);
