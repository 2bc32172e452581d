#include "app/process_environment.h"

#include <fontconfig/fontconfig.h>

#include <cstdlib>

namespace {

// Qt reads some hundred QT_ variables, among them the scaling and font
// resolution ones that redraw every label, QT_HASH_SEED, which it reports
// on the standard error stream before main() runs, and QT_NO_CPU_FEATURE,
// which can abort the process from a static initialiser; none of them has
// a use in a tool that never shows a window.
constexpr std::string_view kDroppedPrefixes[] = {"QT_", "FC_", "FONTCONFIG_"};

// FreeType's driver properties change how every glyph is rasterised;
// libjpeg's memory limit makes a valid progressive JPEG undecodable; GLib's
// debug flags turn its warnings into aborts.
constexpr std::string_view kDroppedNames[] = {"FREETYPE_PROPERTIES", "JPEGMEM", "G_DEBUG"};

} // namespace

bool changesARun(std::string_view entry)
{
    const std::string_view::size_type equals = entry.find('=');
    if (equals == std::string_view::npos)
        return false;
    const std::string_view name = entry.substr(0, equals);
    for (const std::string_view prefix : kDroppedPrefixes)
        if (name.substr(0, prefix.size()) == prefix)
            return true;
    for (const std::string_view dropped : kDroppedNames)
        if (name == dropped)
            return true;
    return false;
}

void dropVariablesThatChangeARun(char **environment)
{
    if (!environment)
        return;
    char **kept = environment;
    for (char **entry = environment; *entry; ++entry)
        if (!changesARun(*entry))
            *kept++ = *entry;
    *kept = nullptr;
}

bool settleFontConfiguration()
{
    ::setenv("FC_LANG", "en", 1);
    FcConfigEnableHome(FcFalse);
    return FcInit() == FcTrue;
}
