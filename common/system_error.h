#pragma once

#include <QString>

#include <cstring>

// What the system says of an errno value, as the messages of every tool
// give it.
inline QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
