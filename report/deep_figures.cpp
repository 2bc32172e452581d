/*
 * Rebuilds "deep" from the members it knows instead of passing the object on, so unknown members
 * are dropped and a bad one does not cost the rest. deepFigures chooses the names for each group,
 * and figuresOf reads one group.
 */
#include "report/deep_figures.h"

#include <QStringList>

#include "common/quality_names.h"
#include "report/json_numbers.h"

namespace {
// The members named, each finite or null; null when `value` is no object.
QJsonValue figuresOf(const QJsonValue &value, const QStringList &names)
{
    if (!value.isObject())
        return QJsonValue();
    QJsonObject figures;
    for (const QString &name : names)
        figures.insert(name, finiteNumber(value.toObject().value(name)));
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
    // A bits of 16 is kept, while 40 becomes null and the other figures are still read.
    const bool wholeBits = isCount(bits, 9) && bits.toDouble() <= 32;
    QJsonObject figures{{kBits, wholeBits ? QJsonValue(bits.toInteger()) : QJsonValue()},
                        {kLuma, figuresOf(read.value(kLuma), {kP01, kP50, kP99, kMean})}};
    for (const QString &channel : {kRed, kGreen, kBlue})
        figures.insert(channel, figuresOf(read.value(channel), {kMin, kMax, kMean}));
    return figures;
}
