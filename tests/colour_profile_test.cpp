#include "decode/colour_profile.h"
#include "tests/support/image_tools.h"

#include <QColorSpace>
#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <optional>

namespace {

QByteArray profileFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no " << path.toStdString() << " (scripts/packages/test.txt lists its package)";
        return {};
    }
    return file.readAll();
}

struct PackagedProfile
{
    QString path;
    std::optional<bool> srgb;
};

// The profiles whose figures are the table under "Colour profiles" in
// docs/qc.md, each on the side of the tolerance its colours put it.
const std::vector<PackagedProfile> &packagedProfiles()
{
    static const std::vector<PackagedProfile> profiles = {
        {kColordProfiles + "sRGB.icc", true},
        {kFreeProfiles + "sRGB.icc", true},
        {kArgyllProfiles + "sRGB.icm", true},
        {kGhostscriptProfiles + "srgb.icc", true},
        {kGhostscriptProfiles + "default_rgb.icc", true},
        // sRGB's colours with a display's calibration curves beside them.
        {kColordProfiles + "Gamma5000K.icc", true},
        {kGhostscriptProfiles + "default_gray.icc", true},
        {kColordProfiles + "AdobeRGB1998.icc", false},
        {kFreeProfiles + "compatibleWithAdobeRGB1998.icc", false},
        {kGhostscriptProfiles + "a98.icc", false},
        {kArgyllProfiles + "ClayRGB1998.icm", false},
        {kArgyllProfiles + "DisplayP3.icm", false},
        {kArgyllProfiles + "Rec2020.icm", false},
        {kArgyllProfiles + "Rec709.icm", false},
        {kColordProfiles + "Rec709.icc", false},
        {kColordProfiles + "ProPhotoRGB.icc", false},
        {kGhostscriptProfiles + "rommrgb.icc", false},
        {kColordProfiles + "WideGamutRGB.icc", false},
        {kGhostscriptProfiles + "scrgb.icc", false},
        {kGhostscriptProfiles + "esrgb.icc", false},
        // Named sGray, with a curve nowhere near sRGB's.
        {kGhostscriptProfiles + "sgray.icc", false},
        {kFreeProfiles + "Gray.icc", false},
        {kFreeProfiles + "Gray-CIE_L.icc", false},
        {kGhostscriptProfiles + "default_cmyk.icc", false},
        {kGhostscriptProfiles + "lab.icc", false},
        {kFreeProfiles + "CineLogCurve.icc", false},  // abstract
        {kColordProfiles + "Crayons.icc", false},     // named colours
    };
    return profiles;
}

TEST(ColourProfile, JudgesDebiansProfilesByTheirColoursAndReadsTheirDescriptionsAsExiftoolDoes)
{
    for (const PackagedProfile &packaged : packagedProfiles()) {
        SCOPED_TRACE(packaged.path.toStdString());
        const ColourProfile profile = readColourProfile(profileFile(packaged.path));
        EXPECT_TRUE(profile.readable);
        EXPECT_EQ(profile.isSrgb, packaged.srgb);
        EXPECT_FALSE(profile.description.isEmpty());
        EXPECT_EQ(profile.description, exiftoolProfileDescription(packaged.path));
    }
}

// Qt writes the ICC profile of its colour spaces: sRGB's, and sRGB's
// primaries with a pure 2.2 curve under sRGB's name, which is not sRGB.
TEST(ColourProfile, JudgesByColoursNotByName)
{
    QColorSpace gamma22(QColorSpace::Primaries::SRgb, 2.2f);
    gamma22.setDescription(QStringLiteral("sRGB"));
    const ColourProfile named = readColourProfile(gamma22.iccProfile());
    EXPECT_EQ(named.description, QStringLiteral("sRGB"));
    EXPECT_EQ(named.isSrgb, std::optional<bool>(false));
    EXPECT_EQ(readColourProfile(QColorSpace(QColorSpace::SRgb).iccProfile()).isSrgb, std::optional<bool>(true));
    EXPECT_EQ(readColourProfile(QColorSpace(QColorSpace::SRgbLinear).iccProfile()).isSrgb, std::optional<bool>(false));
}

// A header's signatures are the file's own bytes, not always lcms2's
// enumerators; a colour space it has no name for is not sRGB.
TEST(ColourProfile, TakesAnUnknownColourSpaceForOneThatIsNotSrgb)
{
    const QByteArray srgb = profileFile(kColordProfiles + "sRGB.icc");
    ASSERT_FALSE(srgb.isEmpty());
    for (const QByteArray &signature : {QByteArray("\xff GB"), QByteArray("\xd5\xff\xff\xff")}) {
        SCOPED_TRACE(signature.toHex().constData());
        const ColourProfile profile = readColourProfile(QByteArray(srgb).replace(16, 4, signature));
        EXPECT_TRUE(profile.readable);
        EXPECT_EQ(profile.description, QStringLiteral("sRGB"));
        EXPECT_EQ(profile.isSrgb, std::optional<bool>(false));
    }
}

QByteArray paddedTo(QByteArray profile, qsizetype size)
{
    profile.append(QByteArray(size - profile.size(), '\0'));
    qToBigEndian<quint32>(quint32(size), profile.data());
    return profile;
}

// What does not read is unreadable, with no description and no verdict; a
// profile over the bound is not handed to lcms2 however whole it is.
TEST(ColourProfile, RefusesWhatDoesNotReadAndWhatIsTooLarge)
{
    const QByteArray srgb = profileFile(kColordProfiles + "sRGB.icc");
    ASSERT_FALSE(srgb.isEmpty());
    const ColourProfile atBound = readColourProfile(paddedTo(srgb, kMaxProfileBytes));
    EXPECT_TRUE(atBound.readable);
    EXPECT_EQ(atBound.isSrgb, std::optional<bool>(true));

    QByteArray garbage(1000, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char(i * 37 + 11);
    const struct
    {
        const char *name;
        QByteArray bytes;
    } unreadable[] = {
        {"empty", QByteArray()},
        {"garbage", garbage},
        {"the header alone", srgb.left(128)},
        {"cut in its tag table", srgb.left(140)},
        {"one byte over the bound", paddedTo(srgb, kMaxProfileBytes + 1)},
    };
    for (const auto &c : unreadable) {
        SCOPED_TRACE(c.name);
        const ColourProfile profile = readColourProfile(c.bytes);
        EXPECT_FALSE(profile.readable);
        EXPECT_TRUE(profile.description.isEmpty());
        EXPECT_FALSE(profile.isSrgb.has_value());
    }
}

} // namespace
