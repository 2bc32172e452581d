#include "app/process_environment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The variables are taken out of the array itself, the others keep their
// order and their own strings, and the array stays null-terminated.
TEST(ProcessEnvironment, DropsOnlyTheVariablesThatChangeARun)
{
    struct Case
    {
        std::vector<std::string> entries;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {{}, {}},
        {{"PATH=/usr/bin", "HOME=/root"}, {"PATH=/usr/bin", "HOME=/root"}},
        {{"QT_SCALE_FACTOR=3"}, {}},
        {{"QT_HASH_SEED=1", "LANG=C.UTF-8", "FC_DEBUG=1", "FONTCONFIG_FILE=/x", "TERM=xterm", "JPEGMEM=1"},
         {"LANG=C.UTF-8", "TERM=xterm"}},
        {{"A=1", "FREETYPE_PROPERTIES=cff:no-stem-darkening=0", "G_DEBUG=help", "B=QT_SCALE_FACTOR=3"},
         {"A=1", "B=QT_SCALE_FACTOR=3"}},
        // Names that only begin like one, or hold one inside, stay.
        {{"QTX=1", "XQT_FONT_DPI=1", "FC=1", "G_DEBUGGING=1", "JPEGMEMORY=1", "MY_QT_=1"},
         {"QTX=1", "XQT_FONT_DPI=1", "FC=1", "G_DEBUGGING=1", "JPEGMEMORY=1", "MY_QT_=1"}},
        {{"QT_=", "FC_LANG=", "QT_FONT_DPI"}, {"QT_FONT_DPI"}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> strings = c.entries;
        std::vector<char *> environment;
        for (std::string &entry : strings)
            environment.push_back(entry.data());
        environment.push_back(nullptr);
        const std::size_t size = environment.size();

        dropVariablesThatChangeARun(environment.data());

        std::vector<std::string> kept;
        std::size_t i = 0;
        for (; i < size && environment[i]; ++i)
            kept.emplace_back(environment[i]);
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(environment[i], nullptr);
    }
}

} // namespace
