#pragma once

#include <QHashFunctions>
#include <QSet>

enum class ScopeKind { Histogram = 0, Waveform = 1, Vectorscope = 2 };

inline size_t qHash(ScopeKind kind, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(kind), seed);
}

using ScopeSet = QSet<ScopeKind>;

inline ScopeSet allScopes()
{
    return {ScopeKind::Histogram, ScopeKind::Waveform, ScopeKind::Vectorscope};
}
