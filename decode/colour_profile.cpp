#include "decode/colour_profile.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <vector>

namespace {

// All lcms2 may allocate for one profile: its copy of the bytes, the tags it
// reads and the comparison's pipeline take a few megabytes at most, however
// many entries a hostile table or curve claims.
constexpr size_t kLcmsMemoryBudget = size_t(64) << 20;

constexpr int kGridSteps = 9;
constexpr int kGreyLevels = 256;

// The budget left to the lcms2 context of the profile being read on this
// thread; each block carries its size, so that freeing it gives it back.
thread_local size_t t_lcmsMemoryLeft = 0;

struct alignas(std::max_align_t) BlockHeader
{
    size_t size;
};

void *budgetedMalloc(cmsContext, cmsUInt32Number size)
{
    if (size > t_lcmsMemoryLeft)
        return nullptr;
    auto *block = static_cast<BlockHeader *>(std::malloc(sizeof(BlockHeader) + size));
    if (!block)
        return nullptr;
    block->size = size;
    t_lcmsMemoryLeft -= size;
    return block + 1;
}

void budgetedFree(cmsContext, void *pointer)
{
    if (!pointer)
        return;
    BlockHeader *block = static_cast<BlockHeader *>(pointer) - 1;
    t_lcmsMemoryLeft += block->size;
    std::free(block);
}

void *budgetedRealloc(cmsContext context, void *pointer, cmsUInt32Number size)
{
    if (!pointer)
        return budgetedMalloc(context, size);
    BlockHeader *block = static_cast<BlockHeader *>(pointer) - 1;
    const size_t old = block->size;
    if (size > old && size - old > t_lcmsMemoryLeft)
        return nullptr;
    auto *moved = static_cast<BlockHeader *>(std::realloc(block, sizeof(BlockHeader) + size));
    if (!moved)
        return nullptr;
    t_lcmsMemoryLeft = t_lcmsMemoryLeft + old - size;
    moved->size = size;
    return moved + 1;
}

void dropMessage(cmsContext, cmsUInt32Number, const char *) {}

// An lcms2 context that allocates within the budget and prints nothing,
// with everything opened in it closed on every way out.
class LcmsSession
{
public:
    LcmsSession()
    {
        t_lcmsMemoryLeft = kLcmsMemoryBudget;
        static cmsPluginMemHandler memory = [] {
            cmsPluginMemHandler handler{};
            handler.base = {cmsPluginMagicNumber, LCMS_VERSION, cmsPluginMemHandlerSig, nullptr};
            handler.MallocPtr = budgetedMalloc;
            handler.FreePtr = budgetedFree;
            handler.ReallocPtr = budgetedRealloc;
            return handler;
        }();
        context = cmsCreateContext(&memory, nullptr);
        if (context)
            cmsSetLogErrorHandlerTHR(context, dropMessage);
    }
    ~LcmsSession()
    {
        if (transform)
            cmsDeleteTransform(transform);
        if (srgb)
            cmsCloseProfile(srgb);
        if (profile)
            cmsCloseProfile(profile);
        if (context)
            cmsDeleteContext(context);
    }
    LcmsSession(const LcmsSession &) = delete;
    LcmsSession &operator=(const LcmsSession &) = delete;

    cmsContext context = nullptr;
    cmsHPROFILE profile = nullptr;
    cmsHPROFILE srgb = nullptr;
    cmsHTRANSFORM transform = nullptr;
};

QString descriptionOf(cmsHPROFILE profile)
{
    wchar_t text[kMaxDescriptionCharacters + 1] = {};
    if (cmsGetProfileInfo(profile, cmsInfoDescription, "en", "US", text, sizeof text) == 0)
        return {};
    text[kMaxDescriptionCharacters] = 0;
    QString description = QString::fromWCharArray(text);
    qsizetype end = description.size();
    while (end > 0 && description.at(end - 1).isSpace())
        --end;
    description.truncate(end);
    return description;
}

// The profiles whose colour space is an image's: what the other classes
// (device links, abstract and named-colour profiles) hold is not. The
// signatures are taken as numbers, as a file's need not be among lcms2's
// enumerators.
bool describesImageColours(cmsHPROFILE profile)
{
    const cmsUInt32Number deviceClass = cmsGetDeviceClass(profile);
    switch (deviceClass) {
    case cmsSigInputClass:
    case cmsSigDisplayClass:
    case cmsSigOutputClass:
    case cmsSigColorSpaceClass:
        return true;
    default:
        return false;
    }
}

cmsUInt16Number level(int step, int steps)
{
    return cmsUInt16Number(std::lround(step * 65535.0 / (steps - 1)));
}

// The colours compared, as 16-bit samples of the profile's own channels.
std::vector<cmsUInt16Number> comparedColours(bool grey)
{
    std::vector<cmsUInt16Number> colours;
    const int channels = grey ? 1 : 3;
    for (int i = 0; i < kGreyLevels; ++i)
        colours.insert(colours.end(), size_t(channels), level(i, kGreyLevels));
    if (!grey) {
        for (int r = 0; r < kGridSteps; ++r) {
            for (int g = 0; g < kGridSteps; ++g) {
                for (int b = 0; b < kGridSteps; ++b)
                    colours.insert(colours.end(), {level(r, kGridSteps), level(g, kGridSteps), level(b, kGridSteps)});
            }
        }
    }
    return colours;
}

std::optional<double> largestSrgbDifference(LcmsSession &session, bool grey)
{
    session.srgb = cmsCreate_sRGBProfileTHR(session.context);
    if (!session.srgb)
        return std::nullopt;
    // No optimisation: the pipeline itself is evaluated at each colour,
    // neither a table sampled from it nor lcms2's fix-up of white.
    session.transform = cmsCreateTransformTHR(session.context, session.profile, grey ? TYPE_GRAY_16 : TYPE_RGB_16,
                                              session.srgb, TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC,
                                              cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    if (!session.transform)
        return std::nullopt;
    const std::vector<cmsUInt16Number> colours = comparedColours(grey);
    const int channels = grey ? 1 : 3;
    const size_t count = colours.size() / size_t(channels);
    std::vector<cmsUInt16Number> converted(count * 3);
    cmsDoTransform(session.transform, colours.data(), converted.data(), cmsUInt32Number(count));
    int largest = 0;
    for (size_t i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c) {
            const int original = colours[i * size_t(channels) + size_t(grey ? 0 : c)];
            largest = std::max(largest, std::abs(int(converted[i * 3 + size_t(c)]) - original));
        }
    }
    return largest / 257.0;
}

} // namespace

ColourProfile readColourProfile(const QByteArray &icc)
{
    ColourProfile read;
    if (icc.isEmpty() || icc.size() > kMaxProfileBytes)
        return read;
    LcmsSession session;
    if (!session.context)
        return read;
    session.profile = cmsOpenProfileFromMemTHR(session.context, icc.constData(), cmsUInt32Number(icc.size()));
    if (!session.profile)
        return read;
    read.readable = true;
    read.description = descriptionOf(session.profile);
    const cmsUInt32Number space = cmsGetColorSpace(session.profile);
    if (!describesImageColours(session.profile) || (space != cmsSigRgbData && space != cmsSigGrayData)) {
        read.isSrgb = false;
        return read;
    }
    read.largestSrgbDifference = largestSrgbDifference(session, space == cmsSigGrayData);
    if (read.largestSrgbDifference)
        read.isSrgb = *read.largestSrgbDifference <= kSrgbTolerance;
    return read;
}
