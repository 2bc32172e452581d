#include "qc/quality_document.h"

#include "common/quality_names.h"

#include <QLocale>

#include <utility>
#include <vector>

namespace {

// A JSON object written member by member, in the order given, indented as
// the result document is.
class JsonObjectWriter
{
public:
    explicit JsonObjectWriter(int depth) : depth(depth) {}

    JsonObjectWriter &integer(const QString &name, quint64 value) { return raw(name, QByteArray::number(value)); }
    JsonObjectWriter &number(const QString &name, double value)
    {
        // Qt's own JSON writer formats doubles so: shortest round-trip form.
        return raw(name, QByteArray::number(value, 'g', QLocale::FloatingPointShortest));
    }
    JsonObjectWriter &object(const QString &name, const JsonObjectWriter &inner) { return raw(name, inner.text()); }
    template <typename Counts>
    JsonObjectWriter &integers(const QString &name, const Counts &counts)
    {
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
            out += inner + '"' + members[i].first + "\": " + members[i].second;
            out += i + 1 < members.size() ? ",\n" : "\n";
        }
        return out + QByteArray(std::size_t(depth) * 4, ' ') + '}';
    }

private:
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
        .object(kLuma, lumaObject)
        .object(kChannels, channels)
        .integer(kAllChannels255, figures.extremes.all255)
        .integer(kAllChannels0, figures.extremes.all0)
        .object(kChroma, chroma);
    return document.text() + '\n';
}
