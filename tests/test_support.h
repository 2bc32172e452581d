#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonValue>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "stats/straight_colour.h"

#include <ostream>
#include <vector>

// Lets GoogleTest print strings and string lists readably.
void PrintTo(const QString &text, std::ostream *out);

// Small helpers shared by the tests: synthetic images, crafted files and
// running the built tool.

QImage solidImage(int width, int height, const QColor &colour, QImage::Format format = QImage::Format_RGB32);

// Pseudo-random straight ARGB pixels (every channel, alpha included), then
// converted to the requested format.
QImage randomImage(int width, int height, QImage::Format format, quint32 seed);

// A PNG that states width x height but holds almost no pixel data.
QByteArray pngWithoutPixels(quint32 width, quint32 height);

// A PNG of width x height 8-bit RGB pixels, all black, built without
// holding the decoded image in memory.
QByteArray blackRgbPng(quint32 width, quint32 height);

QByteArray readFileBytes(const QString &path);
bool writeFileBytes(const QString &path, const QByteArray &bytes);

// Every pixel format a decoder can hand back.
const std::vector<QImage::Format> &decoderFormats();

// The image's pixels as the tool's readers see them in the given reading,
// as 0xAARRGGBB words, row by row.
std::vector<QRgb> readStraightPixels(const QImage &image, StraightColour reading);

struct AnalysisResult;

// The rows of a result's data object, their names in order, and the value
// of the row with the given name (undefined when there is none).
QJsonArray rowsOf(const AnalysisResult &result);
QStringList rowNames(const QJsonArray &rows);
QJsonValue rowValue(const QJsonArray &rows, const QString &name);

struct ToolRun
{
    int exitCode = -1;
    bool crashed = false;
    QByteArray standardOutput;
    QByteArray standardError;
};

ToolRun runTool(const QStringList &arguments, const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
// The same for another program: vantrel-qc, say.
ToolRun runProgram(const QString &program, const QStringList &arguments,
                   const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
