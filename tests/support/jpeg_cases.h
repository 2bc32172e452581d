#pragma once

// JPEG files made in the test from synthetic pixels, one for each way a file
// can be coded or damaged that a JPEG decoder must handle: chroma sampling,
// progressive and arithmetic coding, restart markers, colour spaces, odd
// sizes, EXIF orientation, and files cut short or with flipped bytes. The
// pixels are gradients with noise, so that any difference in rounding shows.
//
// Self-contained (Qt, libjpeg and the standard library only), so that any
// test can compare decoders on the same files.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <csetjmp>
#include <cstdio> // jpeglib.h uses FILE without including it
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

struct JpegCase
{
    QString name;
    QByteArray bytes;
};

namespace jpeg_cases {

// How a file is coded. The first component takes the given sampling, the
// others 1 x 1.
struct Coding
{
    int width = 61;
    int height = 47;
    J_COLOR_SPACE input = JCS_RGB; // JCS_RGB, JCS_GRAYSCALE, JCS_CMYK or JCS_UNKNOWN
    int inputComponents = 3;
    J_COLOR_SPACE stored = JCS_YCbCr;
    int lumaH = 2;
    int lumaV = 2;
    int quality = 85;
    bool progressive = false;
    bool arithmetic = false;
    int restartRows = 0;
    bool adobeMarker = true; // libjpeg writes one for RGB, CMYK and YCCK unless told not to
    QList<QByteArray> app1; // payloads of APP1 markers, written in this order
    quint32 seed = 1;
};

// Pixels of every component: a gradient along x for one, along y for the
// next, diagonal for the next, each with a little noise.
inline std::vector<JSAMPLE> texturedPixels(const Coding &coding)
{
    const int components = coding.inputComponents;
    std::vector<JSAMPLE> pixels(size_t(coding.width) * size_t(coding.height) * size_t(components));
    quint32 state = coding.seed * 2654435761u + 1u;
    size_t at = 0;
    for (int y = 0; y < coding.height; ++y) {
        for (int x = 0; x < coding.width; ++x) {
            for (int c = 0; c < components; ++c) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                const int noise = int(state % 41u) - 20;
                const int along = (c % 3 == 0) ? x * 255 / qMax(1, coding.width - 1)
                                : (c % 3 == 1) ? y * 255 / qMax(1, coding.height - 1)
                                               : (x + y) * 255 / qMax(1, coding.width + coding.height - 2);
                pixels[at++] = JSAMPLE(qBound(0, along + noise + 7 * c, 255));
            }
        }
    }
    return pixels;
}

struct EncoderError
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

inline void leaveEncoder(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<EncoderError *>(info->err)->jump, 1);
}

inline void ignoreEncoderMessage(j_common_ptr) {}

// Every object here is trivially destructible: a libjpeg error jumps out.
inline bool compressInto(jpeg_compress_struct *info, EncoderError *error, const Coding &coding,
                         const JSAMPLE *pixels, unsigned char **out, unsigned long *outSize)
{
    if (setjmp(error->jump))
        return false;
    jpeg_create_compress(info);
    jpeg_mem_dest(info, out, outSize);
    info->image_width = JDIMENSION(coding.width);
    info->image_height = JDIMENSION(coding.height);
    info->input_components = coding.inputComponents;
    info->in_color_space = coding.input;
    jpeg_set_defaults(info);
    jpeg_set_colorspace(info, coding.stored);
    if (!coding.adobeMarker)
        info->write_Adobe_marker = FALSE;
    info->comp_info[0].h_samp_factor = coding.lumaH;
    info->comp_info[0].v_samp_factor = coding.lumaV;
    for (int c = 1; c < info->num_components; ++c) {
        info->comp_info[c].h_samp_factor = 1;
        info->comp_info[c].v_samp_factor = 1;
    }
    jpeg_set_quality(info, coding.quality, TRUE);
    if (coding.progressive)
        jpeg_simple_progression(info);
    info->arith_code = coding.arithmetic ? TRUE : FALSE;
    info->restart_in_rows = coding.restartRows;
    jpeg_start_compress(info, TRUE);
    for (const QByteArray &payload : coding.app1)
        jpeg_write_marker(info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET *>(payload.constData()),
                          unsigned(payload.size()));
    const size_t rowBytes = size_t(coding.width) * size_t(coding.inputComponents);
    while (info->next_scanline < info->image_height) {
        JSAMPROW row = const_cast<JSAMPLE *>(pixels + info->next_scanline * rowBytes);
        jpeg_write_scanlines(info, &row, 1);
    }
    jpeg_finish_compress(info);
    return true;
}

