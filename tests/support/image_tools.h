#pragma once

// The outside tools the tests make image files with and read them back by
// (ImageMagick's convert, vips, exiftool: scripts/packages/test.txt), and
// the colour profiles of Debian's packages they tag them with.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

inline const QString kColordProfiles = QStringLiteral("/usr/share/color/icc/colord/");
inline const QString kFreeProfiles = QStringLiteral("/usr/share/color/icc/");
inline const QString kGhostscriptProfiles = QStringLiteral("/usr/share/color/icc/ghostscript/");
inline const QString kArgyllProfiles = QStringLiteral("/usr/share/color/argyll/ref/");

// One run of a tool in directory; false when it could not be started, did
// not finish within a minute or exited other than with 0. What it printed
// goes to output, where asked for.
inline bool runImageTool(const QString &directory, const QString &program, const QStringList &arguments,
                         QByteArray *output = nullptr)
{
    QProcess process;
    process.setWorkingDirectory(directory);
    process.start(program, arguments);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

// exiftool's ProfileDescription of a file: of a multi-language description
// the first record, which is the en-US one in every profile of the tests.
// (Without -a exiftool shows the last record it takes for the plain tag;
// colord's profiles give their dozens of translations no country, so that
// exiftool takes them all for it and shows the last, in Ukrainian.)
inline QString exiftoolProfileDescription(const QString &path)
{
    QByteArray output;
    if (!runImageTool(QString(), QStringLiteral("exiftool"),
                      {QStringLiteral("-a"), QStringLiteral("-s3"), QStringLiteral("-ProfileDescription"), path}, &output))
        return QStringLiteral("(exiftool failed)");
    return QString::fromUtf8(output.left(output.indexOf('\n')));
}
