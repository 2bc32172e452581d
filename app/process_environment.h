#pragma once

#include <string_view>

// The environment a run starts from. Qt and the libraries below it read
// variables that redraw the scope images (scaling, font resolution, font
// configuration files, glyph rasteriser properties, glyph caches), change
// what a decoder accepts (libjpeg's memory limit), make the process abort
// (disabled processor features, warnings made fatal) or print. The tool
// draws the same files in every environment, so these never reach them.

// True for an environment entry ("NAME=value") whose variable is one of
// them: every QT_ variable, fontconfig's FC_ and FONTCONFIG_ variables,
// FREETYPE_PROPERTIES, JPEGMEM and G_DEBUG.
bool changesARun(std::string_view entry);

// Takes those entries out of a null-terminated environment array, in place:
// the remaining pointers move up, nothing is allocated, and nothing else
// of the process is used, so that it can run before any library has been
// initialised.
void dropVariablesThatChangeARun(char **environment);

// Fontconfig as every run sees it, set up before Qt asks for a font: its
// language fixed to that of the labels (it otherwise follows LC_ALL,
// LC_CTYPE and LANG, and language rules can choose another default font),
// no configuration or fonts from below the user's home (HOME,
// XDG_CONFIG_HOME and XDG_DATA_HOME lead it to per-user hinting and
// antialiasing rules), and the system's configuration loaded now, while
// memory is plentiful: fontconfig does not survive an allocation that fails
// while it parses, which a large decode beside it can cause under an
// address-space limit. False when that configuration cannot be loaded.
bool settleFontConfiguration();
