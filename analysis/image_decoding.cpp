/*
 * Sets the allocation limit, process-wide in Qt, and a reader's auto-orientation.
 */
#include "analysis/image_decoding.h"

void configureReader(QImageReader &reader)
{
    QImageReader::setAllocationLimit(kDecodeAllocationLimitMiB);
    reader.setAutoTransform(true);
}
