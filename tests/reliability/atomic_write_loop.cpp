// Replaces one file through writeFileAtomically over and over until it is
// killed, each version 8 MiB, so that a kill is likely to land in the middle
// of a write.
//   vantrel-atomic-write-loop TARGET
// Version n is the line "version n\n" followed by bytes of the value n % 251
// up to the full size; a reader can tell a whole version from a mix.
// "begin n" and "end n" lines on standard output bracket each write, so the
// killer can tell whether its kill landed inside one.

#include "tests/support/atomic_file.h"

#include <QByteArray>
#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vantrel-atomic-write-loop TARGET\n");
        return 2;
    }
    const QString target = QString::fromLocal8Bit(argv[1]);
    constexpr qsizetype kSize = qsizetype(8) << 20;
    for (quint64 version = 1;; ++version) {
        QByteArray bytes = "version " + QByteArray::number(version) + "\n";
        bytes.append(kSize - bytes.size(), char(version % 251));
        std::printf("begin %llu\n", static_cast<unsigned long long>(version));
        std::fflush(stdout);
        if (!writeFileAtomically(target, bytes))
            return 1;
        std::printf("end %llu\n", static_cast<unsigned long long>(version));
        std::fflush(stdout);
    }
}
