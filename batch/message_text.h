#pragma once

#include <QString>

// A message for a terminal: names from the tree may hold control characters
// (escape sequences that recolour or rewrite the terminal, carriage returns
// and newlines that forge lines of their own), so each C0 and C1 control
// character and DEL is shown as \xHH (\u00HH for C1) and all else is kept.
QString terminalText(const QString &message);
