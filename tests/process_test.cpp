#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A machine without a display or a runtime directory, and a DISPLAY that
// points at nothing.
QProcessEnvironment headlessEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("QT_QPA_PLATFORM");
    environment.remove("XDG_RUNTIME_DIR");
    environment.insert("DISPLAY", ":97");
    return environment;
}

TEST(Process, RunsSilentlyWithoutADisplay)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const ToolRun run = runTool({"--input", VANTREL_SAMPLE, "--output", temp.path() + "/result", "--output-dir",
                                 temp.path()},
                                headlessEnvironment());
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.standardOutput, QByteArray());
    EXPECT_EQ(run.standardError, QByteArray());
    EXPECT_TRUE(readFileBytes(temp.path() + "/result.json").contains("\"Width\": 1280"));
}

// The tool never shows a window: a desktop's platform or theme, a display
// that cannot be reached, or warnings made fatal (a shell profile may set
// any of these) change nothing, down to the bytes of every file.
TEST(Process, NoEnvironmentChangesARun)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QStringList files = {"result.json", "rgb-histogram.png", "waveform.png", "vectorscope.png"};
    const auto runIn = [&temp](const QString &name, const QProcessEnvironment &environment) {
        const QString dir = temp.filePath(name);
        QDir().mkpath(dir);
        return runTool({"--input", VANTREL_SAMPLE, "--output", dir + "/result", "--output-dir", dir}, environment);
    };
    ASSERT_EQ(runIn("plain", headlessEnvironment()).exitCode, 0);

    const QList<QList<QPair<QString, QString>>> settings = {
        {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":97"}},
        {{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", "wayland-97"}},
        {{"QT_QPA_PLATFORM", "eglfs"}},
        {{"QT_QPA_PLATFORM", "vnc"}},
        {{"QT_QPA_PLATFORM", "no-such-platform"}},
        {{"QT_QPA_PLATFORMTHEME", "gtk3"}},
        {{"QT_QPA_PLATFORMTHEME", "no-such-theme"}, {"XDG_CURRENT_DESKTOP", "GNOME"}},
        {{"QT_QPA_PLATFORM_PLUGIN_PATH", "/nonexistent"}},
        {{"QT_FATAL_WARNINGS", "1"}},
        {{"QT_FATAL_CRITICALS", "1"}},
    };
    int index = 0;
    for (const auto &setting : settings) {
        QProcessEnvironment environment = headlessEnvironment();
        QString what;
        for (const auto &variable : setting) {
            environment.insert(variable.first, variable.second);
            what += variable.first + "=" + variable.second + " ";
        }
        SCOPED_TRACE(what.toStdString());
        const QString name = QString("case-%1").arg(index++);
        const ToolRun run = runIn(name, environment);
        EXPECT_FALSE(run.crashed);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.standardOutput + run.standardError, QByteArray());
        for (const QString &file : files) {
            EXPECT_EQ(readFileBytes(temp.filePath(name + "/" + file)), readFileBytes(temp.filePath("plain/" + file)))
                << file.toStdString();
        }
    }
}

// Decoder libraries report some errors on the standard streams of their own accord.
TEST(Process, MalformedFilesPrintNothing)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QByteArray sample = readFileBytes(VANTREL_SAMPLE);
    const QList<QPair<QString, QByteArray>> files = {
        {"truncated.png", sample.left(sample.size() / 2)},
        {"zeros.jpg", QByteArray("\xff\xd8\xff\xe0", 4) + QByteArray(200, '\0')},
        {"short.tif", QByteArray("II*\0\x08\0\0\0", 8) + QByteArray(40, '\xff')},
        {"broken.webp", QByteArray("RIFF\x20\0\0\0WEBPVP8 ", 16) + QByteArray(24, '\x01')},
    };
    for (const auto &file : files) {
        const QString path = temp.path() + "/" + file.first;
        ASSERT_TRUE(writeFileBytes(path, file.second));
        const ToolRun run = runTool({"--input", path, "--output", temp.path() + "/r", "--output-dir", temp.path()});
        EXPECT_EQ(run.exitCode, 0) << file.first.toStdString();
        EXPECT_EQ(run.standardOutput + run.standardError, QByteArray()) << file.first.toStdString();
        EXPECT_TRUE(readFileBytes(temp.path() + "/r.json").contains("\"Status\"")) << file.first.toStdString();
    }
}

TEST(Process, RefusedCommandLinesPrintNothingAndWriteNothing)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString out = temp.path();
    const QStringList job = {"--input", VANTREL_SAMPLE, "--output", out + "/r", "--output-dir", out};
    const QList<QStringList> refused = {
        {},
        {"--help"},
        QStringList{"-reverse"} + job,                 // an argument Qt itself would take
        QStringList{"-platform", "offscreen"} + job,   // likewise
        job + QStringList{"--platform", "offscreen"},
        job + QStringList{"--scopes"},
    };
    for (const QStringList &arguments : refused) {
        const ToolRun run = runTool(arguments, headlessEnvironment());
        EXPECT_EQ(run.exitCode, 1) << arguments.join(' ').toStdString();
        EXPECT_EQ(run.standardOutput + run.standardError, QByteArray()) << arguments.join(' ').toStdString();
    }
    EXPECT_TRUE(QDir(out).isEmpty());
}

} // namespace
