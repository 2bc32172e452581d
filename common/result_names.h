#pragma once

#include <QString>

// The result document's own names, in one place: the keys of its envelope,
// the row names and the status codes; the scopes' rows and image files are
// named in scope_names.h. Qt Core only, so that the tools that read the
// documents name them the same way.
namespace result_names {

// {"result_schema": 1, "data": {"Vantrel": {"value": [rows]}}}, where a row
// naming a scope image holds {"type": "image", "value": file name}.
namespace keys {
inline const QString kSchema = QStringLiteral("result_schema");
inline const QString kData = QStringLiteral("data");
inline const QString kTool = QStringLiteral("Vantrel");
inline const QString kValue = QStringLiteral("value");
inline const QString kType = QStringLiteral("type");
inline const QString kImageType = QStringLiteral("image");
} // namespace keys

namespace rows {
inline const QString kWidth = QStringLiteral("Width");
inline const QString kHeight = QStringLiteral("Height");
inline const QString kPixels = QStringLiteral("Pixels");
inline const QString kMeanR = QStringLiteral("Mean R");
inline const QString kMeanG = QStringLiteral("Mean G");
inline const QString kMeanB = QStringLiteral("Mean B");
inline const QString kAlphaPixels = QStringLiteral("Alpha Pixels");
inline const QString kClippedR = QStringLiteral("Clipped R");
inline const QString kClippedG = QStringLiteral("Clipped G");
inline const QString kClippedB = QStringLiteral("Clipped B");
inline const QString kShadowR = QStringLiteral("Shadow R");
inline const QString kShadowG = QStringLiteral("Shadow G");
inline const QString kShadowB = QStringLiteral("Shadow B");
inline const QString kHistogramYScale = QStringLiteral("Histogram Y Scale");
inline const QString kConvention = QStringLiteral("Vantrel Analysis Convention");
inline const QString kStatus = QStringLiteral("Status");
inline const QString kReason = QStringLiteral("Reason");
} // namespace rows

namespace status {
inline const QString kReadError = QStringLiteral("ReadError");
inline const QString kUnsupportedOrMalformed = QStringLiteral("UnsupportedOrMalformed");
inline const QString kQueryError = QStringLiteral("QueryError");
} // namespace status

} // namespace result_names
