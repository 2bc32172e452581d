#pragma once

#include <QString>
#include <QStringList>

// The names of the files vantrel-qc writes beside the result document, and
// the names inside qc.json. Qt Core only, so that the tools that read them
// name them the same way.
namespace quality_names {
inline const QString kQualityFile = QStringLiteral("qc.json");
inline const QString kThumbnailFile = QStringLiteral("thumbnail.jpg");
constexpr int kQualitySchema = 2;

// qc.json's members, in the order vantrel-qc writes them:
//   {"qc_schema": 2, "width": W, "height": H, "pixels": N, "visible_pixels": N,
//    "source": {"format", "bits_per_channel", "channels", "icc_profile", "icc_srgb",
//               "orientation", "effective_bits"},
//    "luma": {"histogram": [256 counts], "mean", "p01", "p05", "p50", "p95", "p99", "below_16", "above_235"},
//    "channels": {"r": {"min", "max", "p01", "p99"}, "g": {...}, "b": {...}},
//    "all_channels_255": N, "all_channels_0": N, "chroma": {"mean", "p99"},
//    "deep": {"bits", "r": {"min", "max", "mean"}, "g": {...}, "b": {...},
//             "luma": {"p01", "p50", "p99", "mean"}}}
// "deep" only for a source of more than 8 bits a channel measured on its
// own scale.
// A name nested in more than one object ("mean", "p01", "p99") is one key.
namespace keys {
inline const QString kSchema = QStringLiteral("qc_schema");
inline const QString kWidth = QStringLiteral("width");
inline const QString kHeight = QStringLiteral("height");
inline const QString kPixels = QStringLiteral("pixels");
inline const QString kVisiblePixels = QStringLiteral("visible_pixels");
inline const QString kSource = QStringLiteral("source");
inline const QString kFormat = QStringLiteral("format");
inline const QString kBitsPerChannel = QStringLiteral("bits_per_channel");
inline const QString kIccProfile = QStringLiteral("icc_profile");
inline const QString kIccSrgb = QStringLiteral("icc_srgb");
inline const QString kOrientation = QStringLiteral("orientation");
inline const QString kEffectiveBits = QStringLiteral("effective_bits");
inline const QString kLuma = QStringLiteral("luma");
inline const QString kHistogram = QStringLiteral("histogram");
inline const QString kMean = QStringLiteral("mean");
inline const QString kP01 = QStringLiteral("p01");
inline const QString kP05 = QStringLiteral("p05");
inline const QString kP50 = QStringLiteral("p50");
inline const QString kP95 = QStringLiteral("p95");
inline const QString kP99 = QStringLiteral("p99");
inline const QString kBelow16 = QStringLiteral("below_16");
inline const QString kAbove235 = QStringLiteral("above_235");
inline const QString kChannels = QStringLiteral("channels");
inline const QString kRed = QStringLiteral("r");
inline const QString kGreen = QStringLiteral("g");
inline const QString kBlue = QStringLiteral("b");
inline const QString kMin = QStringLiteral("min");
inline const QString kMax = QStringLiteral("max");
inline const QString kAllChannels255 = QStringLiteral("all_channels_255");
inline const QString kAllChannels0 = QStringLiteral("all_channels_0");
inline const QString kChroma = QStringLiteral("chroma");
inline const QString kDeep = QStringLiteral("deep");
inline const QString kBits = QStringLiteral("bits");
} // namespace keys

// The members the summary reads, each by its path of keys from the top of
// the document.
namespace paths {
inline const QStringList kPixels = {keys::kPixels};
inline const QStringList kLumaMean = {keys::kLuma, keys::kMean};
inline const QStringList kLumaP01 = {keys::kLuma, keys::kP01};
inline const QStringList kLumaP99 = {keys::kLuma, keys::kP99};
inline const QStringList kLumaBelow16 = {keys::kLuma, keys::kBelow16};
inline const QStringList kLumaAbove235 = {keys::kLuma, keys::kAbove235};
inline const QStringList kAllChannels255 = {keys::kAllChannels255};
inline const QStringList kAllChannels0 = {keys::kAllChannels0};
inline const QStringList kChromaMean = {keys::kChroma, keys::kMean};
inline const QStringList kVisiblePixels = {keys::kVisiblePixels};
inline const QStringList kSourceBits = {keys::kSource, keys::kBitsPerChannel};
inline const QStringList kSourceChannels = {keys::kSource, keys::kChannels};
inline const QStringList kSourceIccProfile = {keys::kSource, keys::kIccProfile};
inline const QStringList kSourceIccSrgb = {keys::kSource, keys::kIccSrgb};
inline const QStringList kSourceEffectiveBits = {keys::kSource, keys::kEffectiveBits};

} // namespace paths
} // namespace quality_names
