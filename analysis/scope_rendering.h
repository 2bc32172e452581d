#pragma once

#include "common/deadline.h"
#include "common/thread_budget.h"
#include "measure/pixel_measurement.h"
#include "scopes/scope_catalogue.h"
#include "scopes/scope_set.h"

#include <QList>

// Draws and encodes the chosen scopes of a measurement, side by side on the
// budget's threads: they share nothing but the measurement they read. A
// scope not yet begun when the deadline has passed is not drawn. The scopes
// drawn come back in the catalogue's order.
QList<DrawnScope> renderScopes(const PixelMeasurement &measurement, const ScopeSet &scopes, const Deadline &deadline,
                               const ThreadBudget &threads);
