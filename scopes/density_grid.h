#pragma once

#include <QtGlobal>

#include <vector>

constexpr int kDensityGridSide = 256;
constexpr int kDensityGridCells = kDensityGridSide * kDensityGridSide;

// 256 x 256 pixel counts in one contiguous block, row-major: the cell of row
// r and column c is cells[r * 256 + c]. Created zeroed; cheap to move.
struct DensityGrid
{
    std::vector<quint64> cells = std::vector<quint64>(kDensityGridCells, 0);
};
