#pragma once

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
