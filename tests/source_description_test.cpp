#include "decode/source_description.h"
#include "tests/support/image_tools.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

// A file made by a tool, in the temporary directory, and read back.
struct MadeFile
{
    QString name;
    QString program;
    QStringList arguments;
};

const QStringList kRedToBlue = {"-size", "16x16", "gradient:red-blue"};
const QStringList kGreyRamp = {"-size", "16x16", "gradient:"};
const QStringList kHalfTransparent = {"-alpha", "set", "-channel", "A", "-evaluate", "set", "50%", "+channel"};

QStringList operator+(const QStringList &a, const char *b)
{
    return QStringList(a) << QString::fromLatin1(b);
}

// convert writes the file last named, by its suffix unless a format
// stands before it ("BMP3:name").
MadeFile convert(const char *name, const QStringList &arguments, const char *output = nullptr)
{
    return {QString::fromLatin1(name), QStringLiteral("convert"), arguments + (output ? output : name)};
}

MadeFile pngOf(const char *name, const QStringList &source, int colourType, int depth)
{
    return convert(name, source + QStringList{"-define", QStringLiteral("png:color-type=%1").arg(colourType), "-define",
                                              QStringLiteral("png:bit-depth=%1").arg(depth)});
}

MadeFile vips(const char *name, const QStringList &arguments)
{
    return {QString::fromLatin1(name), QStringLiteral("vips"), arguments};
}

QString decoderOf(const QString &name)
{
    const QString suffix = name.section('.', -1);
    if (suffix == "jpg")
        return QStringLiteral("jpeg");
    if (suffix == "tif")
        return QStringLiteral("tiff");
    return suffix;
}

SourceDescription describeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const SourceDescription description = describeSource(file, decoderOf(path).toLatin1());
    EXPECT_EQ(file.pos(), 0) << "the device is left where it started";
    return description;
}

struct LayoutCase
{
    MadeFile made;
    int bitsPerChannel;
    bool floatSamples;
    const char *channels;
};

// Made in order: a later one may be made from an earlier one.
std::vector<LayoutCase> layoutCases()
{
    const QStringList grey8Tif = kRedToBlue + QStringList{"-colorspace", "Gray", "-depth", "8"};
    return {
        {pngOf("grey8.png", kGreyRamp, 0, 8), 8, false, "grey"},
        {pngOf("grey16.png", kGreyRamp, 0, 16), 16, false, "grey"},
        {pngOf("grey-alpha.png", kGreyRamp + kHalfTransparent, 4, 8), 8, false, "grey+alpha"},
        {pngOf("rgb8.png", kRedToBlue, 2, 8), 8, false, "rgb"},
        {pngOf("rgb16.png", kRedToBlue, 2, 16), 16, false, "rgb"},
        // A tRNS chunk marks a colour transparent; the colour type stays RGB.
        {pngOf("rgb-trns.png", kRedToBlue + QStringList{"-transparent", "red"}, 2, 8), 8, false, "rgb"},
        {pngOf("rgba8.png", kRedToBlue + kHalfTransparent, 6, 8), 8, false, "rgba"},
        {vips("palette1.png", {"copy", "rgb8.png", "palette1.png[palette,bitdepth=1]"}), 1, false, "palette"},
        {vips("palette2.png", {"copy", "rgb8.png", "palette2.png[palette,bitdepth=2]"}), 2, false, "palette"},
        {vips("palette4.png", {"copy", "rgb8.png", "palette4.png[palette,bitdepth=4]"}), 4, false, "palette"},
        {vips("palette8.png", {"copy", "rgb8.png", "palette8.png[palette,bitdepth=8]"}), 8, false, "palette"},
        {convert("grey.jpg", kRedToBlue + QStringList{"-colorspace", "Gray"}), 8, false, "grey"},
        {convert("ycbcr.jpg", kRedToBlue), 8, false, "rgb"},
        {convert("cmyk.jpg", kRedToBlue + QStringList{"-colorspace", "CMYK"}), 8, false, "cmyk"},
        {convert("grey1.tif", kRedToBlue + QStringList{"-monochrome", "-depth", "1"}), 1, false, "grey"},
        {convert("grey8.tif", grey8Tif), 8, false, "grey"},
        {convert("grey-alpha.tif", kGreyRamp + kHalfTransparent + QStringList{"-colorspace", "Gray", "-depth", "8"}),
         8, false, "grey+alpha"},
        {convert("rgb8.tif", kRedToBlue + QStringList{"-depth", "8"}), 8, false, "rgb"},
        {convert("rgb16.tif", kRedToBlue + QStringList{"-depth", "16"}), 16, false, "rgb"},
        {convert("rgba8.tif", kRedToBlue + kHalfTransparent + QStringList{"-depth", "8"}), 8, false, "rgba"},
        {convert("palette4.tif", kRedToBlue + QStringList{"-depth", "8", "-colors", "16", "-type", "Palette"}), 4,
         false, "palette"},
        {convert("palette8.tif", {"-size", "2x256", "gradient:red-blue", "-depth", "8", "-colors", "256", "-type",
                                  "Palette"}),
         8, false, "palette"},
        {convert("cmyk.tif", kRedToBlue + QStringList{"-colorspace", "CMYK", "-depth", "8"}), 8, false, "cmyk"},
        {vips("float.tif", {"cast", "rgb8.tif", "float.tif", "float"}), 32, true, "rgb"},
        {vips("grey-float.tif", {"cast", "grey8.tif", "grey-float.tif", "float"}), 32, true, "grey"},
        {convert("lossy.webp", kRedToBlue), 8, false, "rgb"},
        {convert("lossless.webp", kRedToBlue + QStringList{"-define", "webp:lossless=true"}), 8, false, "rgb"},
        {convert("lossy-alpha.webp", kRedToBlue + kHalfTransparent), 8, false, "rgba"},
        {convert("lossless-alpha.webp", kRedToBlue + kHalfTransparent + QStringList{"-define", "webp:lossless=true"}),
         8, false, "rgba"},
        {convert("palette1.bmp", kRedToBlue + QStringList{"-monochrome"}, "BMP3:palette1.bmp"), 1, false, "palette"},
        {convert("palette4.bmp", kRedToBlue + QStringList{"-colors", "16"}, "BMP3:palette4.bmp"), 4, false,
         "palette"},
        {convert("palette8.bmp", {"-size", "2x256", "gradient:red-blue", "-colors", "256"}, "BMP3:palette8.bmp"), 8,
         false, "palette"},
        {convert("rgb24.bmp", kRedToBlue + QStringList{"-depth", "8"}, "BMP3:rgb24.bmp"), 8, false, "rgb"},
        // A V5 header whose alpha mask is set, over pixels without bit fields.
        {convert("rgb24-v5.bmp", kRedToBlue), 8, false, "rgb"},
        {convert("rgba32.bmp", kRedToBlue + kHalfTransparent), 8, false, "rgba"},
        {convert("rgb565.bmp", kRedToBlue + QStringList{"-define", "bmp:subtype=RGB565"}), 5, false, "rgb"},
        {convert("rgb555.bmp", kRedToBlue + QStringList{"-define", "bmp:subtype=RGB555"}), 5, false, "rgb"},
    };
}

