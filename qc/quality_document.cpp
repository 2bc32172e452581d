/*
 * Lays the figures out as JSON text by hand, with members in the order they are added. A
 * JsonObjectWriter collects pairs of a name and a value that is already JSON text, and joins them
 * only when asked for its text. Nested objects are therefore filled first and then handed to their
 * parent, which stores their finished text. The depth given to a writer must match where its
 * object ends up, since embedded text is not indented again.
 */
#include "qc/quality_document.h"

#include "common/quality_names.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <utility>
#include <vector>

namespace {

// A JSON object written member by member, in the order given, indented as
// the result document is.
class JsonObjectWriter
{
public:
    // 0 for the outermost object, one more for each level of nesting. Nothing checks it: a wrong
    // depth still gives valid JSON, but with its lines out of step.
    explicit JsonObjectWriter(int depth) : depth(depth) {}

    // Unsigned, so callers cast their ints: a negative one would come out as a huge number, -1 as
    // 18446744073709551615.
    JsonObjectWriter &integer(const QString &name, quint64 value) { return raw(name, QByteArray::number(value)); }
    JsonObjectWriter &number(const QString &name, double value)
    {
        // Qt's own JSON writer formats doubles so: shortest round-trip form.
        return raw(name, QByteArray::number(value, 'g', QLocale::FloatingPointShortest));
    }
    // The inner text is taken at this call; members added to inner afterwards do not reach this
    // object.
    JsonObjectWriter &object(const QString &name, const JsonObjectWriter &inner) { return raw(name, inner.text()); }
    JsonObjectWriter &null(const QString &name) { return raw(name, "null"); }
    JsonObjectWriter &boolean(const QString &name, bool value) { return raw(name, value ? "true" : "false"); }
    JsonObjectWriter &text(const QString &name, const QString &value)
    {
        // Qt's writer escapes the text; the brackets of the array around it go.
        const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        // For the value a"b the array reads ["a\"b"]; dropping its first and last character leaves
        // the quoted, escaped string.
        return raw(name, array.mid(1, array.size() - 2));
    }
    template <typename T>
    JsonObjectWriter &integerOrNull(const QString &name, const std::optional<T> &value)
    {
        // Tests whether a value is set, not whether it is zero: a set 0 is written as 0.
        return value ? integer(name, quint64(*value)) : null(name);
    }
    JsonObjectWriter &textOrNull(const QString &name, const QString &value)
    {
        return value.isEmpty() ? null(name) : text(name, value);
    }
    template <typename Counts>
    JsonObjectWriter &integers(const QString &name, const Counts &counts)
    {
        // The list stays on one line whatever its length: three counts give [4, 0, 7], none gives
        // [].
        QByteArray list = "[";
        for (std::size_t i = 0; i < counts.size(); ++i) {
            if (i > 0)
                list += ", ";
            list += QByteArray::number(counts[i]);
        }
        return raw(name, list + ']');
    }

    QByteArray text() const
    {
        const QByteArray inner(std::size_t(depth + 1) * 4, ' ');
        QByteArray out = "{\n";
        for (std::size_t i = 0; i < members.size(); ++i) {
            // Names go out between quotes unescaped, so they must hold no quote, backslash or
            // control character. At depth 1 the members stand 8 spaces in and the closing brace 4.
            out += inner + '"' + members[i].first + "\": " + members[i].second;
            out += i + 1 < members.size() ? ",\n" : "\n";
        }
        return out + QByteArray(std::size_t(depth) * 4, ' ') + '}';
    }

private:
    // Every member ends up here. The value must already be valid JSON, and a name added twice is
    // written twice.
    JsonObjectWriter &raw(const QString &name, const QByteArray &value)
    {
        members.emplace_back(name.toUtf8(), value);
        return *this;
    }

