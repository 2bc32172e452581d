#pragma once

#include <QString>
#include <QStringList>

#include <array>

#include "batch/lists.h"
#include "report/batch_settings.h"
#include "report/flag_rules.h"
#include "report/tally.h"

// What writing an output tree's summary came to.
struct SummaryOutcome
{
    Tally tally;
    bool flagRaised = false; // an image raised a flag of those asked about
    QStringList failures;    // why a file could not be written, one line each
};

// Writes summary.csv, summary.jsonl and the report's pages for the images of
// images.list, read from the tree one record at a time in list order: each
// record goes to both summary files as it comes (a file is renamed into
// place once complete), to the pages and into the tally, so that a batch of
// any size is summarised in memory for a few thousand records. failOn
// names the flags that flagRaised asks about.
SummaryOutcome writeSummaryFiles(const QString &outputTree, const NulList &images, const BatchSettings &settings,
                                 const std::array<bool, kFlagCount> &failOn);