class SourceFiles : public ::testing::Test
{
protected:
    // Makes the cases' files in order, each by its tool; false at the first
    // that is not made.
    template <typename Case>
    bool make(const std::vector<Case> &cases)
    {
        for (const Case &c : cases) {
            const MadeFile &file = c.made;
            if (!runImageTool(dir.path(), file.program, file.arguments) || !QFile::exists(path(file.name))) {
                ADD_FAILURE() << "could not make " << file.name.toStdString() << " with " << file.program.toStdString()
                              << " (scripts/packages/test.txt lists the tools)";
                return false;
            }
        }
        return true;
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    // The made file's description, of its own format.
    SourceDescription describeMade(const MadeFile &file) const
    {
        const SourceDescription description = describeFile(path(file.name));
        EXPECT_EQ(description.format, decoderOf(file.name));
        return description;
    }

    QTemporaryDir dir;
};

// Each layout as the file stores it, from its headers: the depth of a
// palette's indices, the samples of a TIFF as stored (float ones too), the
// channels by colour type, colour space or photometric interpretation.
TEST_F(SourceFiles, DescribesEachLayoutAsItsHeadersStoreIt)
{
    const std::vector<LayoutCase> cases = layoutCases();
    ASSERT_TRUE(make(cases));
    for (const LayoutCase &c : cases) {
        SCOPED_TRACE(c.made.name.toStdString());
        const SourceDescription description = describeMade(c.made);
        EXPECT_EQ(description.bitsPerChannel, c.bitsPerChannel);
        EXPECT_EQ(description.floatSamples, c.floatSamples);
        EXPECT_EQ(description.channels, QString::fromLatin1(c.channels));
        EXPECT_FALSE(description.hasProfile);
        EXPECT_TRUE(description.profileDescription.isEmpty());
        EXPECT_FALSE(description.profileIsSrgb.has_value());
        EXPECT_EQ(description.orientation, 1);
    }
}

struct ProfileCase
{
    MadeFile made;
    bool srgb;
};

// A tool embeds the profile into an image of no profile (ImageMagick's
// -profile assigns the first one rather than converting to it).
MadeFile tagged(const char *name, const QStringList &source, const QString &profile)
{
    return convert(name, source + QStringList{"-profile", profile});
}

// Profiles of Debian's packages in every format: the description is the one
// exiftool reads, and whether it is sRGB is judged from its colours, so that
// a profile named sGray whose curve is not sRGB's is not.
TEST_F(SourceFiles, ReadsTheEmbeddedProfileAsExiftoolDoesAndJudgesItsColours)
{
    const QStringList grey = kGreyRamp + QStringList{"-colorspace", "Gray"};
    const QStringList cmyk = kRedToBlue + QStringList{"-colorspace", "CMYK"};
    const std::vector<ProfileCase> cases = {
        {tagged("srgb.png", kRedToBlue, kColordProfiles + "sRGB.icc"), true},
        {tagged("srgb-v2.jpg", kRedToBlue, kGhostscriptProfiles + "srgb.icc"), true},
        {tagged("srgb.tif", kRedToBlue, kArgyllProfiles + "sRGB.icm"), true},
        {tagged("srgb.webp", kRedToBlue, kFreeProfiles + "sRGB.icc"), true},
        {tagged("srgb.bmp", kRedToBlue, kColordProfiles + "sRGB.icc"), true},
        // colord's profiles are ICC v4, with descriptions in many languages.
        {tagged("adobe-v4.jpg", kRedToBlue, kColordProfiles + "AdobeRGB1998.icc"), false},
        {tagged("adobe-v2.png", kRedToBlue, kFreeProfiles + "compatibleWithAdobeRGB1998.icc"), false},
        {tagged("adobe.webp", kRedToBlue, kGhostscriptProfiles + "a98.icc"), false},
        {tagged("display-p3.tif", kRedToBlue, kArgyllProfiles + "DisplayP3.icm"), false},
        {tagged("rec709.bmp", kRedToBlue, kColordProfiles + "Rec709.icc"), false},
        {tagged("grey-srgb-curve.jpg", grey, kGhostscriptProfiles + "default_gray.icc"), true},
        {tagged("grey-named-sgray.tif", grey, kGhostscriptProfiles + "sgray.icc"), false},
        {tagged("grey-gamma.png", grey, kFreeProfiles + "Gray.icc"), false},
        {tagged("cmyk.jpg", cmyk, kGhostscriptProfiles + "default_cmyk.icc"), false},
        {tagged("cmyk.tif", cmyk, kGhostscriptProfiles + "default_cmyk.icc"), false},
    };
    ASSERT_TRUE(make(cases));
    for (const ProfileCase &c : cases) {
        SCOPED_TRACE(c.made.name.toStdString());
        const SourceDescription description = describeMade(c.made);
        EXPECT_TRUE(description.hasProfile);
        EXPECT_FALSE(description.profileDescription.isEmpty());
        EXPECT_EQ(description.profileDescription, exiftoolProfileDescription(path(c.made.name)));
        EXPECT_EQ(description.profileIsSrgb, std::optional<bool>(c.srgb));
    }
}

// exiftool writes the orientation into each format's EXIF: JPEG's APP1
// segment, PNG's eXIf chunk, TIFF's own tag, WebP's EXIF chunk.
TEST_F(SourceFiles, ReadsTheExifOrientationOfEveryFormatThatHasOne)
{
    const char *bases[] = {"base.jpg", "base.png", "base.tif", "base.webp"};
    struct Base
    {
        MadeFile made;
    };
    std::vector<Base> untagged;
    for (const char *base : bases)
        untagged.push_back({convert(base, kRedToBlue + QStringList{"-depth", "8"})});
    ASSERT_TRUE(make(untagged));
    // exiftool rewrites a WebP only in place, so each file is a copy first;
    // one run writes them all.
    QStringList arguments;
    for (const char *base : bases) {
        for (int orientation = 1; orientation <= 8; ++orientation) {
            const QString name = QStringLiteral("%1-%2").arg(orientation).arg(QString::fromLatin1(base));
            ASSERT_TRUE(QFile::copy(path(base), path(name)));
            if (!arguments.isEmpty())
                arguments << "-execute";
            arguments << "-q" << "-overwrite_original" << QStringLiteral("-Orientation#=%1").arg(orientation) << name;
        }
    }
    ASSERT_TRUE(runImageTool(dir.path(), "exiftool", arguments));
    for (const char *base : bases) {
        EXPECT_EQ(describeFile(path(base)).orientation, 1) << base;
        for (int orientation = 1; orientation <= 8; ++orientation) {
            const QString name = QStringLiteral("%1-%2").arg(orientation).arg(QString::fromLatin1(base));
            EXPECT_EQ(describeMade({name, {}, {}}).orientation, orientation) << name.toStdString();
        }
    }
}

} // namespace
