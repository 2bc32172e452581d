/*
 * Hashes ScopeKind by its integer value so that QSet can hold it, and collects each kind listed in
 * kScopeNames.
 */
#pragma once

#include "common/scope_names.h"

#include <QHashFunctions>
#include <QSet>

inline size_t qHash(ScopeKind kind, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(kind), seed);
}

using ScopeSet = QSet<ScopeKind>;

inline ScopeSet allScopes()
{
    ScopeSet scopes;
    for (const ScopeName &scope : kScopeNames)
        scopes.insert(scope.kind);
    return scopes;
}
