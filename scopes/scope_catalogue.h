#pragma once

#include "common/scope_names.h"
#include "scopes/scope_densities.h"
#include "stats/pixel_statistics.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>

// A row a scope adds to the document just before the row of its image.
struct ScopeRow
{
    QString name;
    QString value;
};

// A scope drawn and encoded.
struct DrawnScope
{
    ScopeKind kind;
    QByteArray png;
    QList<ScopeRow> leadingRows;
};

// Each scope behind one row: the names it goes by, what it reads of the
// measurement, and its renderer, which reads only finished records.
struct ScopeEntry
{
    ScopeKind kind;
    // Both density grids are counted in one sweep, so a scope needs them
    // all or none.
    bool readsDensityGrids;
    // The longest to draw and encode: drawn on a thread of its own, beside
    // the others drawn one after another.
    bool drawnAlongside;
    int canvasWidth;
    int canvasHeight;
    DrawnScope (*render)(const PixelStatistics &statistics, const ScopeDensities &densities);

    const ScopeName &name() const { return scopeName(kind); }
};

// One row per scope, in kScopeNames order: the order of the document's rows.
const std::array<ScopeEntry, kScopeNames.size()> &scopeCatalogue();
