/*
 * Computes a landscape pixel by pixel from formulas and hashed noise, with no random state, so
 * equal sizes give equal pictures. photoScene() builds one Scene, which works out octave counts
 * and ridge lines once, then asks it for each pixel's colour. The scene paints from back to front:
 * sky, mountain, hills, field, house, trees. Each layer is mixed over the colour so far by its
 * coverage of the pixel. Vignette and grain follow, and only then are the float channels clamped
 * and rounded to 8 bits.
 */
#include "photo_scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

// Scene coordinates: s runs across (0 at the centre), t down (0 at the top,
// 1 at the bottom), both in units of the image height.

namespace {

// Channels nominally run from 0 to 1 but may go above it, as in the sun and its glow; to8Bits()
// cuts them off at the end.
struct Rgb
{
    float r, g, b;
};

struct Point
{
    float s, t;
};

// k = 0 gives a and k = 1 gives b; k is not clamped here, so callers pass a share between 0 and 1.
Rgb mixed(Rgb a, Rgb b, float k)
{
    return {a.r + (b.r - a.r) * k, a.g + (b.g - a.g) * k, a.b + (b.b - a.b) * k};
}

Rgb scaled(Rgb a, float k)
{
    return {a.r * k, a.g * k, a.b * k};
}

float clamp01(float v)
{
    return std::min(1.0f, std::max(0.0f, v));
}

// The edges must differ, but may be given in falling order, which turns the ramp round:
// smoothstep(1.0, 0.7, x) is 1 up to 0.7, 0.5 at 0.85 and 0 from 1.0 on.
float smoothstep(float edge0, float edge1, float x)
{
    const float k = clamp01((x - edge0) / (edge1 - edge0));
    return k * k * (3.0f - 2.0f * k);
}

// Share of a pixel inside a shape, from the shape's signed distance in pixels
// (negative inside): edges are anti-aliased as a lens and sensor would.
float coverage(float distancePixels)
{
    // An edge through the pixel's centre (distance 0) covers half of it; the ramp ends half a
    // pixel to either side.
    return clamp01(0.5f - distancePixels);
}

// A pure function of its arguments, relying on unsigned arithmetic that wraps. Changing a constant
// or shift changes every texture in the picture.
uint32_t hashed(uint32_t x, uint32_t y, uint32_t seed)
{
    uint32_t h = x * 0x8da6b343u + y * 0xd8163841u + seed * 0xcb1ab31fu;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

float unitOf(uint32_t h)
{
    // Keeps the upper 24 bits, which a float holds exactly, so the result can be 0 but never
    // reaches 1.
    return float(h >> 8) * (1.0f / 16777216.0f);
}

// Smoothly interpolated random values on the integer lattice; 0 to 1.
float valueNoise(float x, float y, uint32_t seed)
{
    const float fx = std::floor(x);
    const float fy = std::floor(y);
    // The step through int32_t matters for negative coordinates, since converting a negative float
    // straight to unsigned is undefined. Lattice point -1 becomes 0xffffffff, and ix + 1 then
    // wraps to 0, so cells join across zero.
    const auto ix = uint32_t(int32_t(fx));
    const auto iy = uint32_t(int32_t(fy));
    float ax = x - fx;
    float ay = y - fy;
    // Easing makes the slope zero at the lattice points, so neighbouring cells meet without a
    // crease.
    ax = ax * ax * (3.0f - 2.0f * ax);
    ay = ay * ay * (3.0f - 2.0f * ay);
    const float a = unitOf(hashed(ix, iy, seed));
    const float b = unitOf(hashed(ix + 1, iy, seed));
    const float c = unitOf(hashed(ix, iy + 1, seed));
    const float d = unitOf(hashed(ix + 1, iy + 1, seed));
    // Bilinear mix of the four corners: ax = ay = 0 leaves a, and ax = ay = 1 leaves d.
    return a + (b - a) * ax + (c - a) * ay + (a - b - c + d) * ax * ay;
}

// Octaves of value noise, each of twice the frequency of the one before and
// gain times its weight (a rougher texture for a larger gain); 0 to 1.
float fractalNoise(float x, float y, int octaves, uint32_t seed, float gain = 0.5f)
{
    float sum = 0.0f;
    float weight = 0.5f;
    float total = 0.0f;
    for (int i = 0; i < octaves; ++i) {
        // Each octave has its own seed, so a call uses the seeds from seed to seed + octaves - 1.
        sum += weight * valueNoise(x, y, seed + uint32_t(i));
        total += weight;
        // The offsets keep the octaves' lattices from sharing a point at the origin, where
        // doubling alone would leave 0 at 0.
        x = x * 2.0f + 17.31f;
        y = y * 2.0f + 5.77f;
        weight *= gain;
    }
    // Dividing by the weights used keeps the range whatever the octave count: three octaves at
    // gain 0.5 weigh 0.875 in total.
    return total > 0.0f ? sum / total : 0.5f;
}

// Octaves from a base frequency (cycles per scene unit) until a cycle would
// span fewer than two pixels of pixelSize scene units; at least one.
int octavesAbove(float baseFrequency, float pixelSize, int most)
{
    // At a height of 3000 finest is 1500; from a base of 9 the doublings 18 to 1152 fit and 2304
    // does not, which makes 8 octaves.
    const float finest = 0.5f / pixelSize;
    int octaves = 1;
    for (float f = baseFrequency * 2.0f; f <= finest && octaves < most; f *= 2.0f)
        ++octaves;
    return octaves;
}

// Signed distance (approximate, exact along the edges) from a point to a
// convex polygon whose corners run clockwise on screen; negative inside.
template <size_t N>
float polygonDistance(Point p, const std::array<Point, N> &corners)
{
    // Starts below any real distance, so the first edge always replaces it. Neighbouring corners
    // must differ, or length is zero.
    float distance = -1e9f;
    for (size_t i = 0; i < N; ++i) {
        const Point a = corners[i];
        const Point b = corners[(i + 1) % N];
        const float es = b.s - a.s;
        const float et = b.t - a.t;
        const float length = std::sqrt(es * es + et * et);
        // Outward normal of a clockwise edge (t grows downwards).
        const float side = ((p.s - a.s) * -et + (p.t - a.t) * es) / length;
        // Inside, side is positive for every edge, so the maximum picks the nearest one. A point
        // is outside as soon as one edge puts it there, which is why the polygon must be convex.
        distance = std::max(distance, -side);
    }
    return distance;
}

// Corners run clockwise from the top left, as polygonDistance() needs; withWindow() also relies on
// index 0 being the top left and 2 the bottom right.
std::array<Point, 4> box(float left, float top, float right, float bottom)
{
    return {{{left, top}, {right, top}, {right, bottom}, {left, bottom}}};
}

// s is the middle of trunk and crown, baseT the foot of the trunk. withTree() draws on seeds from
// seed to seed + 7, so trees need seeds at least 8 apart to have textures of their own.
struct Tree
{
    float s, baseT, height, width;
    uint32_t seed;
};

// The trees do not overlap one another, so their order is free; one that overlapped another would
// have to come after those behind it.
const Tree kTrees[] = {
    {-0.64f, 0.86f, 0.40f, 0.24f, 40},
    {-0.31f, 0.665f, 0.13f, 0.075f, 50},
    {0.63f, 0.78f, 0.25f, 0.15f, 60},
    {0.07f, 0.635f, 0.055f, 0.035f, 70},
};

// Only sky() reads this position. Shadows, the dark house wall and the light on trunks and crowns
// are fixed for a sun at the upper left, so moving it means changing them too.
constexpr Point kSun{-0.42f, 0.17f};
constexpr float kEyeLevel = 0.50f;

// All state is set in the constructor and only read afterwards, so pixels can be asked for in any
// order. x must lie within the width given there, as it indexes the ridge lines.
class Scene
{
public:
    Scene(int width, int height)
        : m_width(width), m_pixel(1.0f / float(height)),
          m_cloudOctaves(octavesAbove(2.3f, m_pixel, 6)),
          m_rockOctaves(octavesAbove(9.0f, m_pixel, 10)),
          m_forestOctaves(octavesAbove(40.0f, m_pixel, 8)),
          m_plasterOctaves(octavesAbove(60.0f, m_pixel, 7))
    {
        // The ridge lines depend on s alone: once per column.
        m_mountainTop.resize(size_t(width));
        m_hillTop.resize(size_t(width));
        m_fieldTop.resize(size_t(width));
        for (int x = 0; x < width; ++x) {
            const float s = columnS(x);
            m_mountainTop[size_t(x)] = 0.43f - 0.16f * fractalNoise(s * 2.2f + 3.0f, 0.5f, m_rockOctaves, 10)
                                     + 0.05f * std::abs(std::sin(s * 5.0f));
            // The bands must stay in order down the picture: the mountain top lies between 0.27
            // and 0.48, the hill top between 0.485 and 0.535, the field top between 0.578 and
            // 0.612.
            m_hillTop[size_t(x)] = 0.535f - 0.05f * fractalNoise(s * 4.0f, 1.5f, m_forestOctaves, 11);
            m_fieldTop[size_t(x)] = 0.60f + 0.012f * std::sin(s * 3.1f)
                                  - 0.01f * fractalNoise(s * 9.0f, 2.5f, 4, 12);
        }
    }

    float columnS(int x) const
    {
        // Takes the pixel's centre: at width 4 the columns lie at -1.5, -0.5, 0.5 and 1.5 pixels.
        // Dividing by the height means a wider picture shows more scene instead of a stretched
        // one.
        return (float(x) + 0.5f - 0.5f * float(m_width)) * m_pixel;
    }

    Rgb pixel(int x, int y) const
    {
        // The house comes after the landscape and the trees last, so the tree at s = 0.63 stands
        // in front of the house's right end.
        const Point p{columnS(x), (float(y) + 0.5f) * m_pixel};
        Rgb colour = landscape(p, size_t(x));
        colour = withHouse(colour, p);
        for (const Tree &tree : kTrees)
            colour = withTree(colour, p, tree);
        return colour;
    }

private:
    Rgb landscape(Point p, size_t column) const
    {
        const float mountainTop = m_mountainTop[column];
        const float hillTop = m_hillTop[column];
        const float fieldTop = m_fieldTop[column];
        // Each band is drawn over the one behind it with an anti-aliased ridge.
        Rgb colour = p.t < mountainTop + m_pixel ? sky(p) : mountain(p, mountainTop);
        const float overMountain = coverage((mountainTop - p.t) / m_pixel);
        if (overMountain > 0.0f && overMountain < 1.0f)
            colour = mixed(colour, mountain(p, mountainTop), overMountain);
        // Coverage is already zero half a pixel above the ridge, so this test only saves the noise
        // for pixels the hills cannot touch.
        if (p.t > hillTop - m_pixel)
            colour = mixed(colour, hills(p, hillTop), coverage((hillTop - p.t) / m_pixel));
        if (p.t > fieldTop - m_pixel)
            colour = mixed(colour, field(p), coverage((fieldTop - p.t) / m_pixel));
        return colour;
    }

    Rgb sky(Point p) const
    {
        Rgb colour = mixed({0.16f, 0.33f, 0.66f}, {0.72f, 0.80f, 0.88f}, smoothstep(0.0f, 0.46f, p.t));
        const float ds = p.s - kSun.s;
        const float dt = p.t - kSun.t;
        const float d2 = ds * ds + dt * dt;
        // A wide halo and a narrow one, falling to 1/e at about 0.12 and 0.035 scene units from
        // the sun's centre.
        const float glow = 0.45f * std::exp(-d2 / 0.015f) + 0.6f * std::exp(-d2 / 0.0012f);
        colour = {colour.r + glow, colour.g + glow * 0.93f, colour.b + glow * 0.78f};
        // The disc is brighter than 1 so that it stays white after the vignette: blue is 1.2 *
        // 0.92, about 1.1.
        colour = mixed(colour, {1.4f, 1.35f, 1.2f}, coverage((std::sqrt(d2) - 0.021f) / m_pixel));

        // The higher frequency down the picture makes clouds nearly three times as wide as high.
        const float cloud = fractalNoise(p.s * 2.3f + 11.0f, p.t * 6.5f, m_cloudOctaves, 1);
        const float density = smoothstep(0.50f, 0.72f, cloud) * smoothstep(0.02f, 0.12f, p.t);
        if (density <= 0.0f)
            return colour;
        const float shade = 0.70f + 0.32f * fractalNoise(p.s * 5.0f, p.t * 11.0f, 4, 2) - 0.3f * p.t + glow * 0.6f;
        return mixed(colour, {0.94f * shade, 0.94f * shade, 0.97f * shade}, density * 0.92f);
    }

    Rgb mountain(Point p, float top) const
    {
        const float rock = fractalNoise(p.s * 9.0f, p.t * 20.0f, m_rockOctaves, 3, 0.62f);
        const float below = p.t - top;
        Rgb colour = mixed({0.40f, 0.43f, 0.52f}, {0.27f, 0.33f, 0.30f}, smoothstep(0.02f, 0.12f, below));
        // Lit from the sun's side: faces that rise to the left are brighter.
        const float light = 0.85f + 0.3f * (fractalNoise(p.s * 4.0f, p.t * 6.0f, 3, 5) - 0.5f);
        colour = scaled(colour, (0.55f + 0.8f * rock) * light);
        const float snowLine = top + 0.02f + 0.05f * fractalNoise(p.s * 13.0f, p.t * 13.0f, 5, 4);
        // The falling edges put snow above the snow line, and the rock factor leaves the darkest
        // rock bare.
        const float snow = smoothstep(snowLine + 0.004f, snowLine - 0.004f, p.t) * smoothstep(0.35f, 0.5f, rock);
        colour = mixed(colour, scaled({0.93f, 0.94f, 0.98f}, 0.8f + 0.35f * rock * light), snow);
        return mixed(colour, {0.70f, 0.78f, 0.87f}, 0.35f);
    }

    Rgb hills(Point p, float top) const
    {
        // Tree crowns seen from afar: blobs of light and shade.
        const float crowns = fractalNoise(p.s * 40.0f, p.t * 40.0f, m_forestOctaves, 6, 0.6f);
        const float fields = smoothstep(0.55f, 0.62f, fractalNoise(p.s * 5.0f, p.t * 9.0f, 3, 7));
        Rgb colour = mixed({0.10f, 0.20f, 0.09f}, {0.42f, 0.48f, 0.20f}, fields);
        colour = scaled(colour, 0.45f + 1.1f * crowns);
        // Haze is strongest at the ridge, 35 percent, and gone 0.04 below it.
        const float haze = 0.35f * smoothstep(0.04f, 0.0f, p.t - top);
        return mixed(colour, {0.62f, 0.70f, 0.80f}, haze);
    }

    Rgb field(Point p) const
    {
        // Ground coordinates in perspective: depth grows towards the horizon.
        const float depth = 1.0f / std::max(p.t - kEyeLevel, 0.01f);
        const float gx = p.s * depth;
        const float gz = depth;
        const float footprint = depth * m_pixel; // one pixel across, in ground units
        const float patches = fractalNoise(gx * 0.35f, gz * 0.6f, 3, 20);
        Rgb colour = mixed({0.22f, 0.42f, 0.11f}, {0.66f, 0.60f, 0.25f}, smoothstep(0.45f, 0.6f, patches));
        // The octave limit follows the footprint, so distant grass loses the detail a pixel cannot
        // hold: at a height of 1000 there are 5 octaves at the bottom edge and 3 at t = 0.6.
        const float grass = fractalNoise(gx * 12.0f, gz * 6.0f, octavesAbove(12.0f, footprint, 9), 21, 0.68f);
        colour = scaled(colour, 0.3f + 1.4f * grass);
        // Crop rows converge on the vanishing point; they fade where they
        // would be narrower than a few pixels, as a lens blurs them.
        const float rowPeriod = 0.12f;
        const float rowVisibility = smoothstep(2.0f, 6.0f, rowPeriod / footprint);
        const float row = 0.5f + 0.5f * std::sin(gx * (6.2832f / rowPeriod));
        colour = scaled(colour, 1.0f - 0.35f * rowVisibility * smoothstep(0.6f, 0.95f, row));

        const float roadCentre = 1.2f + 0.5f * std::sin(gz * 0.45f);
        // Dividing by the footprint turns ground units into pixels, as coverage() expects; the
        // road is 0.9 ground units wide at any depth.
        const float roadDistance = (std::abs(gx - roadCentre) - 0.45f) / footprint;
        const float onRoad = coverage(roadDistance);
        if (onRoad > 0.0f) {
            const float gravel = fractalNoise(gx * 20.0f, gz * 20.0f, octavesAbove(20.0f, footprint, 7), 22, 0.7f);
            colour = mixed(colour, scaled({0.62f, 0.55f, 0.42f}, 0.7f + 0.5f * gravel), onRoad);
        }
        // Shadows come after the road so that they darken it as well as the grass.
        for (const Tree &tree : kTrees)
            colour = scaled(colour, 1.0f - 0.45f * treeShadow(p, tree));
        return colour;
    }

    // A soft ellipse on the ground, away from the sun.
    float treeShadow(Point p, const Tree &tree) const
    {
        // The centre lies 0.6 tree widths to the right of the trunk. For the first tree that is
        // -0.64 + 0.144 = -0.496, with the ellipse reaching 0.216 to each side.
        const float ds = (p.s - tree.s - tree.width * 0.6f) / (tree.width * 0.9f);
        const float dt = (p.t - tree.baseT - tree.height * 0.02f) / (tree.height * 0.08f);
        return smoothstep(1.0f, 0.7f, ds * ds + dt * dt);
    }

    Rgb withHouse(Rgb colour, Point p) const
    {
        // Skips the house's noise and polygons for most pixels. The box must enclose every part
        // drawn below with room for the soft edge; the roof's corner at 0.565 leaves only 0.005.
        if (p.s < 0.19f || p.s > 0.57f || p.t < 0.52f || p.t > 0.71f)
            return colour;
        const Point apex{0.30f, 0.535f};
        const float plaster = fractalNoise(p.s * 60.0f, p.t * 60.0f, m_plasterOctaves, 30, 0.6f);
        const Rgb wall = scaled({0.86f, 0.81f, 0.70f}, 0.88f + 0.2f * plaster);

        const std::array<Point, 5> front = {{{0.20f, 0.60f}, apex, {0.40f, 0.60f}, {0.40f, 0.70f}, {0.20f, 0.70f}}};
        colour = mixed(colour, wall, coverage(polygonDistance(p, front) / m_pixel));
        const std::array<Point, 4> side = box(0.40f, 0.60f, 0.555f, 0.70f);
        colour = mixed(colour, scaled(wall, 0.62f), coverage(polygonDistance(p, side) / m_pixel));

        // Painted after both walls because it overlaps them: the eaves at 0.607 hide the walls'
        // top edge at 0.60.
        const std::array<Point, 4> roof = {{apex, {0.455f, 0.535f}, {0.565f, 0.607f}, {0.40f, 0.607f}}};
        const float tiles = 0.5f + 0.5f * std::sin(p.t * 1100.0f);
        // A tile row is about 0.0057 units high, so rows vanish at a picture height of 350 (2
        // pixels) and show fully from about 1050 (6 pixels).
        const float tileVisibility = smoothstep(2.0f, 6.0f, (6.2832f / 1100.0f) / m_pixel);
        const Rgb tileColour = scaled({0.60f, 0.17f, 0.10f}, (0.8f + 0.3f * plaster) * (1.0f - 0.35f * tileVisibility * smoothstep(0.8f, 1.0f, tiles)));
        colour = mixed(colour, tileColour, coverage(polygonDistance(p, roof) / m_pixel));

        colour = withWindow(colour, p, box(0.225f, 0.615f, 0.265f, 0.655f));
        colour = withWindow(colour, p, box(0.335f, 0.615f, 0.375f, 0.655f));
        colour = withWindow(colour, p, box(0.42f, 0.62f, 0.45f, 0.66f));
        colour = withWindow(colour, p, box(0.49f, 0.62f, 0.52f, 0.66f));
        const std::array<Point, 4> door = box(0.285f, 0.64f, 0.315f, 0.70f);
        const float grain = fractalNoise(p.s * 400.0f, p.t * 30.0f, 3, 31);
        return mixed(colour, scaled({0.35f, 0.20f, 0.10f}, 0.7f + 0.5f * grain), coverage(polygonDistance(p, door) / m_pixel));
    }

    // A white frame around dark glass that reflects the sky.
    Rgb withWindow(Rgb colour, Point p, const std::array<Point, 4> &frame) const
    {
        colour = mixed(colour, {0.95f, 0.95f, 0.93f}, coverage(polygonDistance(p, frame) / m_pixel));
        const std::array<Point, 4> glass = box(frame[0].s + 0.004f, frame[0].t + 0.004f, frame[2].s - 0.004f, frame[2].t - 0.004f);
        // Runs diagonally from the bright top left to the dark bottom right of the pane.
        const float reflection = smoothstep(frame[0].t, frame[2].t, p.t + (p.s - frame[0].s) * 0.6f);
        const Rgb pane = mixed({0.35f, 0.45f, 0.58f}, {0.05f, 0.06f, 0.08f}, reflection);
        return mixed(colour, pane, coverage(polygonDistance(p, glass) / m_pixel));
    }

    Rgb withTree(Rgb colour, Point p, const Tree &tree) const
    {
        const float halfWidth = tree.width * 0.5f;
        // Sideways the crown reaches at most 1.225 half-widths (1 plus half of the 0.45
        // raggedness), so 1.3 does not cut it. A stronger raggedness needs a larger box.
        if (std::abs(p.s - tree.s) > halfWidth * 1.3f || p.t > tree.baseT + m_pixel || p.t < tree.baseT - tree.height * 1.1f)
            return colour;
        const std::array<Point, 4> trunk = box(tree.s - tree.width * 0.06f, tree.baseT - tree.height * 0.5f,
                                             tree.s + tree.width * 0.06f, tree.baseT);
        const float bark = fractalNoise(p.s * 300.0f, p.t * 40.0f, 4, tree.seed);
        const float trunkLight = p.s < tree.s ? 1.0f : 0.6f;
        colour = mixed(colour, scaled({0.28f, 0.20f, 0.13f}, (0.5f + 0.7f * bark) * trunkLight),
                       coverage(polygonDistance(p, trunk) / m_pixel));

        const float radiusS = halfWidth;
        const float radiusT = tree.height * 0.42f;
        const float dx = (p.s - tree.s) / radiusS;
        const float dy = (p.t - (tree.baseT - tree.height * 0.6f)) / radiusT;
        // Dividing by the width gives small and large trees the same number of bumps; the result
        // shifts the outline by at most 0.225 radii either way.
        const float ragged = 0.45f * (fractalNoise(p.s * 30.0f / tree.width, p.t * 30.0f / tree.width, 5, tree.seed + 1) - 0.5f);
        // Brings the distance, so far in crown radii, back to scene units; the smaller radius
        // makes it an approximation on an ellipse.
        const float edge = (std::sqrt(dx * dx + dy * dy) + ragged - 1.0f) * std::min(radiusS, radiusT);
        const float inside = coverage(edge / m_pixel);
        if (inside <= 0.0f)
            return colour;
        // Leaf clusters a twelfth of the crown across, down to the pixel.
        const float leafFrequency = 12.0f / tree.width;
        const float leaves = fractalNoise(p.s * leafFrequency, p.t * leafFrequency,
                                          octavesAbove(leafFrequency, m_pixel, 6), tree.seed + 2, 0.68f);
        // dx and dy are negative towards the upper left, so that side is lit: 0.95 at (-0.5, -0.5)
        // against 0.15 at (0.5, 0.5).
        const float light = clamp01(0.55f - 0.35f * dx - 0.45f * dy);
        const Rgb foliage = scaled({0.14f, 0.27f, 0.08f}, 0.25f + 1.6f * leaves * leaves * (0.4f + light));
        return mixed(colour, foliage, inside);
    }

    int m_width;
    // Must stay declared before the octave counts: members are initialised in declaration order,
    // and those initialisers read it.
    float m_pixel;
    int m_cloudOctaves;
    int m_rockOctaves;
    int m_forestOctaves;
    int m_plasterOctaves;
    std::vector<float> m_mountainTop;
    std::vector<float> m_hillTop;
    std::vector<float> m_fieldTop;
};

// Darker corners, as most lenses give.
float vignette(Point p)
{
    // The squared distance from the centre reaches 1.04 in the corners of a 16:9 picture, which
    // lose the full 28 percent; 4:3 corners lose about 19.
    const float dt = p.t - 0.5f;
    return 1.0f - 0.28f * (p.s * p.s + dt * dt) / 1.04f;
}

// Sensor grain: luminance noise, stronger in the shadows, and weaker colour
// noise; triangular in shape from two uniform draws.
Rgb withGrain(Rgb colour, int x, int y)
{
    // Hashing pixel numbers rather than scene coordinates keeps the grain one pixel in size at
    // every resolution.
    const auto ux = uint32_t(x);
    const auto uy = uint32_t(y);
    const float luma = 0.2126f * colour.r + 0.7152f * colour.g + 0.0722f * colour.b;
    // Grain reaches 0.032 either way in black and 0.012 in white; the clamp stops luma above 1
    // from reducing it further.
    const float strength = 0.012f + 0.02f * (1.0f - clamp01(luma));
    const float grain = (unitOf(hashed(ux, uy, 90)) + unitOf(hashed(ux, uy, 91)) - 1.0f) * strength;
    const uint32_t chroma = hashed(ux, uy, 92);
    // One hash serves all three channels, a byte each, for at most 0.004 either way, about one
    // 8-bit step.
    const auto channelNoise = [chroma](int shift) { return (float((chroma >> shift) & 0xff) / 255.0f - 0.5f) * 0.008f; };
    return {colour.r + grain + channelNoise(0), colour.g + grain + channelNoise(8), colour.b + grain + channelNoise(16)};
}

int to8Bits(float v)
{
    // Clamping first keeps the sun and the grain from leaving 0 to 255, which qRgb() would wrap;
    // 0.5 becomes 127.5 and rounds to 128.
    return int(std::lround(clamp01(v) * 255.0f));
}

} // namespace

// Both sizes must be positive, as make-photo-image checks: the height is a divisor here and in
// Scene.
QImage photoScene(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    const Scene scene(width, height);
    const float pixelSize = 1.0f / float(height);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const float t = (float(y) + 0.5f) * pixelSize;
        for (int x = 0; x < width; ++x) {
            // The vignette goes before the grain, so darkened corners get the stronger grain of
            // shadows instead of having theirs dimmed.
            const Rgb colour = withGrain(scaled(scene.pixel(x, y), vignette({scene.columnS(x), t})), x, y);
            line[x] = qRgb(to8Bits(colour.r), to8Bits(colour.g), to8Bits(colour.b));
        }
    }
    return image;
}
