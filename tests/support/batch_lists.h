#pragma once

// The output names are made one image at a time; the tests of batch/ and
// report/ want them for a whole list at once, built here on the same
// function.

#include "batch/output_names.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

// The output directory names of the images, in list order.
inline QStringList outputNames(const QList<QByteArray> &images)
{
    QStringList names;
    for (const QByteArray &image : images)
        names.append(outputName(image));
    return names;
}
