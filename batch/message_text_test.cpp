/*
 * Runs whole messages through terminalText and compares the exact text, covering both escape forms
 * and a message that must stay unchanged.
 */
#include "batch/message_text.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageText, ControlCharactersOfNamesAreShownNotObeyed)
{
    // The C1 character is joined on as a QChar: written as \x9b before "31m", the escape would
    // swallow the digits 3 and 1 as well.
    const struct
    {
        const char *label;
        QString message;
        QString shown;
    } cases[] = {
        {"plain and non-ASCII text kept", QString::fromUtf8("caf\xc3\xa9/a b.png"), QString::fromUtf8("caf\xc3\xa9/a b.png")},
        {"escape sequence", QStringLiteral("a\x1b[2Jb.png"), QStringLiteral("a\\x1b[2Jb.png")},
        {"forged line", QStringLiteral("a.png\nvantrel-report: done"), QStringLiteral("a.png\\x0avantrel-report: done")},
        {"carriage return and tab", QStringLiteral("x\ry\tz"), QStringLiteral("x\\x0dy\\x09z")},
        {"DEL", QStringLiteral("a\x7f"), QStringLiteral("a\\x7f")},
        {"C1 control", QString(QChar(0x9B)) + QStringLiteral("31m"), QStringLiteral("\\u009b31m")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(terminalText(c.message), c.shown) << c.label;
}

} // namespace
