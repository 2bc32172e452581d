#pragma once

// WebP files of the kinds Qt's reader treats differently (lossy and
// lossless, with and without alpha, one token partition or several, still
// or animated, with metadata chunks), at sizes that end bands inside and
// across the 16-row macroblocks, and damaged copies of them; written
// in-process with libwebp's encoder and muxer from textured content
// (gradients with noise). Header-only: link libwebp, libwebpmux and Qt6::Gui.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtEndian>

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace webp_cases {

struct WebpCase
{
    QString name;
    QByteArray bytes;
    bool qtReads = true;       // Qt 6.4.2's reader decodes it
    bool bandDecodable = true; // false: the band decoder leaves it to the whole-image decode
};

struct WebpCoding
{
    int width = 37;
    int height = 29;
    bool lossless = false;
    bool alpha = false;
    float quality = 90;
    int partitions = 0;        // log2 of the token partitions (lossy, with a method below 3)
    int alphaCompression = 1;  // 0: the ALPH chunk holds raw alpha
    int method = 4;
};

// RGBA rows of a gradient with deterministic noise; alpha falls across the
// frame where asked, and is opaque otherwise.
inline std::vector<uint8_t> texture(int width, int height, bool alpha)
{
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    uint32_t noise = 0x2545f491u;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            uint8_t *p = rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
            p[0] = uint8_t((x * 255) / std::max(1, width - 1) ^ (noise >> 28));
            p[1] = uint8_t((y * 255) / std::max(1, height - 1) + (noise >> 29));
            p[2] = uint8_t(((x + y) * 97) & 0xff);
            p[3] = alpha ? uint8_t(255 - (x * 255) / std::max(1, width - 1) + ((noise >> 24) & 7)) : 255;
        }
    }
    return rgba;
}

inline int writeToBytes(const uint8_t *data, size_t size, const WebPPicture *picture)
{
    static_cast<QByteArray *>(picture->custom_ptr)->append(reinterpret_cast<const char *>(data), qsizetype(size));
    return 1;
}

inline QByteArray encodeWebp(const WebpCoding &coding)
{
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture))
        return QByteArray();
    config.lossless = coding.lossless ? 1 : 0;
    config.quality = coding.quality;
    config.partitions = coding.partitions;
    config.alpha_compression = coding.alphaCompression;
    config.method = coding.method;
    config.exact = 1;
    picture.width = coding.width;
    picture.height = coding.height;
    picture.use_argb = coding.lossless ? 1 : 0;
    const std::vector<uint8_t> rgba = texture(coding.width, coding.height, coding.alpha);
    QByteArray bytes;
    picture.writer = writeToBytes;
    picture.custom_ptr = &bytes;
    const bool imported = WebPPictureImportRGBA(&picture, rgba.data(), coding.width * 4) != 0;
    const bool encoded = imported && WebPEncode(&config, &picture) != 0;
    WebPPictureFree(&picture);
    return encoded ? bytes : QByteArray();
}

