/*
 * Counts image records into a Tally and puts the result into words. tallyRecords starts from zero
 * and passes each record to countRecord, which sorts it by state; tallyText only reads the
 * finished counts. The flags must be on the records before they are counted.
 */
#include "report/tally.h"

#include "batch/message_text.h"

namespace {
// Only 1 takes the singular, so nothing at all reads "0 images".
QString counted(qsizetype count, const QString &one, const QString &many)
{
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? one : many);
}
} // namespace

void countRecord(Tally *tally, const ImageRecord &record)
{
    // Each state below adds to just one of measured, problems and notRun, so these three sum to
    // images.
    ++tally->images;
    switch (record.state) {
    case ImageRecord::State::Measured:
        ++tally->measured;
        // Counts the image once however many flags it has, while the loop counts each flag: an
        // image with two flags adds 1 here and 2 there.
        tally->flagged += record.flags.isEmpty() ? 0 : 1;
        for (const Flag flag : record.flags)
            ++tally->flagCounts[std::size_t(flag)];
        break;
    case ImageRecord::State::Failed:
        // A failed job is also a problem, so failed is never more than problems.
        ++tally->failed;
        ++tally->problems;
        break;
    case ImageRecord::State::Problem:
        ++tally->problems;
        break;
    case ImageRecord::State::NotRun:
        ++tally->notRun;
        break;
    case ImageRecord::State::Interrupted:
        ++tally->notRun;
        ++tally->interrupted;
        break;
    }
}

Tally tallyRecords(const QList<ImageRecord> &records)
{
    Tally tally;
    for (const ImageRecord &record : records)
        countRecord(&tally, record);
    return tally;
}

QString tallyText(const Tally &tally, const std::optional<QString> &command)
{
    QStringList flags;
    // The same index reads the count and the name, so the Flag values and flagNames() must keep
    // one order.
    for (std::size_t i = 0; i < kFlagCount; ++i) {
        if (tally.flagCounts[i] > 0)
            flags.append(QString::number(tally.flagCounts[i]) + QLatin1Char(' ') + flagNames().at(qsizetype(i)));
    }
    QString flagged = QString::number(tally.flagged) + QStringLiteral(" flagged");
    if (!flags.isEmpty())
        flagged += QStringLiteral(" (") + flags.join(QStringLiteral(", ")) + QLatin1Char(')');
    // Used in both lines, and empty when no job was interrupted.
    const QString interrupted = tally.interrupted > 0
                                    ? QStringLiteral(" (%1 interrupted)").arg(tally.interrupted)
                                    : QString();
    QString text = counted(tally.images, QStringLiteral("image"), QStringLiteral("images")) + QStringLiteral(": ")
        + QString::number(tally.measured) + QStringLiteral(" measured, ") + flagged + QStringLiteral(", ")
        + counted(tally.problems, QStringLiteral("problem"), QStringLiteral("problems")) + QStringLiteral(", ")
        + QString::number(tally.notRun) + QStringLiteral(" not run") + interrupted + QLatin1Char('\n');
    // Problems that are finished reports need no second run, so they alone add no second line.
    if (tally.notRun == 0 && tally.failed == 0)
        return text;

    QString unfinished;
    if (tally.notRun > 0)
        unfinished = counted(tally.notRun, QStringLiteral("image not run"), QStringLiteral("images not run"))
            + interrupted;
    // The noun is already there from the images not run, so the failures add only a number: "2
    // images not run and 1 failed".
    if (tally.notRun > 0 && tally.failed > 0)
        unfinished += QStringLiteral(" and ") + QString::number(tally.failed) + QStringLiteral(" failed");
    else if (tally.failed > 0)
        unfinished = counted(tally.failed, QStringLiteral("image failed"), QStringLiteral("images failed"));
    if (command && !command->isEmpty())
        return text + unfinished + QStringLiteral("; finish the batch with: ") + terminalText(*command) + QLatin1Char('\n');
    return text + unfinished
        + QStringLiteral("; finish the batch with vantrel-batch --update and the batch's input and output directories\n");
}
