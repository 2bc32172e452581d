#pragma once

#include "common/deadline.h"
#include "common/image_formats.h"
#include "common/thread_budget.h"
#include "decode/band_decoding.h"
#include "result/analysis_result.h"
#include "scopes/scope_set.h"

#include <QString>

struct AnalysisOptions
{
    // The band decoders the inputs are offered to; the others are decoded
    // whole by Qt's reader.
    const BandDecoderTable *bandDecoders = &kBandDecoders;
    // The threads the stages may work side by side on.
    ThreadBudget threads = currentThreadBudget();
    // Also measure the quality figures and make the thumbnail, from the same
    // decode and sweep: qc.json and thumbnail.jpg among the files.
    bool withQuality = false;
    // The command that runs, whose formats are the ones it accepts.
    ImageTool tool = ImageTool::Vantrel;
};

// Checks, decodes and measures one image and draws the chosen scopes.
// Input problems and a passed deadline come back as "Status" and "Reason"
// rows without scope images. The deadline is tested between stages, after
// each band and between the scopes drawn; no decoder or renderer can be
// stopped part way, so a caller that must end at the deadline arms an alarm
// on the same deadline around the call.
AnalysisResult analyzeImage(const QString &inputPath, const ScopeSet &scopes, const Deadline &deadline,
                            const AnalysisOptions &options = AnalysisOptions());
