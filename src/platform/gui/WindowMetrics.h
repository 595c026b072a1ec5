#pragma once

#include <cstdint>

class QWidget;

// The size of a window's caption and borders, for windows that answer a
// minimum-size query with their client size plus these. A child widget
// without a frame of its own reports 0 for all three.
std::int16_t GetCaptionHeight(const QWidget* window);
std::int16_t GetNonClientHeight(const QWidget* window);
std::int16_t GetNonClientWidth(const QWidget* window);