// The file with an ICC profile and an EXIF chunk beside the image (which
// makes it an extended file, with a VP8X chunk).
inline QByteArray withMetadata(const QByteArray &webp)
{
    WebPData image{reinterpret_cast<const uint8_t *>(webp.constData()), size_t(webp.size())};
    WebPMux *mux = WebPMuxCreate(&image, 0);
    if (!mux)
        return QByteArray();
    const QByteArray icc(3000, '\x5a');
    // "Exif", two zero bytes, then a little-endian TIFF header whose first
    // directory, at offset 8, has no entries.
    const char exifBytes[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', '*', 0, 8, 0, 0, 0, 0, 0, 0, 0};
    const QByteArray exif(exifBytes, qsizetype(sizeof exifBytes));
    const WebPData iccData{reinterpret_cast<const uint8_t *>(icc.constData()), size_t(icc.size())};
    const WebPData exifData{reinterpret_cast<const uint8_t *>(exif.constData()), size_t(exif.size())};
    WebPData assembled{nullptr, 0};
    QByteArray out;
    if (WebPMuxSetChunk(mux, "ICCP", &iccData, 1) == WEBP_MUX_OK &&
        WebPMuxSetChunk(mux, "EXIF", &exifData, 1) == WEBP_MUX_OK && WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK)
        out = QByteArray(reinterpret_cast<const char *>(assembled.bytes), qsizetype(assembled.size));
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return out;
}

// Two frames as an animation: the given coding over the whole canvas, and a
// smaller one inside it. (Qt's reader leaves the canvas of an animation
// without alpha as allocated, so the first frame covers all of it.)
inline QByteArray animated(const WebpCoding &coding)
{
    WebPMux *mux = WebPMuxNew();
    if (!mux)
        return QByteArray();
    bool ok = WebPMuxSetCanvasSize(mux, coding.width, coding.height) == WEBP_MUX_OK;
    WebPMuxAnimParams params{0xff203040u, 0};
    ok = ok && WebPMuxSetAnimationParams(mux, &params) == WEBP_MUX_OK;
    WebpCoding inner = coding;
    inner.width = coding.width / 2;
    inner.height = coding.height / 2;
    const QByteArray frames[] = {encodeWebp(coding), encodeWebp(inner)};
    for (int i = 0; ok && i < 2; ++i) {
        WebPMuxFrameInfo frame{};
        frame.bitstream = {reinterpret_cast<const uint8_t *>(frames[i].constData()), size_t(frames[i].size())};
        frame.x_offset = 8 * i;
        frame.y_offset = 4 * i;
        frame.duration = 100;
        frame.id = WEBP_CHUNK_ANMF;
        frame.dispose_method = WEBP_MUX_DISPOSE_NONE;
        frame.blend_method = WEBP_MUX_BLEND;
        ok = WebPMuxPushFrame(mux, &frame, 1) == WEBP_MUX_OK;
    }
    WebPData assembled{nullptr, 0};
    QByteArray out;
    if (ok && WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK)
        out = QByteArray(reinterpret_cast<const char *>(assembled.bytes), qsizetype(assembled.size));
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return out;
}

inline WebpCoding sized(int width, int height, bool lossless, bool alpha)
{
    WebpCoding coding;
    coding.width = width;
    coding.height = height;
    coding.lossless = lossless;
    coding.alpha = alpha;
    return coding;
}

// The still files the band decoder takes, one per kind and size.
inline QList<WebpCase> stillCases()
{
    QList<WebpCase> cases;
    const struct
    {
        int width;
        int height;
    } sizes[] = {{1, 1}, {3, 5}, {37, 29}, {16, 48}, {301, 77}, {130, 300}};
    for (const auto &size : sizes) {
        for (const bool lossless : {false, true}) {
            for (const bool alpha : {false, true}) {
                const QString name = QStringLiteral("%1%2 %3x%4")
                                         .arg(lossless ? "lossless" : "lossy")
                                         .arg(alpha ? " with alpha" : "")
                                         .arg(size.width)
                                         .arg(size.height);
                cases.append({name, encodeWebp(sized(size.width, size.height, lossless, alpha))});
            }
        }
    }
    WebpCoding raw = sized(120, 90, false, true);
    raw.alphaCompression = 0;
    cases.append({"lossy with raw alpha 120x90", encodeWebp(raw)});
    WebpCoding low = sized(200, 150, false, false);
    low.quality = 20;
    low.method = 0;
    cases.append({"lossy quality 20, method 0, 200x150", encodeWebp(low)});
    WebpCoding fast = sized(211, 97, true, true);
    fast.quality = 0;
    fast.method = 0;
    cases.append({"lossless effort 0 with alpha 211x97", encodeWebp(fast)});
    cases.append({"lossy with ICC and EXIF 90x70", withMetadata(encodeWebp(sized(90, 70, false, false)))});
    cases.append({"lossless with alpha, ICC and EXIF 90x70", withMetadata(encodeWebp(sized(90, 70, true, true)))});
    QByteArray trailing = encodeWebp(sized(50, 40, false, false));
    trailing.append(QByteArray(100, '\x33'));
    cases.append({"lossy with bytes after the RIFF chunk 50x40", trailing});
    return cases;
}

// A simple lossy file with the first byte of its token data set to 0xff,
// which starts the arithmetic decoder outside its range.
inline QByteArray withTokensFromFF(QByteArray webp)
{
    constexpr qsizetype kPayload = 20; // RIFF header and VP8 chunk header
    if (webp.size() < kPayload + 10 || webp.mid(12, 4) != "VP8 ")
        return QByteArray();
    const auto *tag = reinterpret_cast<const uchar *>(webp.constData() + kPayload);
    const qsizetype tokens = kPayload + 10 + qsizetype((tag[0] | tag[1] << 8 | tag[2] << 16) >> 5);
    if (tokens >= webp.size())
        return QByteArray();
    webp[tokens] = char(0xff);
    return webp;
}

// Files Qt's reader decodes that the band decoder leaves to it.
inline QList<WebpCase> declinedCases()
{
    QList<WebpCase> cases;
    cases.append({"lossy whose token data starts with 0xff 80x60",
                  withTokensFromFF(encodeWebp(sized(80, 60, false, false))), true, false});
    for (const int partitions : {1, 2, 3}) {
        WebpCoding coding = sized(160, 96, false, partitions == 2);
        coding.partitions = partitions;
        coding.method = 2; // from 3 on, the encoder writes one partition whatever is asked
        cases.append({QStringLiteral("lossy of %1 token partitions 160x96").arg(1 << partitions), encodeWebp(coding),
                      true, false});
    }
    cases.append({"animation of two lossy frames", animated(sized(40, 30, false, false)), true, false});
    cases.append({"animation of two lossless frames with alpha", animated(sized(40, 30, true, true)), true, false});
    return cases;
}

inline void setRiffSize(QByteArray &webp)
{
    if (webp.size() >= 8)
        qToLittleEndian<quint32>(quint32(webp.size() - 8), webp.data() + 4);
}

// Damaged copies of a file: cut short (with the RIFF size left as it was and
// made to match the cut), and with bytes of its image data changed. Whether
// Qt's reader decodes each is for the test to find out.
inline QList<WebpCase> damagedCases(const WebpCase &source)
{
    QList<WebpCase> cases;
    const QByteArray &bytes = source.bytes;
    const qsizetype size = bytes.size();
    for (const qsizetype kept : {qsizetype(20), qsizetype(34), qsizetype(45), size / 3, size / 2, size - 9,
                                 size - 2, size - 1}) {
        if (kept <= 0 || kept >= size)
            continue;
        cases.append({QStringLiteral("%1 cut to %2 bytes").arg(source.name).arg(kept), bytes.left(kept)});
        QByteArray resized = bytes.left(kept);
        setRiffSize(resized);
        cases.append({QStringLiteral("%1 cut to %2 bytes, RIFF size matched").arg(source.name).arg(kept), resized});
    }
    uint32_t noise = 0x9e3779b9u;
    for (int i = 0; i < 12; ++i) {
        QByteArray changed = bytes;
        noise = noise * 1664525u + 1013904223u;
        const qsizetype at = 30 + qsizetype(noise % quint32(std::max<qsizetype>(1, size - 30)));
        if (at >= size)
            continue;
        changed[at] = char(changed[at] ^ char(1 << (noise >> 29)));
        if (i % 3 == 0 && at + 1 < size)
            changed[at + 1] = char(0xff);
        cases.append({QStringLiteral("%1 with byte %2 changed").arg(source.name).arg(at), changed});
    }
    return cases;
}

} // namespace webp_cases
