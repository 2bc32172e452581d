/*
 * Builds synthetic images and hand-assembled PNG files, turns pixels and result rows into forms
 * that are easy to compare, and runs programs as child processes. Both PNG builders follow one
 * chain: pngHeader gives the signature and IHDR, pngChunk frames each payload, and an empty IEND
 * closes the file. File and process failures come back as empty or default values, not as test
 * failures, so the caller has to check for them.
 */
#include "test_support.h"

#include "result/analysis_result.h"
#include "tests/support/reference_readings.h"
#include "stats/pixel_readers.h"

#include <QJsonObject>

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QtEndian>

void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

QImage solidImage(int width, int height, const QColor &colour, QImage::Format format)
{
    // Filled as ARGB32 first so that the colour's alpha takes part; the conversion then settles
    // what the format keeps of it.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image.convertToFormat(format);
}

QImage randomImage(int width, int height, QImage::Format format, quint32 seed)
{
    QRandomGenerator random(seed);
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = random.generate();
    }
    // Converting last means that one seed and size give the same ARGB source for each format.
    return image.convertToFormat(format);
}

namespace {

// CRC-32 as PNG uses it, lowest bit first. 0u - (crc & 1u) is all ones when the low bit is set and
// 0 otherwise, so the polynomial is folded in without a branch.
quint32 crc32Of(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        // Without the cast, a byte from 0x80 up would be sign-extended where char is signed and
        // flip the upper 24 bits too.
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray pngChunk(const char *type, const QByteArray &payload)
{
    // The CRC covers type and payload, the length counts the payload alone: IEND has length 0 but
    // a CRC over its four letters.
    const QByteArray typed = QByteArray(type) + payload;
    return bigEndian32(quint32(payload.size())) + typed + bigEndian32(crc32Of(typed));
}

QByteArray pngHeader(quint32 width, quint32 height, char colourType)
{
    QByteArray header = bigEndian32(width) + bigEndian32(height);
    header += char(8);          // bit depth
    header += colourType;       // 2 = RGB
    header += QByteArray(3, 0); // compression, filter, interlace
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header);
}

} // namespace

QByteArray pngWithoutPixels(quint32 width, quint32 height)
{
    // The reader states the size once it reaches the first data chunk, so
    // one must be there; it holds a single scan-line byte.
    const QByteArray zlibStream = qCompress(QByteArray(1, '\0')).mid(4);
    return pngHeader(width, height, 2) + pngChunk("IDAT", zlibStream) + pngChunk("IEND", QByteArray());
}

// A size of 2 x 3 gives 3 x (1 + 3 x 2) = 21 raw bytes. The sides are widened before multiplying,
// so large sizes do not overflow 32 bits.
QByteArray blackRgbPng(quint32 width, quint32 height)
{
    // Every scan line is a filter byte 0 and zeros; qCompress adds a 4-byte
    // length before the zlib stream, which the chunk does not take.
    const QByteArray raw(qsizetype(height) * (1 + 3 * qsizetype(width)), '\0');
    const QByteArray zlibStream = qCompress(raw, 1).mid(4);
    return pngHeader(width, height, 2) + pngChunk("IDAT", zlibStream) + pngChunk("IEND", QByteArray());
}

// A file that cannot be opened and an empty one give the same empty array.
QByteArray readFileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

const std::vector<QImage::Format> &decoderFormats()
{
    static const std::vector<QImage::Format> formats = {
        QImage::Format_RGB32,    QImage::Format_ARGB32,     QImage::Format_ARGB32_Premultiplied,
        QImage::Format_RGB888,   QImage::Format_Grayscale8, QImage::Format_Grayscale16,
        QImage::Format_Indexed8, QImage::Format_Mono,       QImage::Format_RGBX64,
        QImage::Format_RGBA64,   QImage::Format_RGBA64_Premultiplied,
    };
    return formats;
}

std::vector<QRgb> readStraightPixels(const QImage &image, StraightColour reading)
{
    std::vector<QRgb> pixels;
    visitPixels(image, reading, [&pixels](int, const Rgba8 &p) { pixels.push_back(qRgba(p.r, p.g, p.b, p.a)); });
    return pixels;
}

QJsonArray rowsOf(const AnalysisResult &result)
{
    // A missing object or array becomes an empty one at each step, so a result without them shows
    // as no rows.
    return result.data.value("Vantrel").toObject().value("value").toArray();
}

QStringList rowNames(const QJsonArray &rows)
{
    QStringList names;
    // value(0) gives an empty name for a row without keys, which keeps names and rows in step.
    for (const QJsonValue &row : rows)
        names << row.toObject().keys().value(0);
    return names;
}

QJsonValue rowValue(const QJsonArray &rows, const QString &name)
{
    for (const QJsonValue &row : rows)
        if (row.toObject().contains(name))
            return row.toObject().value(name);
    // Undefined keeps an absent row apart from one whose value is JSON null.
    return QJsonValue(QJsonValue::Undefined);
}

ToolRun runTool(const QStringList &arguments, const QProcessEnvironment &environment)
{
    return runProgram(QStringLiteral(VANTREL_BINARY), arguments, environment);
}

ToolRun runProgram(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // Ends the child's standard input, so a program that reads it does not wait there until the
    // timeout.
    process.closeWriteChannel();
    ToolRun run;
    // Also taken when the program did not start: exitCode stays -1 and crashed false. After a
    // timeout, QProcess's destructor kills the child.
    if (!process.waitForFinished(120000))
        return run;
    run.crashed = process.exitStatus() != QProcess::NormalExit;
    // Meaningful only when crashed is false.
    run.exitCode = process.exitCode();
    run.standardOutput = process.readAllStandardOutput();
    run.standardError = process.readAllStandardError();
    return run;
}
