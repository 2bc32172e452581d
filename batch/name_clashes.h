#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct NulList;

// Output directory names that would not give each image a place of its own
// in the output tree: vantrel-batch refuses to start on any of these.
struct NameClash
{
    enum class Kind {
        Shared,   // two images would use the same directory
        Nested,   // one image's directory would lie inside another's
        Reserved, // an image's directory would lie where the batch keeps a file of its own
    };
    Kind kind;
    QString name;  // the image's output directory name
    QString other; // the other image's name (Shared, Nested) or the batch's file (Reserved)
};

// Every clash among the names, sorted by name; empty when each image's
// directory is apart from every other's and from the batch's own files.
QList<NameClash> nameClashes(const QStringList &names);

// The same over names as UTF-8 in one block (see outputNameList): a
// million of them are checked in a few tens of megabytes.
QList<NameClash> nameClashes(const NulList &names);

// One line for the user that names both sides of the clash.
QString describeClash(const NameClash &clash);
