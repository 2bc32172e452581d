#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QIODevice;

// What a format's headers say of the image, read from the device's start:
// the fields of SourceDescription (decode/source_description.h) that the
// headers themselves hold.
struct SourceHeaders
{
    int bitsPerChannel = 0;
    bool floatSamples = false;
    QString channels;
    bool hasProfile = false;
    // The embedded ICC profile's bytes, where they could be had whole within
    // kMaxProfileBytes (decode/colour_profile.h); empty otherwise, which
    // reads as an unreadable profile.
    QByteArray profile;
    int orientation = 1;
};

// Each is nullopt where the headers do not read as the format's.
std::optional<SourceHeaders> readPngHeaders(QIODevice &device);
std::optional<SourceHeaders> readJpegHeaders(QIODevice &device);
std::optional<SourceHeaders> readTiffHeaders(QIODevice &device);
std::optional<SourceHeaders> readWebpHeaders(QIODevice &device);
std::optional<SourceHeaders> readBmpHeaders(QIODevice &device);
