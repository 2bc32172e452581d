// The serial floor of one vantrel run: the steps that any program writing
// the same scope images has to take, done one after another in one process.
// Qt starts as the tool starts it (the same environment, the offscreen
// platform, an application object that sees only the program name), the
// input is decoded as decode-baseline decodes it, and the three finished
// canvases are encoded with the tool's encoder settings and written. The
// canvases come from raw dumps of a real run's scope images, so that reading
// them costs 2.7 MiB of fread and nothing of drawing; no text is drawn, so
// no font is ever set up, and the process ends once its files are closed.
// Everything vantrel does beyond this (measuring, drawing, font set-up,
// threads, synced writes, Qt's teardown) is above it.
//
//   serial-floor --dump-canvases CANVAS-DIR RGB-HISTOGRAM.png WAVEFORM.png VECTORSCOPE.png
//       once per input: the three PNG files a vantrel run wrote, as raw
//       canvases in the tool's canvas format, named after each file
//   serial-floor CANVAS-DIR INPUT OUTPUT-DIR
//       the timed run: rgb-histogram.png, waveform.png and vectorscope.png
//       into OUTPUT-DIR, byte for byte those of the run the dumps came from
//
// Exit status: 0 done, 1 the input did not decode or a file could not be
// written, 2 a wrong command line or a missing or damaged dump.

#include <QByteArray>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <array>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace {

// As the tool raises it: the widest decoded pixel (16 bytes) at the budget
// of 100 million pixels, in MiB rounded up.
constexpr quint64 kPixelBudget = 100000000;
constexpr int kDecodeAllocationLimitMiB = int((kPixelBudget * 16 + (quint64(1) << 20) - 1) >> 20);

// The tool draws every scope on this format and encodes it as it is; the
// encoder converts it to straight alpha, as it does for the tool.
constexpr QImage::Format kCanvasFormat = QImage::Format_ARGB32_Premultiplied;

// The tool's order of writing.
constexpr std::array<std::string_view, 3> kScopeNames = {"rgb-histogram", "waveform", "vectorscope"};

constexpr quint32 kDumpMagic = 0x564e4356; // "VCNV" in the file's first bytes

struct DumpHeader
{
    quint32 magic = kDumpMagic;
    qint32 width = 0;
    qint32 height = 0;
    qint32 format = 0;
    qint64 bytesPerLine = 0;
};

// The tool's variables that change a run (QT_, FC_ and FONTCONFIG_ ones,
// FreeType's properties, libjpeg's memory limit, GLib's debug flags) are
// gone before any library starts, as in its pre-initialisation; the same
// environment means the same start-up work.
bool changesARun(std::string_view entry)
{
    const std::string_view name = entry.substr(0, entry.find('='));
    for (const std::string_view prefix : {"QT_", "FC_", "FONTCONFIG_"})
        if (name.substr(0, prefix.size()) == prefix)
            return true;
    return name == "FREETYPE_PROPERTIES" || name == "JPEGMEM" || name == "G_DEBUG";
}

void settleBeforeLibraries(int, char **, char **environment)
{
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        if (null > STDERR_FILENO)
            ::close(null);
    }
    if (!environment)
        return;
    char **kept = environment;
    for (char **entry = environment; *entry; ++entry)
        if (!changesARun(*entry))
            *kept++ = *entry;
    *kept = nullptr;
}

[[maybe_unused]] __attribute__((section(".preinit_array"), used)) void (*const kSettleBeforeLibraries)(
    int, char **, char **) = settleBeforeLibraries;

void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

QString dumpPath(const QString &dir, std::string_view scope)
{
    return dir + QLatin1Char('/') + QString::fromLatin1(scope.data(), qsizetype(scope.size())) +
           QStringLiteral(".canvas");
}

QString pngPath(const QString &dir, std::string_view scope)
{
    return dir + QLatin1Char('/') + QString::fromLatin1(scope.data(), qsizetype(scope.size())) +
           QStringLiteral(".png");
}

bool writeDump(const QImage &canvas, const QString &path)
{
    std::FILE *file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file)
        return false;
    DumpHeader header;
    header.width = canvas.width();
    header.height = canvas.height();
    header.format = int(canvas.format());
    header.bytesPerLine = canvas.bytesPerLine();
    const std::size_t size = std::size_t(canvas.sizeInBytes());
    bool written = std::fwrite(&header, sizeof header, 1, file) == 1 &&
                   std::fwrite(canvas.constBits(), 1, size, file) == size;
    written = std::fclose(file) == 0 && written;
    return written;
}

// A null image when the dump is missing, cut short or not of the canvas format.
QImage readDump(const QString &path)
{
    std::FILE *file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!file)
        return QImage();
    DumpHeader header;
    QImage canvas;
    if (std::fread(&header, sizeof header, 1, file) == 1 && header.magic == kDumpMagic &&
        header.format == int(kCanvasFormat) && header.width > 0 && header.height > 0)
        canvas = QImage(header.width, header.height, kCanvasFormat);
    if (!canvas.isNull() && canvas.bytesPerLine() == header.bytesPerLine) {
        const std::size_t size = std::size_t(canvas.sizeInBytes());
        if (std::fread(canvas.bits(), 1, size, file) != size)
            canvas = QImage();
    } else {
        canvas = QImage();
    }
    std::fclose(file);
    return canvas;
}

// A scope image reads back as straight ARGB (or RGB when opaque); its
// pixels are opaque over the plot background, so the premultiplied canvas
// made from it is the one the tool encoded.
int dumpCanvases(const QString &dir, char **pngs)
{
    for (std::size_t i = 0; i < kScopeNames.size(); ++i) {
        const QImage png(QString::fromLocal8Bit(pngs[i]));
        if (png.isNull())
            return 2;
        const QString name = QFileInfo(QString::fromLocal8Bit(pngs[i])).completeBaseName();
        if (name.toStdString() != kScopeNames[i])
            return 2;
        if (!writeDump(png.convertToFormat(kCanvasFormat), dumpPath(dir, kScopeNames[i])))
            return 1;
    }
    return 0;
}

bool decodeInput(const QString &path)
{
    QImageReader::setAllocationLimit(kDecodeAllocationLimitMiB);
    QImageReader reader(path);
    const QImage image = reader.read();
    return !image.isNull();
}

int encodeCanvases(const QString &canvasDir, const QString &outputDir)
{
    for (const std::string_view scope : kScopeNames) {
        const QImage canvas = readDump(dumpPath(canvasDir, scope));
        if (canvas.isNull())
            return 2;
        if (!canvas.save(pngPath(outputDir, scope), "PNG", -1))
            return 1;
    }
    return 0;
}

[[noreturn]] void floorRun(char **argv)
{
    qInstallMessageHandler(dropMessage);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char *qtArgv[] = {argv[0], nullptr};
    QGuiApplication application(qtArgc, qtArgv);
    // The decoded image is let go before encoding: a streaming decode would
    // not hold it either.
    if (!decodeInput(QString::fromLocal8Bit(argv[2])))
        ::_exit(1);
    // Every file is closed by now, so the process ends without tearing Qt
    // down: the application's destructor sets up fontconfig (about 2 ms)
    // when nothing has drawn text, work that no output needs.
    ::_exit(encodeCanvases(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[3])));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 6 && std::strcmp(argv[1], "--dump-canvases") == 0)
        return dumpCanvases(QString::fromLocal8Bit(argv[2]), argv + 3);
    if (argc != 4)
        return 2;
    floorRun(argv);
}
