#include "scopes/row_density_cells.h"

#include "scopes/bt709.h"

#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

qint32 fixedPoint(double value)
{
    return qint32(std::llround(std::ldexp(value, RowDensityCells::kFractionBits)));
}

} // namespace

RowDensityCells::RowDensityCells(const DensityCells &exact) : exact(exact)
{
    using namespace bt709;
    // In cells: luma = 0.2126 R + 0.7152 G + 0.0722 B;
    // Cb = (B - luma) / 1.8556 + 127.5 and Cr = (R - luma) / 1.5748 + 127.5.
    // The extra 0.5 turns rounding into truncation, and the margin moves a
    // value near an edge to just above a whole number, where it is caught.
    // Every field stays within 0..2^31 for channel values 0..255.
    const double weights[3][4] = {
        {kRedWeight, kGreenWeight, kBlueWeight, 0.5},
        {-kRedWeight / kCbDivisor, -kGreenWeight / kCbDivisor, (1.0 - kBlueWeight) / kCbDivisor, 128.0},
        {(1.0 - kRedWeight) / kCrDivisor, -kGreenWeight / kCrDivisor, -kBlueWeight / kCrDivisor, 128.0},
    };
    for (int f = 0; f < 3; ++f)
        fields[f] = {fixedPoint(weights[f][0]), fixedPoint(weights[f][1]), fixedPoint(weights[f][2]),
                     fixedPoint(weights[f][3]) + kEdgeMargin};
}

bool RowDensityCells::vectorised()
{
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    return hasAvx2;
#else
    return false;
#endif
}

void RowDensityCells::placeOne(QRgb pixel, int columnStart, quint32 &waveformCell, quint32 &chromaCell) const
{
    const DensityCells::Cells cells = exact.place({qRed(pixel), qGreen(pixel), qBlue(pixel), 255});
    waveformCell = quint32(columnStart + cells.lumaRow);
    chromaCell = quint32(cells.chromaCell);
}

void RowDensityCells::placeRow(const QRgb *pixels, int width, const int *columnStarts, quint32 *waveformCells,
                               quint32 *chromaCells) const
{
#if defined(__x86_64__) || defined(__i386__)
    if (vectorised()) {
        placeRowAvx2(pixels, width, columnStarts, waveformCells, chromaCells);
        return;
    }
#endif
    for (int x = 0; x < width; ++x)
        placeOne(pixels[x], columnStarts[x], waveformCells[x], chromaCells[x]);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void RowDensityCells::placeRowAvx2(const QRgb *pixels, int width,
                                                                    const int *columnStarts,
                                                                    quint32 *waveformCells,
                                                                    quint32 *chromaCells) const
{
    const __m256i byteMask = _mm256_set1_epi32(0xff);
    const __m256i fractionMask = _mm256_set1_epi32((1 << kFractionBits) - 1);
    const __m256i twiceMargin = _mm256_set1_epi32(2 * kEdgeMargin);
    __m256i red[3], green[3], blue[3], offset[3];
    for (int f = 0; f < 3; ++f) {
        red[f] = _mm256_set1_epi32(fields[f].red);
        green[f] = _mm256_set1_epi32(fields[f].green);
        blue[f] = _mm256_set1_epi32(fields[f].blue);
        offset[f] = _mm256_set1_epi32(fields[f].offset);
    }

    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pixels + x));
        const __m256i r = _mm256_and_si256(_mm256_srli_epi32(words, 16), byteMask);
        const __m256i g = _mm256_and_si256(_mm256_srli_epi32(words, 8), byteMask);
        const __m256i b = _mm256_and_si256(words, byteMask);
        __m256i value[3];
        __m256i nearEdge = _mm256_setzero_si256();
        for (int f = 0; f < 3; ++f) {
            // Exact in 32 bits, so the order of the sums does not matter.
            value[f] = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(r, red[f]), _mm256_mullo_epi32(g, green[f])),
                                        _mm256_add_epi32(_mm256_mullo_epi32(b, blue[f]), offset[f]));
            nearEdge = _mm256_or_si256(nearEdge,
                                       _mm256_cmpgt_epi32(twiceMargin, _mm256_and_si256(value[f], fractionMask)));
        }
        const __m256i luma = _mm256_srli_epi32(value[0], kFractionBits);
        const __m256i cb = _mm256_srli_epi32(value[1], kFractionBits);
        const __m256i cr = _mm256_srli_epi32(value[2], kFractionBits);
        const __m256i starts = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(columnStarts + x));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(waveformCells + x), _mm256_add_epi32(starts, luma));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(chromaCells + x),
                            _mm256_or_si256(_mm256_slli_epi32(cr, 8), cb));

        unsigned nearLanes = unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(nearEdge)));
        while (nearLanes != 0) {
            const int i = x + __builtin_ctz(nearLanes);
            nearLanes &= nearLanes - 1;
            placeOne(pixels[i], columnStarts[i], waveformCells[i], chromaCells[i]);
        }
    }
    for (; x < width; ++x)
        placeOne(pixels[x], columnStarts[x], waveformCells[x], chromaCells[x]);
}
#endif
