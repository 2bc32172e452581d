#pragma once

#include <QLatin1String>

#include <array>
#include <cstddef>

// The scopes by the names the tools, the documents and the batch's pages
// give them, in the order the documents list them. Qt Core only, so that the
// tools that read the documents name them the same way; the scopes' drawing
// is in scopes/scope_catalogue.h, one row per scope in the same order.
enum class ScopeKind { Histogram = 0, Waveform = 1, Vectorscope = 2 };

struct ScopeName
{
    ScopeKind kind;
    QLatin1String word;     // its name on the command line (--scopes) and its kind on the pages
    QLatin1String fileName; // its image beside the result document
    QLatin1String rowName;  // the document's row that names the image
    int width;              // the image's size, which the pages reserve before it loads
    int height;
};

inline constexpr std::array<ScopeName, 3> kScopeNames = {{
    {ScopeKind::Histogram, QLatin1String("histogram"), QLatin1String("rgb-histogram.png"),
     QLatin1String("RGB Histogram"), 768, 256},
    {ScopeKind::Waveform, QLatin1String("waveform"), QLatin1String("waveform.png"), QLatin1String("Waveform"), 768,
     256},
    {ScopeKind::Vectorscope, QLatin1String("vectorscope"), QLatin1String("vectorscope.png"),
     QLatin1String("Vectorscope"), 560, 560},
}};

constexpr const ScopeName &scopeName(ScopeKind kind)
{
    return kScopeNames[std::size_t(kind)];
}

// Each row stands at its kind's place, so scopeName(kind) is that row.
constexpr bool scopeNamesInKindOrder()
{
    for (std::size_t i = 0; i < kScopeNames.size(); ++i)
        if (std::size_t(kScopeNames[i].kind) != i)
            return false;
    return true;
}
static_assert(scopeNamesInKindOrder(), "kScopeNames must list the scopes in ScopeKind order");
