#include "common/image_formats.h"

#include <QImageReader>
#include <QSet>

#include <gtest/gtest.h>

namespace {

const ImageTool kTools[] = {ImageTool::Vantrel, ImageTool::VantrelQc};

std::string rowName(const ImageFormat &format)
{
    return format.typeName.toStdString();
}

TEST(ImageFormats, EachRowStandsAtItsKind)
{
    const QList<ImageFormat> &formats = imageFormats();
    for (qsizetype i = 0; i < formats.size(); ++i) {
        EXPECT_EQ(qsizetype(formats[i].kind), i) << rowName(formats[i]);
        EXPECT_EQ(&imageFormat(formats[i].kind), &formats[i]) << rowName(formats[i]);
    }
}

// A suffix names one format, so no tool can take a file for two; a type
// names one format, so a problem report says which it holds.
TEST(ImageFormats, SuffixesAndTypesNameOneFormatEach)
{
    QSet<QString> suffixes, types;
    for (const ImageFormat &format : imageFormats()) {
        EXPECT_FALSE(format.typeName.isEmpty());
        EXPECT_FALSE(types.contains(format.typeName)) << rowName(format);
        types.insert(format.typeName);
        EXPECT_FALSE(format.suffixes.isEmpty()) << rowName(format);
        for (const QString &suffix : format.suffixes) {
            EXPECT_FALSE(suffix.isEmpty()) << rowName(format);
            EXPECT_EQ(suffix, suffix.toLower()) << rowName(format);
            EXPECT_FALSE(suffix.contains(QLatin1Char('.'))) << rowName(format);
            EXPECT_FALSE(suffixes.contains(suffix)) << suffix.toStdString();
            suffixes.insert(suffix);
        }
    }
}

// A format a tool accepts is decoded with one of Qt's readers; one that no
// tool accepts has no decoder to be tried on a file's content.
TEST(ImageFormats, AnAcceptedFormatHasAReaderOfQts)
{
    const QList<QByteArray> readers = QImageReader::supportedImageFormats();
    for (const ImageFormat &format : imageFormats()) {
        if (format.tools == ImageTools()) {
            EXPECT_TRUE(format.decoder.isEmpty()) << rowName(format);
            continue;
        }
        EXPECT_TRUE(readers.contains(format.decoder)) << rowName(format) << " by " << format.decoder.toStdString();
    }
}

TEST(ImageFormats, EachToolAcceptsTheSuffixesOfItsRows)
{
    for (const ImageTool tool : kTools) {
        QStringList suffixes;
        QList<QByteArray> decoders;
        for (const ImageFormat &format : imageFormats()) {
            const bool accepted = format.tools.testFlag(tool);
            if (accepted) {
                suffixes += format.suffixes;
                if (!decoders.contains(format.decoder))
                    decoders.append(format.decoder);
            }
            for (const QString &suffix : format.suffixes) {
                SCOPED_TRACE(suffix.toStdString() + " for tool " + std::to_string(int(tool)));
                EXPECT_EQ(acceptedFormat(tool, suffix), accepted ? &format : nullptr);
                // The caller gives the suffix in lower case.
                EXPECT_EQ(acceptedFormat(tool, suffix.toUpper()), nullptr);
            }
        }
        EXPECT_EQ(acceptedSuffixes(tool), suffixes);
        EXPECT_EQ(acceptedDecoders(tool), decoders);
        for (const char *suffix : {"", "heic", "jpe", "png.gz", " png"})
            EXPECT_EQ(acceptedFormat(tool, suffix), nullptr) << suffix;
    }
}

// vantrel takes these seven and no other; whatever vantrel-qc comes to take
// besides, it takes each of them with the same decoder.
TEST(ImageFormats, VantrelKeepsItsSevenSuffixes)
{
    const QStringList seven = {"png", "jpg", "jpeg", "bmp", "webp", "tif", "tiff"};
    EXPECT_EQ(acceptedSuffixes(ImageTool::Vantrel), seven);
    EXPECT_EQ(acceptedDecoders(ImageTool::Vantrel), (QList<QByteArray>{"png", "jpeg", "bmp", "webp", "tiff"}));
    for (const QString &suffix : seven) {
        const ImageFormat *format = acceptedFormat(ImageTool::VantrelQc, suffix);
        ASSERT_NE(format, nullptr) << suffix.toStdString();
        EXPECT_EQ(format, acceptedFormat(ImageTool::Vantrel, suffix)) << suffix.toStdString();
    }
}

TEST(ImageFormats, ToolsByTheirCommandNames)
{
    EXPECT_EQ(imageToolNamed("vantrel"), ImageTool::Vantrel);
    EXPECT_EQ(imageToolNamed("vantrel-qc"), ImageTool::VantrelQc);
    for (const char *name : {"", "Vantrel", "vantrel-report", "vantrel-batch", "qc", "vantrel "})
        EXPECT_EQ(imageToolNamed(name), std::nullopt) << name;
}

} // namespace