    int depth;
    std::vector<std::pair<QByteArray, QByteArray>> members;
};

JsonObjectWriter channelObject(const ChannelFigures &channel)
{
    JsonObjectWriter object(2);
    using namespace quality_names::keys;
    object.integer(kMin, quint64(channel.min))
        .integer(kMax, quint64(channel.max))
        .integer(kP01, quint64(channel.p01))
        .integer(kP99, quint64(channel.p99));
    return object;
}

JsonObjectWriter sourceObject(const QualityFigures &figures)
{
    using namespace quality_names::keys;
    const SourceDescription &source = figures.source;
    JsonObjectWriter object(1);
    // A bit count of 0 or less becomes an unset optional and so is written as null.
    object.textOrNull(kFormat, source.format)
        .integerOrNull(kBitsPerChannel, source.bitsPerChannel > 0 ? std::optional<int>(source.bitsPerChannel)
                                                                  : std::nullopt)
        .textOrNull(kChannels, source.channels);
    // The flag decides, not the description: a profile without a description is written as an
    // empty string, a missing profile as null.
    if (source.hasProfile)
        object.text(kIccProfile, source.profileDescription);
    else
        object.null(kIccProfile);
    // Three outcomes: true, false, or null where the answer is not set.
    if (source.profileIsSrgb)
        object.boolean(kIccSrgb, *source.profileIsSrgb);
    else
        object.null(kIccSrgb);
    object.integer(kOrientation, quint64(source.orientation)).integerOrNull(kEffectiveBits, figures.effectiveBits);
    return object;
}

JsonObjectWriter deepObject(const DeepFigures &deep)
{
    using namespace quality_names::keys;
    JsonObjectWriter object(1);
    object.integer(kBits, quint64(deep.bits));
    const QString names[3] = {kRed, kGreen, kBlue};
    for (std::size_t c = 0; c < 3; ++c) {
        JsonObjectWriter channel(2);
        channel.integer(kMin, quint64(deep.channels[c].min))
            .integer(kMax, quint64(deep.channels[c].max))
            .number(kMean, deep.channels[c].mean);
        object.object(names[c], channel);
    }
    JsonObjectWriter luma(2);
    luma.integer(kP01, quint64(deep.lumaP01))
        .integer(kP50, quint64(deep.lumaP50))
        .integer(kP99, quint64(deep.lumaP99))
        .number(kMean, deep.lumaMean);
    object.object(kLuma, luma);
    return object;
}

} // namespace

QByteArray qualityDocument(const QualityFigures &figures)
{
    using namespace quality_names::keys;
    const LumaFigures &luma = figures.luma;
    JsonObjectWriter lumaObject(1);
    lumaObject.integers(kHistogram, luma.histogram)
        .number(kMean, luma.mean)
        .integer(kP01, quint64(luma.p01))
        .integer(kP05, quint64(luma.p05))
        .integer(kP50, quint64(luma.p50))
        .integer(kP95, quint64(luma.p95))
        .integer(kP99, quint64(luma.p99))
        .integer(kBelow16, luma.below16)
        .integer(kAbove235, luma.above235);

    JsonObjectWriter channels(1);
    channels.object(kRed, channelObject(figures.red))
        .object(kGreen, channelObject(figures.green))
        .object(kBlue, channelObject(figures.blue));

    JsonObjectWriter chroma(1);
    chroma.number(kMean, figures.chroma.mean).number(kP99, figures.chroma.p99);

    JsonObjectWriter document(0);
    document.integer(kSchema, quality_names::kQualitySchema)
        .integer(kWidth, quint64(figures.size.width()))
        .integer(kHeight, quint64(figures.size.height()))
        .integer(kPixels, figures.pixels)
        .integer(kVisiblePixels, figures.visiblePixels)
        .object(kSource, sourceObject(figures))
        .object(kLuma, lumaObject)
        .object(kChannels, channels)
        .integer(kAllChannels255, figures.extremes.all255)
        .integer(kAllChannels0, figures.extremes.all0)
        .object(kChroma, chroma);
    // Without deep figures the member is left out altogether, not written as null as the source's
    // unset members are.
    if (figures.deep)
        document.object(kDeep, deepObject(*figures.deep));
    return document.text() + '\n';
}
