/*
 * Sorts usable numbers from other JSON values; with a least of 1, isCount takes 3 but refuses 2.5
 * and 0.
 */
#include "report/json_numbers.h"

#include <cmath>

QJsonValue finiteNumber(const QJsonValue &value)
{
    return value.isDouble() && std::isfinite(value.toDouble()) ? value : QJsonValue();
}

bool isCount(const QJsonValue &value, double least)
{
    const double number = value.toDouble();
    return value.isDouble() && number >= least && number < 9223372036854775808.0 && std::floor(number) == number;
}
