#pragma once

#include <QtGlobal>

// What a run must be able to have before Qt starts: Qt and the libraries
// below it do not take every shortage gracefully, so a run that could not
// have enough ends at once with exit status 1 instead.

// A run holds about ten descriptors at its peak on two cores (the output
// directory, the result's directory, a temporary, the input, a plugin and
// its directory while Qt loads it, a font, one event descriptor for each
// thread of Qt's pool), and Qt cannot take a shortage gracefully: a plugin
// it cannot open is a decoder missing from the run (a valid WebP reported as
// undecodable), a font it cannot open a label missing from a picture, an
// event descriptor it cannot make an abort. So the run asks for all it may
// need before Qt starts.

// Free descriptors a run asks for: a fixed part and one for each thread
// Qt's pool may start.
int descriptorsForARun();

// True when the process can open that many more descriptors, after raising
// its soft RLIMIT_NOFILE towards the hard one where that is needed.
bool reserveDescriptors(int count);

// A run maps about 80 MiB of address space before it reads a pixel (the
// libraries, fontconfig's caches, malloc's arenas), then a stack for each
// of its threads and of Qt's pool, then what the decode and the drawing
// take. Under too low an RLIMIT_AS fontconfig, Qt and GLib meet allocations
// that fail where they cannot report it: fontconfig crashes, Qt aborts, and
// a thread Qt's pool cannot start leaves a drawing waiting for it forever.
// On two cores a 100-megapixel JPEG or PNG crashed now and then at 176 MiB
// and never from 184 MiB on; the fixed part leaves a margin above that.

// Bytes of address space a run asks for at least: 160 MiB and a stack for
// each thread it and Qt's pool may start (208 MiB on two cores with 8 MiB
// stacks).
quint64 addressSpaceForARun();

// True when RLIMIT_AS allows that much, after raising its soft limit towards
// the hard one where that is needed.
bool reserveAddressSpace(quint64 bytes);
