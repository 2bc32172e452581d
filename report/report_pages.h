#pragma once

#include <QString>

#include <vector>

#include "report/batch_settings.h"
#include "report/image_record.h"
#include "report/tally.h"

// report.html and the pages it links to, made from an output tree's records
// as they are read, one at a time in list order, so that a batch of any size
// is shown without holding all of its records.
class ReportPages
{
public:
    ReportPages(const QString &outputTree, const BatchSettings &settings);

    // The next record in list order, its flags raised.
    void add(const ImageRecord &record);

    // Writes what is still to be written, report.html last; empty when every
    // page was written, else why not.
    QString finish(const Tally &tally);

private:
    QString m_outputTree;
    BatchSettings m_settings;
    std::vector<ImageRecord> m_records;
};
