#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Larger profiles are refused as unreadable before lcms2 sees them. Real
// ones run from a few hundred bytes (a matrix and three curves) to about a
// megabyte (a CMYK profile's tables at 16 bits).
constexpr qsizetype kMaxProfileBytes = qsizetype(4) << 20;

// How far, in levels of 255, a colour may move on its way through a profile
// into sRGB for the profile still to count as sRGB. It sits in the gap
// between the sRGB profiles found in Debian's packages and the nearest
// profile that is not sRGB: the table under "Colour profiles" in
// docs/qc.md.
constexpr double kSrgbTolerance = 3.0;

// What an ICC profile says of itself, read with lcms2.
struct ColourProfile
{
    // lcms2 opens it: within kMaxProfileBytes, its header and tag table whole.
    bool readable = false;
    // Its 'desc' tag (ICC v2 textDescriptionType, v4
    // multiLocalizedUnicodeType: the en-US text, else the first), less
    // trailing white space, at most kMaxDescriptionCharacters; empty without
    // one.
    QString description;
    // Whether its colours are sRGB's: an RGB or grey profile of a device or
    // colour space within kSrgbTolerance of sRGB. False for any other colour
    // space (CMYK, Lab) or class (a device link, an abstract or named-colour
    // profile); unset when unreadable or when lcms2 cannot build the
    // comparison from it.
    std::optional<bool> isSrgb;
    // The largest difference found, in levels of 255: each channel of each
    // colour of a 9 x 9 x 9 grid and of the 256 greys (the 256 grey levels of
    // a grey profile), taken from the profile into lcms2's own sRGB
    // (relative colorimetric, no black point compensation, at 16 bits),
    // against the same colour. Set where isSrgb was decided by it.
    std::optional<double> largestSrgbDifference;
};

constexpr int kMaxDescriptionCharacters = 1023;

// Reads the profile within a memory budget of its own, printing nothing.
ColourProfile readColourProfile(const QByteArray &icc);
