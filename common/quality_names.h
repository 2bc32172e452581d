#pragma once

#include <QString>

// The names of the files vantrel-qc writes beside the result document. Qt
// Core only, so that the tools that read them name them the same way.
namespace quality_names {
inline const QString kQualityFile = QStringLiteral("qc.json");
inline const QString kThumbnailFile = QStringLiteral("thumbnail.jpg");
constexpr int kQualitySchema = 1;
} // namespace quality_names
