#include "scopes/row_density_cells.h"

#include <cmath>
#include <cstring>

// Vectors through the compiler's vector extensions, chosen at run time by
// what the processor reports.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define VANTREL_ROW_VECTORS 1
#endif

namespace {

// In two's complement, as the vectors multiply.
quint32 fixedPoint(double value)
{
    return quint32(std::llround(std::ldexp(value, RowDensityCells::kFractionBits)));
}

} // namespace

RowDensityCells::RowDensityCells(const DensityCells &exact) : exact(exact)
{
    // The margin moves a value near an edge to just above a whole number,
    // where it is caught. Every value stays within 0..2^31 for channel
    // values 0..255.
    for (int f = 0; f < 3; ++f) {
        const CellPlane &plane = kCellPlanes[f];
        fields[f] = {fixedPoint(plane.red), fixedPoint(plane.green), fixedPoint(plane.blue),
                     fixedPoint(plane.offset) + kEdgeMargin};
    }
}

std::vector<RowDensityCells::Instructions> RowDensityCells::available()
{
    std::vector<Instructions> all{Instructions::OnePixelAtATime};
#ifdef VANTREL_ROW_VECTORS
    if (__builtin_cpu_supports("avx2"))
        all.push_back(Instructions::Avx2);
    if (__builtin_cpu_supports("avx512f"))
        all.push_back(Instructions::Avx512);
#endif
    return all;
}

RowDensityCells::Instructions RowDensityCells::fastest()
{
    static const Instructions best = available().back();
    return best;
}

void RowDensityCells::placeOne(QRgb pixel, int columnStart, quint32 &waveformCell, quint32 &chromaCell) const
{
    const DensityCells::Cells cells = exact.place({qRed(pixel), qGreen(pixel), qBlue(pixel), 255});
    waveformCell = quint32(columnStart + cells.lumaRow);
    chromaCell = quint32(cells.chromaCell);
}

void RowDensityCells::placeRow(const QRgb *pixels, int width, const int *columnStarts, quint32 *waveformCells,
                               quint32 *chromaCells, Instructions use) const
{
    int x = 0;
#ifdef VANTREL_ROW_VECTORS
    if (use == Instructions::Avx512)
        x = placeVectorsAvx512(pixels, width, columnStarts, waveformCells, chromaCells);
    else if (use == Instructions::Avx2)
        x = placeVectorsAvx2(pixels, width, columnStarts, waveformCells, chromaCells);
#endif
    for (; x < width; ++x)
        placeOne(pixels[x], columnStarts[x], waveformCells[x], chromaCells[x]);
}

#ifdef VANTREL_ROW_VECTORS
namespace {

// Eight or sixteen 32-bit lanes, in the compiler's vector extensions: the
// same source becomes AVX2 or AVX-512 code in the functions below.
typedef quint32 Lanes4 __attribute__((vector_size(16)));
typedef quint32 Lanes8 __attribute__((vector_size(32)));
typedef quint32 Lanes16 __attribute__((vector_size(64)));

// Folds the vector into 16 bytes with vector ORs before a scalar looks.
template <typename Lanes>
__attribute__((always_inline)) inline bool anyLaneSet(const Lanes &lanes)
{
    Lanes4 parts[sizeof(Lanes) / sizeof(Lanes4)];
    std::memcpy(parts, &lanes, sizeof parts);
    Lanes4 folded = parts[0];
    for (std::size_t i = 1; i < std::size(parts); ++i)
        folded |= parts[i];
    quint64 halves[2];
    std::memcpy(halves, &folded, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// Places whole vectors of pixels and returns where the rest of the row
// begins. Lanes within the margin of a rounding edge go to placeOne.
template <typename Lanes, typename PlaceOne>
__attribute__((always_inline)) inline int placeVectors(const RowDensityCells::Fields &fields, const QRgb *pixels,
                                                       int width, const int *columnStarts, quint32 *waveformCells,
                                                       quint32 *chromaCells, PlaceOne placeOne)
{
    constexpr int kLanes = int(sizeof(Lanes) / sizeof(quint32));
    constexpr int kBits = RowDensityCells::kFractionBits;
    constexpr quint32 kFraction = (quint32(1) << kBits) - 1;
    constexpr quint32 kTwiceMargin = 2 * RowDensityCells::kEdgeMargin;
    int x = 0;
    for (; x + kLanes <= width; x += kLanes) {
        Lanes words;
        Lanes starts;
        std::memcpy(&words, pixels + x, sizeof words);
        std::memcpy(&starts, columnStarts + x, sizeof starts);
        const Lanes r = (words >> 16) & 0xff;
        const Lanes g = (words >> 8) & 0xff;
        const Lanes b = words & 0xff;
        // Exact in 32 bits (the weights are two's complement), so the order
        // of the sums does not matter.
        Lanes value[3];
        for (int f = 0; f < 3; ++f)
            value[f] = r * fields[f].red + g * fields[f].green + b * fields[f].blue + fields[f].offset;
        // 1 where a fraction lies below twice the margin: the difference
        // wraps around and sets the top bit. Arithmetic rather than a
        // comparison, which some targets would take lane by lane.
        const Lanes nearEdge = (((value[0] & kFraction) - kTwiceMargin) | ((value[1] & kFraction) - kTwiceMargin) |
                                ((value[2] & kFraction) - kTwiceMargin)) >> 31;
        const Lanes waveform = starts + (value[0] >> kBits);
        const Lanes chroma = (value[2] >> kBits) << 8 | value[1] >> kBits;
        std::memcpy(waveformCells + x, &waveform, sizeof waveform);
        std::memcpy(chromaCells + x, &chroma, sizeof chroma);

        if (anyLaneSet(nearEdge))
            for (int i = 0; i < kLanes; ++i)
                if (nearEdge[i] != 0)
                    placeOne(x + i);
    }
    return x;
}

} // namespace

__attribute__((target("avx2"))) int RowDensityCells::placeVectorsAvx2(const QRgb *pixels, int width,
                                                                       const int *columnStarts,
                                                                       quint32 *waveformCells,
                                                                       quint32 *chromaCells) const
{
    return placeVectors<Lanes8>(fields, pixels, width, columnStarts, waveformCells, chromaCells, [&](int i) {
        placeOne(pixels[i], columnStarts[i], waveformCells[i], chromaCells[i]);
    });
}

__attribute__((target("avx512f"))) int RowDensityCells::placeVectorsAvx512(const QRgb *pixels, int width,
                                                                            const int *columnStarts,
                                                                            quint32 *waveformCells,
                                                                            quint32 *chromaCells) const
{
    return placeVectors<Lanes16>(fields, pixels, width, columnStarts, waveformCells, chromaCells, [&](int i) {
        placeOne(pixels[i], columnStarts[i], waveformCells[i], chromaCells[i]);
    });
}
#endif
