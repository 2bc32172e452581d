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

    JsonObjectWriter &integer(const char *name, quint64 value) { return raw(name, QByteArray::number(value)); }
    JsonObjectWriter &number(const char *name, double value)
    {
        // Qt's own JSON writer formats doubles so: shortest round-trip form.
        return raw(name, QByteArray::number(value, 'g', QLocale::FloatingPointShortest));
    }
    JsonObjectWriter &object(const char *name, const JsonObjectWriter &inner) { return raw(name, inner.text()); }
    template <typename Counts>
    JsonObjectWriter &integers(const char *name, const Counts &counts)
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
    JsonObjectWriter &raw(const char *name, const QByteArray &value)
    {
        members.emplace_back(QByteArray(name), value);
        return *this;
    }

    int depth;
    std::vector<std::pair<QByteArray, QByteArray>> members;
};

JsonObjectWriter channelObject(const ChannelFigures &channel)
{
    JsonObjectWriter object(2);
    object.integer("min", quint64(channel.min))
        .integer("max", quint64(channel.max))
        .integer("p01", quint64(channel.p01))
        .integer("p99", quint64(channel.p99));
    return object;
}

} // namespace

QByteArray qualityDocument(const QualityFigures &figures)
{
    const LumaFigures &luma = figures.luma;
    JsonObjectWriter lumaObject(1);
    lumaObject.integers("histogram", luma.histogram)
        .number("mean", luma.mean)
        .integer("p01", quint64(luma.p01))
        .integer("p05", quint64(luma.p05))
        .integer("p50", quint64(luma.p50))
        .integer("p95", quint64(luma.p95))
        .integer("p99", quint64(luma.p99))
        .integer("below_16", luma.below16)
        .integer("above_235", luma.above235);

    JsonObjectWriter channels(1);
    channels.object("r", channelObject(figures.red))
        .object("g", channelObject(figures.green))
        .object("b", channelObject(figures.blue));

    JsonObjectWriter chroma(1);
    chroma.number("mean", figures.chroma.mean).number("p99", figures.chroma.p99);

    JsonObjectWriter document(0);
    document.integer("qc_schema", quality_names::kQualitySchema)
        .integer("width", quint64(figures.size.width()))
        .integer("height", quint64(figures.size.height()))
        .integer("pixels", figures.pixels)
        .object("luma", lumaObject)
        .object("channels", channels)
        .integer("all_channels_255", figures.extremes.all255)
        .integer("all_channels_0", figures.extremes.all0)
        .object("chroma", chroma);
    return document.text() + '\n';
}