// The file libjpeg writes for the coding, or an empty array when it refuses
// the settings.
inline QByteArray encodeJpeg(const Coding &coding)
{
    const std::vector<JSAMPLE> pixels = texturedPixels(coding);
    jpeg_compress_struct info{};
    EncoderError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = leaveEncoder;
    error.manager.output_message = ignoreEncoderMessage;
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    const bool written = compressInto(&info, &error, coding, pixels.data(), &out, &outSize);
    jpeg_destroy_compress(&info);
    QByteArray bytes;
    if (written && out)
        bytes = QByteArray(reinterpret_cast<const char *>(out), qsizetype(outSize));
    std::free(out);
    return bytes;
}

// An Exif APP1 payload whose first directory holds only the orientation.
inline QByteArray exifWithOrientation(int orientation)
{
    QByteArray exif("Exif\0\0", 6);
    exif += QByteArray::fromHex("4d4d002a00000008" // big-endian TIFF header, directory at 8
                                "0001"             // one entry
                                "0112000300000001"); // orientation, SHORT, one value
    exif += char(0);
    exif += char(orientation);
    exif += QByteArray(2, '\0');  // the value's padding
    exif += QByteArray(4, '\0');  // no next directory
    return exif;
}

inline QByteArray xmpPacket()
{
    return QByteArray("http://ns.adobe.com/xap/1.0/\0", 29)
         + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF/></x:xmpmeta>";
}

// Where the entropy-coded data of the first scan starts: after the start of
// scan marker and its header. -1 when there is none.
inline int firstScanData(const QByteArray &jpeg)
{
    for (int at = 2; at + 3 < jpeg.size(); ++at) {
        if (uchar(jpeg[at]) == 0xFF && uchar(jpeg[at + 1]) == 0xDA)
            return at + 2 + (uchar(jpeg[at + 2]) << 8 | uchar(jpeg[at + 3]));
    }
    return -1;
}

// The file with a few bytes of its coded data changed, spread over it.
inline QByteArray withFlippedBytes(QByteArray jpeg, int count, quint32 seed)
{
    const int begin = firstScanData(jpeg);
    const int end = jpeg.size() - 2; // keep the end of image marker
    if (begin < 0 || end <= begin)
        return jpeg;
    quint32 state = seed * 747796405u + 2891336453u;
    for (int i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        const int at = begin + int((state >> 8) % quint32(end - begin));
        jpeg[at] = char(uchar(jpeg[at]) ^ uchar(1u << ((state >> 3) % 8u)));
    }
    return jpeg;
}

inline Coding sampled(int h, int v)
{
    Coding coding;
    coding.lumaH = h;
    coding.lumaV = v;
    return coding;
}

inline Coding grey(int width = 61, int height = 47)
{
    Coding coding;
    coding.width = width;
    coding.height = height;
    coding.input = JCS_GRAYSCALE;
    coding.inputComponents = 1;
    coding.stored = JCS_GRAYSCALE;
    coding.lumaH = 1;
    coding.lumaV = 1;
    return coding;
}

inline Coding sized(int width, int height)
{
    Coding coding;
    coding.width = width;
    coding.height = height;
    coding.seed = quint32(width * 1000 + height);
    return coding;
}

