/*
 * Draws the chosen scopes into one slot per catalogue entry, some on side tasks and the rest on
 * the calling thread, then collects the filled slots.
 */
#include "analysis/scope_rendering.h"

#include "common/side_task.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

QList<DrawnScope> renderScopes(const PixelMeasurement &measurement, const ScopeSet &scopes, const Deadline &deadline,
                               const ThreadBudget &threads)
{
    const auto &catalogue = scopeCatalogue();
    std::array<std::optional<DrawnScope>, kScopeNames.size()> drawn;
    // Each k writes only its own slot, so the tasks need no lock; past the deadline the slot stays
    // empty.
    const auto draw = [&](std::size_t k) {
        if (!deadline.passed())
            drawn[k] = catalogue[k].render(measurement.statistics, measurement.densities);
    };
    // The scopes drawn alongside start first, each on its own thread; the
    // others, about as long together, follow one after the other here.
    std::vector<std::unique_ptr<SideTask>> alongside;
    // k is captured by value because the loop moves on while the task runs.
    for (std::size_t k = 0; k < catalogue.size(); ++k)
        if (catalogue[k].drawnAlongside && scopes.contains(catalogue[k].kind))
            alongside.push_back(std::make_unique<SideTask>(threads, [&draw, k] { draw(k); }));
    for (std::size_t k = 0; k < catalogue.size(); ++k)
        if (!catalogue[k].drawnAlongside && scopes.contains(catalogue[k].kind))
            draw(k);
    // The side tasks must be over before the slots are read below.
    alongside.clear();

    QList<DrawnScope> plots;
    for (std::optional<DrawnScope> &scope : drawn)
        if (scope)
            plots.append(std::move(*scope));
    return plots;
}
