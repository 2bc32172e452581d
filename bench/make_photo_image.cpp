// Writes the benchmark panel's photo-like scene (see photo_scene.h):
//   make-photo-image OUTPUT WIDTH HEIGHT
// The file format follows OUTPUT's suffix; the panel writes PPM, which vips
// reads quickly, and makes every encoding from it.

#include "photo_scene.h"

#include <QImageWriter>
#include <QString>

#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    const int width = atoi(argv[2]);
    const int height = atoi(argv[3]);
    if (width <= 0 || height <= 0)
        return 2;
    QImageWriter writer(QString::fromLocal8Bit(argv[1]));
    return writer.write(photoScene(width, height)) ? 0 : 1;
}