inline Coding cmyk(J_COLOR_SPACE stored, bool adobeMarker)
{
    Coding coding;
    coding.input = JCS_CMYK;
    coding.inputComponents = 4;
    coding.stored = stored;
    coding.adobeMarker = adobeMarker;
    if (stored == JCS_CMYK) {
        coding.lumaH = 1;
        coding.lumaV = 1;
    }
    return coding;
}

inline Coding rgbStored(bool adobeMarker)
{
    Coding coding;
    coding.stored = JCS_RGB;
    coding.adobeMarker = adobeMarker;
    coding.lumaH = 1;
    coding.lumaV = 1;
    return coding;
}

inline Coding withExif(int orientation)
{
    Coding coding;
    coding.width = 37;
    coding.height = 23;
    coding.app1 = {exifWithOrientation(orientation)};
    return coding;
}

// Files of every kind the decoders meet, all valid and complete.
inline QList<JpegCase> validJpegCases()
{
    Coding progressive = sampled(2, 2);
    progressive.progressive = true;
    Coding progressiveGrey = grey();
    progressiveGrey.progressive = true;
    Coding arithmetic = sampled(2, 2);
    arithmetic.arithmetic = true;
    Coding arithmeticProgressive = progressive;
    arithmeticProgressive.arithmetic = true;
    Coding restarts = sampled(2, 2);
    restarts.restartRows = 1;
    Coding progressiveRestarts = progressive;
    progressiveRestarts.restartRows = 2;
    Coding low = sampled(2, 2);
    low.quality = 20;
    Coding high = sampled(1, 1);
    high.quality = 100;
    Coding twoComponents;
    twoComponents.input = JCS_UNKNOWN;
    twoComponents.inputComponents = 2;
    twoComponents.stored = JCS_UNKNOWN;
    twoComponents.lumaH = 1;
    twoComponents.lumaV = 1;
    Coding exifAfterXmp = withExif(6);
    exifAfterXmp.app1 = {xmpPacket(), exifWithOrientation(6)};
    Coding exifBeforeXmp = withExif(6);
    exifBeforeXmp.app1 = {exifWithOrientation(6), xmpPacket()};

    QList<JpegCase> cases = {
        {"4:2:0", encodeJpeg(sampled(2, 2))},
        {"4:2:2", encodeJpeg(sampled(2, 1))},
        {"4:4:4", encodeJpeg(sampled(1, 1))},
        {"4:4:0", encodeJpeg(sampled(1, 2))},
        {"4:1:1", encodeJpeg(sampled(4, 1))},
        {"progressive 4:2:0", encodeJpeg(progressive)},
        {"progressive grey", encodeJpeg(progressiveGrey)},
        {"arithmetic 4:2:0", encodeJpeg(arithmetic)},
        {"arithmetic progressive", encodeJpeg(arithmeticProgressive)},
        {"restart every row", encodeJpeg(restarts)},
        {"progressive with restarts", encodeJpeg(progressiveRestarts)},
        {"quality 20", encodeJpeg(low)},
        {"quality 100", encodeJpeg(high)},
        {"RGB stored with Adobe marker", encodeJpeg(rgbStored(true))},
        {"RGB stored without Adobe marker", encodeJpeg(rgbStored(false))},
        {"CMYK with Adobe marker", encodeJpeg(cmyk(JCS_CMYK, true))},
        {"CMYK without Adobe marker", encodeJpeg(cmyk(JCS_CMYK, false))},
        {"YCCK", encodeJpeg(cmyk(JCS_YCCK, true))},
        {"YCCK without Adobe marker", encodeJpeg(cmyk(JCS_YCCK, false))},
        {"grey", encodeJpeg(grey())},
        {"two components", encodeJpeg(twoComponents)},
        {"1x1", encodeJpeg(sized(1, 1))},
        {"grey 1x1", encodeJpeg(grey(1, 1))},
        {"3x777", encodeJpeg(sized(3, 777))},
        {"777x3", encodeJpeg(sized(777, 3))},
        {"grey 5x777", encodeJpeg(grey(5, 777))},
        {"Exif after XMP", encodeJpeg(exifAfterXmp)},
        {"Exif before XMP", encodeJpeg(exifBeforeXmp)},
    };
    // Heights on either side of the band heights the tests use (7 and 16).
    for (const int height : {6, 8, 15, 17, 33})
        cases.append({QStringLiteral("13x%1").arg(height), encodeJpeg(sized(13, height))});
    for (int orientation = 1; orientation <= 8; ++orientation)
        cases.append({QStringLiteral("Exif orientation %1").arg(orientation), encodeJpeg(withExif(orientation))});
    return cases;
}

