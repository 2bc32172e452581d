/*
 * Runs the built programs as child processes and judges them from outside: by exit code, by the
 * bytes on both standard streams and by the files left behind. runTool and runProgram start them,
 * usually with headlessEnvironment as the base to which a test adds its own variables. The tests
 * share no files, since each works in a temporary directory of its own. The environment test
 * depends on an order: it makes plain reference runs first and then compares the files of each
 * changed run with them, byte for byte.
 */
#include "test_support.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A machine without a display or a runtime directory, and a DISPLAY that
// points at nothing.
QProcessEnvironment headlessEnvironment()
{
    // Starting from the inherited variables keeps what a program may need to start at all, such as
    // a library path. The changes below then override what the calling shell has set.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("QT_QPA_PLATFORM");
    environment.remove("XDG_RUNTIME_DIR");
    // insert replaces an inherited DISPLAY, so a developer's running X display is not reached by
    // accident.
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
    // Silence would also fit a program that did nothing, so the result document is read as well.
    EXPECT_TRUE(readFileBytes(temp.path() + "/result.json").contains("\"Width\": 1280"));
}

// Fontconfig rules that redraw every label: full hinting, no antialiasing.
const QByteArray kHintingRules = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <match target="font">
    <edit name="hintstyle" mode="assign"><const>hintfull</const></edit>
    <edit name="antialias" mode="assign"><bool>false</bool></edit>
  </match>
</fontconfig>
)";

// A progressive JPEG, which libjpeg decodes through coefficient buffers
// that its memory limit (JPEGMEM) can refuse.
QByteArray progressiveJpeg()
{
    // The buffer writes straight into bytes and must not outlive it. Locals are destroyed in
    // reverse order, so bytes is declared first.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.write(randomImage(128, 128, QImage::Format_RGB32, 7));
    return bytes;
}

