#pragma once

// BT.709 luma weights and colour-difference divisors, shared by the density
// accumulation and the vectorscope targets so that a pure colour lands under
// its target.
namespace bt709 {
constexpr double kRedWeight = 0.2126;
constexpr double kGreenWeight = 0.7152;
constexpr double kBlueWeight = 0.0722;
constexpr double kCbDivisor = 1.8556;
constexpr double kCrDivisor = 1.5748;

// The sum runs green, red, blue: the order fixes how values on a rounding
// edge fall.
constexpr double luma(double r, double g, double b)
{
    return (g * kGreenWeight + r * kRedWeight) + b * kBlueWeight;
}

// Offsets from the neutral centre, each in -0.5..+0.5 for r, g, b in 0..1.
constexpr double cb(double b, double y) { return (b - y) / kCbDivisor; }
constexpr double cr(double r, double y) { return (r - y) / kCrDivisor; }
} // namespace bt709