// The file with bytes put in before its first marker of the given kind.
inline QByteArray insertedBefore(const QByteArray &jpeg, const char *marker, const QByteArray &bytes)
{
    const qsizetype at = jpeg.indexOf(QByteArray(marker, 2));
    return at < 0 ? QByteArray() : jpeg.left(at) + bytes + jpeg.mid(at);
}

// The file with the restart marker nearest its middle renumbered, so that
// the decoder meets a restart marker out of order.
inline QByteArray withRestartOutOfOrder(QByteArray jpeg)
{
    for (qsizetype at = jpeg.size() / 2; at + 1 < jpeg.size(); ++at) {
        const uchar marker = uchar(jpeg[at + 1]);
        if (uchar(jpeg[at]) == 0xFF && marker >= 0xD0 && marker <= 0xD7) {
            jpeg[at + 1] = char(0xD0 + (marker - 0xD0 + 4) % 8);
            return jpeg;
        }
    }
    return QByteArray();
}

// The file with its JFIF version stated as 2.0, a revision libjpeg does not know.
inline QByteArray withJfifMajor2(QByteArray jpeg)
{
    const qsizetype at = jpeg.indexOf(QByteArray("JFIF\0", 5));
    if (at < 0)
        return QByteArray();
    jpeg[at + 5] = 2;
    jpeg[at + 6] = 0;
    return jpeg;
}

// Bytes that are not image data and hold marker-like pairs, as the video
// behind a motion photo does.
inline QByteArray payloadWithMarkerPairs(int size)
{
    QByteArray payload(size, '\0');
    quint32 state = 12345u;
    for (int i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        payload[i] = char(state >> 24);
    }
    for (int i = 0; i + 1 < size; i += 997) {
        payload[i] = char(0xFF);
        payload[i + 1] = char(0xDA);
    }
    return payload;
}

// The size every judged case is coded at.
constexpr int kJudgedWidth = 97;
constexpr int kJudgedHeight = 75;

struct JudgedJpegCase
{
    QString name;
    QByteArray bytes;
    bool losesImageData; // libjpeg fills, skips or guesses some of it
};

