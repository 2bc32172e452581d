#pragma once

#include <QJsonObject>
#include <QJsonValue>

// The figures of a source of more than 8 bits a channel, on its own scale
// (0 to 2^bits - 1), as the pages show them on its card: qc.json's "deep",
// read as outside input, member by member:
//   {"bits": 16, "r": {"min", "max", "mean"}, "g": {...}, "b": {...},
//    "luma": {"p01", "p50", "p99", "mean"}}
// bits a whole number from 9 to 32, every other figure a finite number,
// each else null. Undefined when qc.json has no "deep" object, as for an
// 8-bit source.
QJsonValue deepFigures(const QJsonObject &quality);