// The tool never shows a window and draws the same pictures everywhere: a
// desktop's platform, theme, scaling or font resolution, a display that
// cannot be reached, warnings made fatal, a user's font configuration,
// debugging switches of Qt and the libraries below it (a shell profile may
// set any of these), junk values included, change nothing, down to the
// bytes of every file, and nothing is printed, by a run that succeeds or
// by one that fails.
TEST(Process, NoEnvironmentChangesARun)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // fontconfig looks for a user's rules under $XDG_CONFIG_HOME/fontconfig, or under
    // $HOME/.config/fontconfig when that variable is not set. Both places get the redrawing rules,
    // so that either variable can change the labels if the tool lets it through.
    const QString home = temp.filePath("home");
    const QString userConfig = temp.filePath("xdg-config");
    ASSERT_TRUE(QDir().mkpath(home + "/.config/fontconfig") && QDir().mkpath(userConfig + "/fontconfig"));
    ASSERT_TRUE(writeFileBytes(home + "/.config/fontconfig/fonts.conf", kHintingRules));
    ASSERT_TRUE(writeFileBytes(userConfig + "/fontconfig/fonts.conf", kHintingRules));
    ASSERT_TRUE(writeFileBytes(temp.filePath("hinting.conf"), kHintingRules));
    const QString jpeg = temp.filePath("progressive.jpg");
    ASSERT_TRUE(writeFileBytes(jpeg, progressiveJpeg()));
    // Starts out without plugins, fonts or configuration, for the variables that name a search
    // path. It has to exist, because the failing runs below also name it in --output and should
    // fail on their output directory instead.
    const QString elsewhere = temp.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));

    const QStringList files = {"result.json", "rgb-histogram.png", "waveform.png", "vectorscope.png"};
    // Each run gets a directory named after it, so the files compared later cannot be left over
    // from another run. The directory is made first because the tool refuses an output directory
    // that does not exist, as the failing runs below show.
    const auto runIn = [&temp](const QString &name, const QString &input, const QProcessEnvironment &environment) {
        const QString dir = temp.filePath(name);
        QDir().mkpath(dir);
        return runTool({"--input", input, "--output", dir + "/result", "--output-dir", dir}, environment);
    };
    // One reference run for each input, named by its suffix: progressive.jpg goes to plain-jpg.
    // ASSERT ends the test when one fails, since the comparisons below would have nothing to rest
    // on.
    for (const QString &input : {QString(VANTREL_SAMPLE), jpeg}) {
        ASSERT_EQ(runIn("plain-" + QFileInfo(input).suffix(), input, headlessEnvironment()).exitCode, 0);
    }

    struct Case
    {
        QList<QPair<QString, QString>> variables;
        QString input = VANTREL_SAMPLE;
    };
    // The outer braces of an entry make the Case, the next ones its list and the inner ones a
    // pair, so the entry for QT_DEBUG_PLUGINS is a case with one variable and the default input.
    // JPEGMEM comes with the progressive JPEG, whose decoding it can refuse. The last two entries
    // set several variables together.
    const QList<Case> cases = {
        {{{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":97"}}},
        {{{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", "wayland-97"}}},
        {{{"QT_QPA_PLATFORM", "eglfs"}}},
        {{{"QT_QPA_PLATFORM", "vnc"}}},
        {{{"QT_QPA_PLATFORM", "no-such-platform"}}},
        {{{"QT_QPA_PLATFORMTHEME", "gtk3"}}},
        {{{"QT_QPA_PLATFORMTHEME", "no-such-theme"}, {"XDG_CURRENT_DESKTOP", "GNOME"}}},
        {{{"QT_QPA_PLATFORM_PLUGIN_PATH", "/nonexistent"}}},
        {{{"QT_FATAL_WARNINGS", "1"}}},
        {{{"QT_FATAL_CRITICALS", "1"}}},
        {{{"QT_SCALE_FACTOR", "3"}}},
        {{{"QT_SCALE_FACTOR", "abc"}}},
        {{{"QT_FONT_DPI", "300"}}},
        {{{"QT_FONT_DPI", "72"}}},
        {{{"QT_FONT_DPI", "-5"}}},
        {{{"QT_SCREEN_SCALE_FACTORS", "2"}}},
        {{{"QT_USE_PHYSICAL_DPI", "1"}}},
        {{{"QT_ENABLE_HIGHDPI_SCALING", "0"}, {"QT_SCALE_FACTOR_ROUNDING_POLICY", "Floor"}}},
        {{{"QT_MAX_CACHED_GLYPH_SIZE", "1"}}},
        {{{"QT_HASH_SEED", "1"}}},
        {{{"QT_LOGGING_RULES", "*=true"}}},
        {{{"QT_MESSAGE_PATTERN", "%{type} %{message} %{backtrace}"}, {"QT_LOGGING_TO_CONSOLE", "1"}}},
        {{{"QT_DEBUG_PLUGINS", "1"}}},
        {{{"QT_PLUGIN_PATH", elsewhere}}},
        {{{"QT_QPA_FONTDIR", elsewhere}}},
        {{{"QT_IMAGEIO_MAXALLOC", "1"}}},
        {{{"QT_NO_CPU_FEATURE", "sse4.1 avx2"}}},
        {{{"FONTCONFIG_FILE", temp.filePath("hinting.conf")}}},
        {{{"FONTCONFIG_PATH", elsewhere}}},
        {{{"FONTCONFIG_SYSROOT", elsewhere}}},
        {{{"FC_DEBUG", "1"}}},
        {{{"FC_LANG", "ja"}}},
        {{{"HOME", home}}},
        {{{"XDG_CONFIG_HOME", userConfig}}},
        {{{"FREETYPE_PROPERTIES", "autofitter:no-stem-darkening=0 cff:no-stem-darkening=0"}}},
        {{{"G_DEBUG", "help"}}},
        {{{"OMP_DISPLAY_ENV", "true"}}},
        {{{"LANG", "ja_JP.UTF-8"}}},
        {{{"LC_ALL", "C"}}},
        {{{"JPEGMEM", "1"}}, jpeg},
        {{{"QT_SCALE_FACTOR", "3"}, {"QT_FONT_DPI", "300"}, {"HOME", home}, {"LANG", "ja_JP.UTF-8"}}},
        {{{"QT_HASH_SEED", "1"}, {"G_DEBUG", "help"}, {"OMP_DISPLAY_ENV", "true"}, {"FC_DEBUG", "1"},
          {"QT_LOGGING_RULES", "*=true"}}},
    };
    int index = 0;
    for (const Case &c : cases) {
        // A fresh environment for each case, so no variable carries over into the next.
        QProcessEnvironment environment = headlessEnvironment();
        QString what;
        for (const auto &variable : c.variables) {
            environment.insert(variable.first, variable.second);
            what += variable.first + "=" + variable.second + " ";
        }
        // Names the variables in each failure up to the end of this iteration. Without it a failed
        // comparison would not tell which case it came from.
        SCOPED_TRACE(what.toStdString());
        const QString name = QString("case-%1").arg(index++);
        const QString plain = "plain-" + QFileInfo(c.input).suffix();
        const ToolRun run = runIn(name, c.input, environment);
        // Checked apart from the exit code, because Qt's fatal-warning switches abort the process
        // instead of letting it return.
        EXPECT_FALSE(run.crashed);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.standardOutput + run.standardError, QByteArray());
        // The two runs were given different output paths, so equal bytes also mean that
        // result.json holds nothing that depends on where it is written.
        for (const QString &file : files) {
            EXPECT_EQ(readFileBytes(temp.filePath(name + "/" + file)), readFileBytes(temp.filePath(plain + "/" + file)))
                << file.toStdString();
        }

        // The same environment on a run that has to fail: the directory named missing is never
        // created. A failure takes another path through the program, on which something could
        // still be printed.
        const ToolRun refused =
            runTool({"--input", c.input, "--output", elsewhere + "/r", "--output-dir", temp.filePath("missing")},
                    environment);
        EXPECT_EQ(refused.exitCode, 1) << "a run that fails";
        EXPECT_EQ(refused.standardOutput + refused.standardError, QByteArray()) << "a run that fails";
    }
}

// Decoder libraries report some errors on the standard streams of their own accord.
TEST(Process, MalformedFilesPrintNothing)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QByteArray sample = readFileBytes(VANTREL_SAMPLE);
    // The lengths are given because a QByteArray made from a plain C string stops at the first
    // zero byte: the start of short.tif would shrink from 8 bytes to 3.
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
        // A file that cannot be decoded is still a finished run: the exit code is 0 and the
        // document carries a Status.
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
    // A complete command of the form the first test sees accepted, so whatever is added to it is
    // what gets it refused.
    const QStringList job = {"--input", VANTREL_SAMPLE, "--output", out + "/r", "--output-dir", out};
    const QList<QStringList> refused = {
        {},
        {"--help"},
        {"--version"},
        {"-h"},
        {"--help", "--version"},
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
    // Checked once after the loop: the commands that name an output share this directory, so a
    // file left by one of them shows up here.
    EXPECT_TRUE(QDir(out).isEmpty());
}

// vantrel-qc answers --version and --help on standard output, and only
// them: with anything beside them, or given to vantrel (above), they are a
// refused command line that prints nothing. The environment that makes Qt
// and the libraries print adds nothing to the answer.
TEST(Process, QualityToolAnswersVersionAndHelpAlone)
{
    QProcessEnvironment noisy = headlessEnvironment();
    noisy.insert("QT_HASH_SEED", "1");
    noisy.insert("G_DEBUG", "help");
    noisy.insert("QT_LOGGING_RULES", "*=true");
    for (const QProcessEnvironment &environment : {headlessEnvironment(), noisy}) {
        const ToolRun version = runProgram(VANTREL_QC_BINARY, {"--version"}, environment);
        EXPECT_EQ(version.exitCode, 0);
        // Adjacent literals are joined at compile time, so VANTREL_PROJECT_VERSION has to be a
        // string literal. The comparison is exact, down to the single line end.
        EXPECT_EQ(version.standardOutput, QByteArray("vantrel-qc " VANTREL_PROJECT_VERSION "\n"));
        EXPECT_EQ(version.standardError, QByteArray());

        const ToolRun help = runProgram(VANTREL_QC_BINARY, {"--help"}, environment);
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_TRUE(help.standardOutput.startsWith("usage: vantrel-qc --input IMAGE")) << help.standardOutput.constData();
        EXPECT_EQ(help.standardError, QByteArray());
    }

    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString out = temp.path();
    const QStringList job = {"--input", VANTREL_SAMPLE, "--output", out + "/r", "--output-dir", out};
    // The list type is written out because the entries mix QStringList values with bare braces,
    // from which the loop could not deduce one type.
    for (const QStringList &arguments : QList<QStringList>{QStringList{"--version"} + job, job + QStringList{"--help"},
                                                           {"--version", "--help"}, {"-h"}}) {
        const ToolRun run = runProgram(VANTREL_QC_BINARY, arguments, headlessEnvironment());
        EXPECT_EQ(run.exitCode, 1) << arguments.join(' ').toStdString();
        EXPECT_EQ(run.standardOutput + run.standardError, QByteArray()) << arguments.join(' ').toStdString();
    }
    EXPECT_TRUE(QDir(out).isEmpty());
}

} // namespace
