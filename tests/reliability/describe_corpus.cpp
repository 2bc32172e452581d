// Describes every file of a malformed-input corpus (make_corpus.py) with the
// header reader of each of the five decoders, whatever the file's suffix,
// and checks every description:
//   - nothing is printed on standard output or standard error;
//   - the device is back at its start;
//   - the description is empty, or of the decoder's format with fields in
//     their ranges (an orientation of 1 to 8, channels and depths the
//     formats have, no profile description or verdict without a profile, a
//     description within its bound);
//   - no file takes more than the time limit.
// Prints what it found per category and each failure; exits 1 on any.
//
//   vantrel-describe-corpus CORPUS_DIR [SECONDS_PER_FILE]

#include "decode/colour_profile.h"
#include "decode/source_description.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTemporaryFile>

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include <unistd.h>

namespace {

const QByteArray kDecoders[] = {"png", "jpeg", "tiff", "webp", "bmp"};

QString problemWith(const SourceDescription &d, const QByteArray &decoder)
{
    static const QStringList kChannels = {"grey", "grey+alpha", "rgb", "rgba", "palette", "cmyk", ""};
    static const QList<int> kBits = {0, 1, 2, 4, 5, 6, 8, 10, 12, 16, 24, 32, 64};
    if (d.format.isEmpty()) {
        const bool empty = d.bitsPerChannel == 0 && !d.floatSamples && d.channels.isEmpty() && !d.hasProfile &&
                           d.profileDescription.isEmpty() && !d.profileIsSrgb && d.orientation == 1;
        return empty ? QString() : QStringLiteral("fields set without a format");
    }
    if (d.format != QString::fromLatin1(decoder))
        return QStringLiteral("format %1").arg(d.format);
    if (d.orientation < 1 || d.orientation > 8)
        return QStringLiteral("orientation %1").arg(d.orientation);
    if (!kChannels.contains(d.channels))
        return QStringLiteral("channels %1").arg(d.channels);
    if (decoder != "tiff" && !kBits.contains(d.bitsPerChannel))
        return QStringLiteral("%1 bits").arg(d.bitsPerChannel);
    if (!d.hasProfile && (!d.profileDescription.isEmpty() || d.profileIsSrgb))
        return QStringLiteral("a profile's fields without a profile");
    if (d.profileDescription.size() > kMaxDescriptionCharacters)
        return QStringLiteral("a description of %1 characters").arg(d.profileDescription.size());
    return {};
}

struct Tally
{
    int described = 0;
    int withProfile = 0;
    int srgb = 0;
    int oriented = 0;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: vantrel-describe-corpus CORPUS_DIR [SECONDS_PER_FILE]\n");
        return 2;
    }
    const QString corpus = QString::fromLocal8Bit(argv[1]);
    const qint64 limitMs = argc == 3 ? qint64(std::atof(argv[2]) * 1000) : 5000;
    QFile manifest(corpus + "/manifest.tsv");
    if (!manifest.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "vantrel-describe-corpus: no %s/manifest.tsv\n", argv[1]);
        return 2;
    }
    const QList<QByteArray> lines = manifest.readAll().split('\n').mid(1);

    // The descriptions' own output, if any, goes to a file, read at the end.
    QTemporaryFile streams;
    if (!streams.open())
        return 2;
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = dup(1);
    const int savedErr = dup(2);
    dup2(streams.handle(), 1);
    dup2(streams.handle(), 2);

    QStringList failures;
    QMap<QString, Tally> tallies;
    int files = 0;
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() < 2)
            continue;
        const QString name = QString::fromUtf8(fields.at(0));
        Tally &tally = tallies[QString::fromUtf8(fields.at(1))];
        QFile file(corpus + "/files/" + name);
        if (!file.open(QIODevice::ReadOnly)) {
            failures << name + ": cannot be opened";
            continue;
        }
        ++files;
        for (const QByteArray &decoder : kDecoders) {
            QElapsedTimer timer;
            timer.start();
            const SourceDescription d = describeSource(file, decoder);
            const qint64 elapsed = timer.elapsed();
            QString problem = problemWith(d, decoder);
            if (problem.isEmpty() && file.pos() != 0)
                problem = QStringLiteral("the device left at %1").arg(file.pos());
            if (problem.isEmpty() && elapsed > limitMs)
                problem = QStringLiteral("%1 ms").arg(elapsed);
            if (!problem.isEmpty())
                failures << QStringLiteral("%1 as %2: %3").arg(name, QString::fromLatin1(decoder), problem);
            if (d.format.isEmpty())
                continue;
            ++tally.described;
            tally.withProfile += d.hasProfile;
            tally.srgb += d.profileIsSrgb.value_or(false);
            tally.oriented += d.orientation != 1;
        }
    }

    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    streams.seek(0);
    const QByteArray printed = streams.readAll();
    if (!printed.isEmpty())
        failures << QStringLiteral("%1 bytes printed, starting: %2").arg(printed.size()).arg(QString::fromUtf8(printed.left(200)));

    std::printf("%-14s %10s %12s %6s %9s\n", "category", "described", "with profile", "sRGB", "oriented");
    for (auto it = tallies.cbegin(); it != tallies.cend(); ++it)
        std::printf("%-14s %10d %12d %6d %9d\n", qPrintable(it.key()), it->described, it->withProfile, it->srgb,
                    it->oriented);
    std::printf("%d files, each read as %d formats; %d failures\n", files, int(std::size(kDecoders)),
                int(failures.size()));
    for (const QString &failure : failures)
        std::printf("FAIL %s\n", qPrintable(failure));
    return failures.isEmpty() ? 0 : 1;
}