// Files libjpeg decodes with a warning, each with whether the warning means
// lost image data: files cut short (in the coded data, between progressive
// scans, just before their end marker), coded data broken in the middle,
// and damage that loses nothing (bytes between segments, an unknown JFIF
// revision, a progressive scan sent twice, anything after the end marker),
// alone and before a cut.
inline QList<JudgedJpegCase> judgedJpegCases()
{
    Coding baseline = sized(kJudgedWidth, kJudgedHeight);
    Coding progressive = baseline;
    progressive.progressive = true;
    Coding restarts = baseline;
    restarts.restartRows = 1;
    Coding arithmetic = baseline;
    arithmetic.arithmetic = true;
    const QList<JpegCase> wholes = {
        {"baseline", encodeJpeg(baseline)},
        {"progressive", encodeJpeg(progressive)},
        {"restarts", encodeJpeg(restarts)},
        {"arithmetic", encodeJpeg(arithmetic)},
    };
    const QByteArray stray("stray", 5);

    QList<JudgedJpegCase> cases;
    for (const JpegCase &whole : wholes) {
        const int size = int(whole.bytes.size());
        const int scan = firstScanData(whole.bytes);
        for (const int third : {1, 2})
            cases.append({QStringLiteral("%1 cut at %2/3").arg(whole.name).arg(third),
                          whole.bytes.left(scan + (size - scan) * third / 3), true});
        cases.append({whole.name + " without its end marker", whole.bytes.left(size - 2), true});
        cases.append({whole.name + " cut inside its end marker", whole.bytes.left(size - 1), true});
        const QByteArray strayBytes = insertedBefore(whole.bytes, "\xff\xdb", stray);
        cases.append({whole.name + " with bytes between segments", strayBytes, false});
        cases.append({whole.name + " with bytes between segments, cut at 1/2",
                      strayBytes.left(strayBytes.size() - (size - scan) / 2), true});
        cases.append({whole.name + " followed by more bytes", whole.bytes + QByteArray(300, 'x'), false});
        cases.append({whole.name + " followed by a large payload", whole.bytes + payloadWithMarkerPairs(3 << 20), false});
    }
    const QByteArray &base = wholes[0].bytes;
    QByteArray endInTheMiddle = base;
    endInTheMiddle.replace(firstScanData(base) + (base.size() - firstScanData(base)) / 2, 2, "\xff\xd9");
    cases.append({"baseline with an end marker in the middle of its coded data", endInTheMiddle, true});
    cases.append({"restarts with a restart marker out of order", withRestartOutOfOrder(wholes[2].bytes), true});
    const QByteArray &steps = wholes[1].bytes;
    const qsizetype lastScan = steps.lastIndexOf("\xff\xda");
    const qsizetype end = steps.size() - 2;
    cases.append({"progressive without its last scan", steps.left(lastScan), true});
    cases.append({"progressive with its last scan sent twice",
                  steps.left(end) + steps.mid(lastScan, end - lastScan) + steps.mid(end), false});
    cases.append({"baseline of an unknown JFIF revision", withJfifMajor2(base), false});
    return cases;
}

// Files cut short, with bytes changed in their coded data, or with more
// after their end, the judged ones among them.
inline QList<JpegCase> damagedJpegCases()
{
    Coding baseline = sized(97, 75);
    Coding progressive = baseline;
    progressive.progressive = true;
    Coding arithmetic = baseline;
    arithmetic.arithmetic = true;
    Coding restarts = baseline;
    restarts.restartRows = 1;
    const QList<JpegCase> wholes = {
        {"baseline", encodeJpeg(baseline)},
        {"progressive", encodeJpeg(progressive)},
        {"arithmetic", encodeJpeg(arithmetic)},
        {"restarts", encodeJpeg(restarts)},
    };

    QList<JpegCase> cases;
    for (const JpegCase &whole : wholes) {
        const int size = int(whole.bytes.size());
        const int scan = firstScanData(whole.bytes);
        cases.append({whole.name + " cut in its header", whole.bytes.left(scan / 2)});
        cases.append({whole.name + " cut after its scan header", whole.bytes.left(scan)});
        for (const int percent : {20, 50, 90})
            cases.append({QStringLiteral("%1 cut at %2%").arg(whole.name).arg(percent),
                          whole.bytes.left(scan + (size - scan) * percent / 100)});
        for (quint32 seed = 1; seed <= 6; ++seed)
            cases.append({QStringLiteral("%1 with %2 flipped bytes, seed %3").arg(whole.name).arg(seed % 3 + 1).arg(seed),
                          withFlippedBytes(whole.bytes, int(seed % 3 + 1), seed)});
        // A marker libjpeg does not know, met while reading on to the end.
        cases.append({whole.name + " with an unknown marker before its end",
                      whole.bytes.left(size - 2) + QByteArray::fromHex("ff02ffd9")});
        cases.append({whole.name + " followed by a second image", whole.bytes + whole.bytes});
    }
    for (const JudgedJpegCase &judged : judgedJpegCases())
        cases.append({judged.name, judged.bytes});
    return cases;
}

inline QList<JpegCase> jpegCases()
{
    return validJpegCases() + damagedJpegCases();
}

} // namespace jpeg_cases
