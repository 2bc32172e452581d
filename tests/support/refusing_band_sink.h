/*
 * Forwards calls to the assembling base until the chosen fault is due, then sets a flag that makes
 * later nextBand and bandFilled calls add to a public counter. Begin and Filled fail by returning
 * false, the other kinds by spoiling one field of the band handed out. Nothing is reset, so an
 * instance serves one decode.
 */
#pragma once

#include "tests/support/assembling_band_sink.h"

// Refuses at one chosen call, or hands out a band the rows do not fit there,
// and counts every call that comes after it: a decoder must stop at once.
class RefusingBandSink : public AssemblingBandSink
{
public:
    enum class Refusal { Begin, NullBand, NarrowBand, TooManyRows, EmptyBand, OtherFirstRow, Filled };

    RefusingBandSink(Refusal refusal, int atBand) : AssemblingBandSink(4), refusal(refusal), atBand(atBand) {}

    bool begin(const BandLayout &layout) override
    {
        if (refusal == Refusal::Begin)
            return refuse();
        return AssemblingBandSink::begin(layout);
    }

    BandBuffer nextBand(int firstRow) override
    {
        // Added before this call can refuse, so the refusing call itself is not counted.
        callsAfterRefusal += refused;
        BandBuffer band = AssemblingBandSink::nextBand(firstRow);
        // The increment comes first so that each request counts; atBand is zero-based, 2 meaning
        // the third band. A null band from the base passes through without being marked as a
        // refusal.
        if (requested++ != atBand || refusal == Refusal::Filled || band.bits == nullptr)
            return band;
        refuse();
        switch (refusal) {
        case Refusal::NullBand:
            band.bits = nullptr;
            break;
        case Refusal::NarrowBand:
            band.bytesPerLine = 1;
            break;
        case Refusal::TooManyRows:
            // One row past the image's end: height 10 and firstRow 8 give 3 rows where 2 remain.
            band.rows = image.height() - firstRow + 1;
            break;
        case Refusal::EmptyBand:
            band.rows = 0;
            break;
        case Refusal::OtherFirstRow:
            band.firstRow = firstRow + 1;
            break;
        default:
            break;
        }
        return band;
    }

    bool bandFilled(const BandBuffer &band) override
    {
        callsAfterRefusal += refused;
        // The refused band never reaches the base's bandFilled.
        if (refusal == Refusal::Filled && filled++ == atBand)
            return refuse();
        return AssemblingBandSink::bandFilled(band);
    }

    int callsAfterRefusal = 0;

private:
    bool refuse()
    {
        refused = true;
        return false;
    }

    Refusal refusal;
    int atBand;
    int requested = 0;
    int filled = 0;
    bool refused = false;
};
