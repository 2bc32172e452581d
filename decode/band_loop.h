#pragma once

#include "decode/band_sink.h"

// The bytes of one row of pixels of the layout's width and format.
qsizetype rowBytesOf(const BandLayout &layout);

// True when band is a buffer the sink may give for the rows from firstRow
// on: not null, between 1 and the rows left, each line wide enough.
bool bandFits(const BandBuffer &band, const BandLayout &layout, int firstRow);

// The band loop every band decoder runs: begins the sink with layout, then
// asks it for each band in turn, has fillRows(band) write the band's rows
// and hands the band back. False as soon as the sink declines, a buffer does
// not fit or fillRows returns false. Its frame holds nothing with a
// destructor, so fillRows may jump out of it (libjpeg's and libpng's error
// exits).
template <typename FillRows>
bool deliverBands(BandSink &sink, const BandLayout &layout, FillRows &&fillRows)
{
    if (layout.storedSize.isEmpty() || !sink.begin(layout))
        return false;
    for (int firstRow = 0; firstRow < layout.storedSize.height();) {
        const BandBuffer band = sink.nextBand(firstRow);
        if (!bandFits(band, layout, firstRow) || !fillRows(band) || !sink.bandFilled(band))
            return false;
        firstRow += band.rows;
    }
    return true;
}
