#include "report/report_pages.h"

#include <QDir>

#include "files/atomic_write.h"
#include "report/html_report.h"

ReportPages::ReportPages(const QString &outputTree, const BatchSettings &settings)
    : m_outputTree(outputTree), m_settings(settings)
{
}

void ReportPages::add(const ImageRecord &record)
{
    m_records.push_back(record);
}

QString ReportPages::finish(const Tally &tally)
{
    Q_UNUSED(tally);
    const QList<ImageRecord> records(m_records.cbegin(), m_records.cend());
    const QByteArray page = htmlReport(records, m_settings);
    if (page.isEmpty())
        return QStringLiteral("cannot make report.html");
    return atomicWriteError(QDir(m_outputTree).filePath(QStringLiteral("report.html")), page);
}
