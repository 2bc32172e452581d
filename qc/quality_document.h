#pragma once

#include "qc/quality_figures.h"

#include <QByteArray>

// qc.json: the figures as a UTF-8 JSON object, members in a fixed order.
QByteArray qualityDocument(const QualityFigures &figures);
