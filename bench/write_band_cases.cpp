// Writes every generated case of the band decoder tests as a file, for
// bench/compare-outputs to run through two builds of the tool:
//   write-band-cases DIRECTORY
// The cases cover each colour type, depth, transparency and damage of PNG
// and each sampling, coding, colour space, orientation and damage of JPEG,
// and each kind of WebP (those the band decoder leaves to Qt's reader among
// them) with cut and changed copies, and each layout, compression,
// organisation, orientation and damage of TIFF.

#include "tests/support/jpeg_cases.h"
#include "tests/support/png_cases.h"
#include "tests/support/tiff_cases.h"
#include "tests/support/webp_cases.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

bool writeCase(const QDir &directory, const QString &name, const QByteArray &bytes)
{
    QString safe = name;
    for (QChar &c : safe)
        if (!c.isLetterOrNumber() && c != u'-' && c != u'.')
            c = u'-';
    QFile file(directory.filePath(safe));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: write-band-cases DIRECTORY\n");
        return 2;
    }
    const QDir directory(QString::fromLocal8Bit(argv[1]));
    if (!directory.mkpath("."))
        return 1;
    for (const png_cases::PngCase &c : png_cases::allCases())
        if (!writeCase(directory, "band-" + c.name + ".png", c.pngBytes))
            return 1;
    for (const JpegCase &c : jpeg_cases::jpegCases())
        if (!writeCase(directory, "band-" + c.name + ".jpg", c.bytes))
            return 1;
    const QList<webp_cases::WebpCase> stills = webp_cases::stillCases();
    QList<webp_cases::WebpCase> webps = stills + webp_cases::declinedCases();
    for (const webp_cases::WebpCase &c : stills)
        webps += webp_cases::damagedCases(c);
    for (const webp_cases::WebpCase &c : webps)
        if (!writeCase(directory, "band-" + c.name + ".webp", c.bytes))
            return 1;
    for (const tiff_cases::TiffCase &c : tiff_cases::allCases() + tiff_cases::damagedCases())
        if (!writeCase(directory, "band-" + c.name + ".tif", c.bytes))
            return 1;
    return 0;
}
