// Prints, for each ICC profile given, what the source description makes of
// it: its description, the largest difference of a colour taken from it into
// sRGB (decode/colour_profile.h) and whether it counts as sRGB. The figures
// behind the sRGB tolerance in docs/qc.md ("Colour profiles") come from it.
//   profile-differences [--qt] PROFILE...
// --qt adds the profiles Qt writes for its named colour spaces and for
// sRGB's primaries under pure gamma curves.

#include "decode/colour_profile.h"

#include <QColorSpace>
#include <QFile>

#include <cstdio>
#include <cstring>

namespace {

void printFigures(const QString &name, const QByteArray &icc)
{
    const ColourProfile profile = readColourProfile(icc);
    const QString difference = profile.largestSrgbDifference
                                   ? QString::number(*profile.largestSrgbDifference, 'f', 2)
                                   : (profile.readable ? QStringLiteral("not compared") : QStringLiteral("unreadable"));
    const char *verdict = !profile.isSrgb ? "unset" : (*profile.isSrgb ? "sRGB" : "not sRGB");
    std::printf("%s\t%s\t%s\t%s\n", qPrintable(name), qPrintable(profile.description), qPrintable(difference),
                verdict);
}

void printQtFigures()
{
    const struct
    {
        const char *name;
        QColorSpace::NamedColorSpace space;
    } named[] = {
        {"SRgb", QColorSpace::SRgb},           {"SRgbLinear", QColorSpace::SRgbLinear},
        {"AdobeRgb", QColorSpace::AdobeRgb},   {"DisplayP3", QColorSpace::DisplayP3},
        {"ProPhotoRgb", QColorSpace::ProPhotoRgb},
    };
    for (const auto &n : named)
        printFigures(QStringLiteral("Qt %1").arg(QLatin1String(n.name)), QColorSpace(n.space).iccProfile());
    for (float gamma : {1.8f, 2.2f, 2.4f}) {
        QColorSpace space(QColorSpace::Primaries::SRgb, gamma);
        space.setDescription(QStringLiteral("sRGB"));
        printFigures(QStringLiteral("Qt sRGB primaries, gamma %1").arg(double(gamma)), space.iccProfile());
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: profile-differences [--qt] PROFILE...\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--qt") == 0) {
            printQtFigures();
            continue;
        }
        QFile file(QString::fromLocal8Bit(argv[i]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "profile-differences: cannot read %s\n", argv[i]);
            status = 1;
            continue;
        }
        printFigures(file.fileName(), file.read(kMaxProfileBytes + 1));
    }
    return status;
}
