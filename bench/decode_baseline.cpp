// The yardstick for whole-process timings: decodes one image with
// QImageReader's defaults (allocation limit raised as the tool raises it)
// and does nothing else.
//   decode-baseline IMAGE

#include "decode/image_decoding.h"

#include <QImage>
#include <QImageReader>
#include <QString>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    QImageReader::setAllocationLimit(kDecodeAllocationLimitMiB);
    QImageReader reader(QString::fromLocal8Bit(argv[1]));
    const QImage image = reader.read();
    return image.isNull() ? 1 : 0;
}
