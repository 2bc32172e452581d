#pragma once

#include <QJsonValue>

// Numbers of documents read back from an output tree, which are outside
// input: a member is taken as a number only when it is one.

// The value when it is a finite number, else null.
QJsonValue finiteNumber(const QJsonValue &value);

// A whole number no smaller than `least`, below 2^63 so that no count reads
// as another.
bool isCount(const QJsonValue &value, double least);
