#pragma once

#include "result/analysis_result.h"
#include "decode/band_decoding.h"
#include "decode/band_sink.h"
#include "scopes/scope_set.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <functional>

// Decodes the input read from device with the named decoder ("jpeg",
// "png", ...) into sink a band at a time; false when it cannot, or did not
// deliver every row exactly as Qt's reader would decode them.
using BandDecoder = std::function<bool(const QByteArray &decoder, QIODevice &device, BandSink &sink)>;

struct AnalysisOptions
{
    // Where it is empty, or declines, the input is decoded whole by Qt's reader.
    BandDecoder bandDecoder = decodeInBands;
    // The decoders whose inputs are offered to bandDecoder; the others are
    // decoded whole at once, with the reader that read their header.
    std::function<bool(const QByteArray &decoder)> takesInBands = hasBandDecoder;
    // Where the process may run on more than one processor: count bands on
    // a thread of their own while the next ones decode, or count a whole
    // image in two halves at once.
    bool useSecondThread = true;
    // Also measure the quality figures and make the thumbnail, from the same
    // decode and sweep: qc.json and thumbnail.jpg among the files.
    bool withQuality = false;
};

// Checks, decodes and measures one image and draws the chosen scopes.
// Input problems and a passed deadline come back as "Status" and "Reason"
// rows without scope images. The deadline is tested between stages and
// after each band; no decoder or renderer can be stopped part way, so a
// caller that must end at the deadline arms a timer of its own around the
// call.
AnalysisResult analyzeImage(const QString &inputPath, const ScopeSet &scopes, quint32 deadlineMs,
                            const AnalysisOptions &options = AnalysisOptions());
