#include "analysis/band_decoding.h"

bool decodeInBands(const QByteArray &, QIODevice &, BandSink &)
{
    return false;
}
