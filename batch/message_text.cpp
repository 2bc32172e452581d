/*
 * Goes through the message one UTF-16 unit at a time, replacing control characters and copying the
 * rest.
 */
#include "batch/message_text.h"

namespace {

bool isControl(char16_t unit)
{
    return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F);
}

QString escaped(char16_t unit)
{
    // Padded to two digits, so a newline gives \x0a and not \xa.
    const QString hex = QString::number(unit, 16).rightJustified(2, QLatin1Char('0'));
    return (unit < 0x80 ? QStringLiteral("\\x") : QStringLiteral("\\u00")) + hex;
}

} // namespace

QString terminalText(const QString &message)
{
    QString text;
    text.reserve(message.size());
    for (const QChar c : message)
        text += isControl(c.unicode()) ? escaped(c.unicode()) : QString(c);
    return text;
}
