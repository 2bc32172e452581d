#include "report/deep_figures.h"

#include <QStringList>

#include <cmath>

#include "common/quality_names.h"

namespace {
QJsonValue finite(const QJsonValue &value)
{
    return value.isDouble() && std::isfinite(value.toDouble()) ? value : QJsonValue();
}

// The members named, each finite or null; null when `value` is no object.
QJsonValue figuresOf(const QJsonValue &value, const QStringList &names)
{
    if (!value.isObject())
        return QJsonValue();
    QJsonObject figures;
    for (const QString &name : names)
        figures.insert(name, finite(value.toObject().value(name)));
    return figures;
}
} // namespace

QJsonValue deepFigures(const QJsonObject &quality)
{
    using namespace quality_names::keys;
    const QJsonValue deep = quality.value(kDeep);
    if (!deep.isObject())
        return QJsonValue(QJsonValue::Undefined);
    const QJsonObject read = deep.toObject();
    const QJsonValue bits = read.value(kBits);
    const double b = bits.toDouble();
    const bool wholeBits = bits.isDouble() && b >= 9 && b <= 32 && std::floor(b) == b;
    QJsonObject figures{{kBits, wholeBits ? QJsonValue(bits.toInteger()) : QJsonValue()},
                        {kLuma, figuresOf(read.value(kLuma), {kP01, kP50, kP99, kMean})}};
    for (const QString &channel : {kRed, kGreen, kBlue})
        figures.insert(channel, figuresOf(read.value(channel), {kMin, kMax, kMean}));
    return figures;
}
