#pragma once

#include <cmath>

// value rounded to a multiple of 1 / scale, halves away from zero; the
// result stays a double. The result document's means and the quality
// figures round with this one function, so that a mean rounded "like the
// document's" is rounded the same.
inline double roundedTo(double value, double scale)
{
    return std::round(value * scale) / scale;
}
