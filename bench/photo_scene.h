#pragma once

#include <QImage>

// A landscape computed from nothing but the pixel position, so that encoders
// and decoders meet what photographs give them: a sky with soft clouds and a
// sun that clips, snow-capped mountains in haze, forested hills, a field in
// perspective with crop rows and a dirt road, a house with hard-edged
// windows and a red tiled roof, trees with leaf texture and shadows,
// vignetting and sensor grain. Textures stop where a cycle would be narrower
// than two pixels, so every size is the same scene with detail down to the
// pixel; it scales with the height, and wider frames see more of it. The
// same size always gives the same pixels. Format_RGB32.
QImage photoScene(int width, int height);
