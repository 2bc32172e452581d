#include "common/result_names.h"
#include "common/scope_names.h"
#include "scopes/scope_catalogue.h"
#include "scopes/scope_set.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

// Counts in every histogram bin and every density cell, so that a scope
// that reads them draws something other than its empty plot.
PixelStatistics filledStatistics()
{
    PixelStatistics statistics;
    for (std::size_t bin = 0; bin < 256; ++bin) {
        statistics.histogramR[bin] = bin + 1;
        statistics.histogramG[bin] = 2 * bin + 1;
        statistics.histogramB[bin] = 256 - bin;
    }
    return statistics;
}

ScopeDensities filledDensities()
{
    ScopeDensities densities;
    for (std::size_t cell = 0; cell < densities.waveform.cells.size(); ++cell) {
        densities.waveform.cells[cell] = cell % 7 + 1;
        densities.vectorscope.cells[cell] = cell % 5 + 1;
    }
    return densities;
}

TEST(ScopeCatalogue, EachRowDrawsTheScopeItNamesAtItsSize)
{
    const auto &catalogue = scopeCatalogue();
    ASSERT_EQ(catalogue.size(), kScopeNames.size());
    for (std::size_t k = 0; k < catalogue.size(); ++k) {
        const ScopeEntry &scope = catalogue[k];
        const std::string word = QString(kScopeNames[k].word).toStdString();
        EXPECT_EQ(scope.kind, kScopeNames[k].kind) << word;
        EXPECT_EQ(&scope.name(), &kScopeNames[k]) << word;

        const DrawnScope drawn = scope.render(filledStatistics(), filledDensities());
        EXPECT_EQ(drawn.kind, scope.kind) << word;
        const QImage image = QImage::fromData(drawn.png, "PNG");
        EXPECT_EQ(image.size(), QSize(kScopeNames[k].width, kScopeNames[k].height)) << word;
        EXPECT_EQ(image.size(), QSize(scope.canvasWidth, scope.canvasHeight)) << word;
    }
}

// A scope that says it reads no density grid draws the same without them,
// and one that says it reads them draws them.
TEST(ScopeCatalogue, DensityNeedsAreWhatTheRenderersRead)
{
    for (const ScopeEntry &scope : scopeCatalogue()) {
        const std::string word = QString(scope.name().word).toStdString();
        const QByteArray withGrids = scope.render(filledStatistics(), filledDensities()).png;
        const QByteArray withoutGrids = scope.render(filledStatistics(), ScopeDensities()).png;
        EXPECT_EQ(withGrids != withoutGrids, scope.readsDensityGrids) << word;
    }
}

// The histogram's "Histogram Y Scale" row, and no other scope's row, comes
// before the row of the scope's image.
TEST(ScopeCatalogue, OnlyTheHistogramAddsARow)
{
    for (const ScopeEntry &scope : scopeCatalogue()) {
        const std::string word = QString(scope.name().word).toStdString();
        const QList<ScopeRow> rows = scope.render(PixelStatistics{}, ScopeDensities()).leadingRows;
        if (scope.kind != ScopeKind::Histogram) {
            EXPECT_TRUE(rows.isEmpty()) << word;
            continue;
        }
        ASSERT_EQ(rows.size(), 1) << word;
        EXPECT_EQ(rows[0].name, result_names::rows::kHistogramYScale);
        EXPECT_EQ(rows[0].value, QStringLiteral("log1p"));
    }
}

TEST(ScopeCatalogue, AllScopesAreTheCataloguesRows)
{
    ScopeSet expected;
    for (const ScopeName &name : kScopeNames)
        expected.insert(name.kind);
    EXPECT_EQ(allScopes(), expected);
    EXPECT_EQ(allScopes().size(), qsizetype(kScopeNames.size()));
}

} // namespace
