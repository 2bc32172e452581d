#pragma once

// What more than one harness sets up before its first input.

#include <QGuiApplication>
#include <QThreadPool>

#include <cstdlib>

namespace fuzz_support {

// The suffix the input file is named with: VANTREL_FUZZ_SUFFIX, png when
// unset. Qt's reader tries the handler that the suffix names first.
inline QString suffixFromEnvironment()
{
    return qEnvironmentVariableIsEmpty("VANTREL_FUZZ_SUFFIX") ? QStringLiteral("png")
                                                              : qEnvironmentVariable("VANTREL_FUZZ_SUFFIX");
}

// The Qt decoder that a suffix names (png, jpg / jpeg, bmp, webp, tif /
// tiff, in any letter case); empty for another.
inline QByteArray decoderForSuffix(const QString &suffix)
{
    const QString lower = suffix.toLower();
    if (lower == QLatin1String("jpg") || lower == QLatin1String("jpeg"))
        return "jpeg";
    if (lower == QLatin1String("tif") || lower == QLatin1String("tiff"))
        return "tiff";
    if (lower == QLatin1String("png") || lower == QLatin1String("bmp") || lower == QLatin1String("webp"))
        return lower.toLatin1();
    return {};
}

inline void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

// Qt's warnings about malformed inputs would flood libFuzzer's log.
inline void silenceQt()
{
    qInstallMessageHandler(dropMessage);
}

// Drawing text needs an application, offscreen here as there is no display.
// It is destroyed at exit, as the tool destroys its own: only then does Qt
// release what it holds from fontconfig, which LeakSanitizer would otherwise
// report.
inline void startOffscreenApplication(char *programName)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    silenceQt();
    static int qtArgc = 1;
    static char *qtArgv[] = {programName, nullptr};
    static QGuiApplication *application = new QGuiApplication(qtArgc, qtArgv);
    std::atexit([] { delete application; });
    // Qt converts and encodes large images on its global pool's threads, which
    // end after 30 s idle; a thread ending while LeakSanitizer looks between
    // two inputs shows as a leak. Threads that never expire cannot.
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
}

} // namespace fuzz_support
