#pragma once

#include <cstdint>

class QWidget;

// The size of a window's caption and borders, for windows that answer a
// minimum-size query with their client size plus these. A child widget
// without a frame of its own reports 0 for all three.
int GetCaptionHeight(const QWidget* window);
int GetNonClientHeight(const QWidget* window);
int GetNonClientWidth(const QWidget* window);
