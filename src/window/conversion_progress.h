// What both windows share about a long conversion's progress window: its
// texts, its layout and its bar. Plain data and rules, no toolkit.
#pragma once

#include <cstdint>

#include "window/form_definition.h"

namespace korvane::window {

// The progress window's texts (UTF-8), its client area and its controls'
// rectangles at 96 dpi: "変換中...", the file's name, the bar and キャンセル.
constexpr char ProgressMessageText[] = "変換中...";
constexpr char ProgressCancelText[] = "キャンセル";
// What the message says while the new file is being made durable, which no
// figure measures.
constexpr char ProgressSavingText[] = "ディスクに保存中...";
constexpr int ProgressClientWidth = 300;
constexpr int ProgressClientHeight = 125;
constexpr Rect ProgressMessageRect = {16, 16, ProgressClientWidth - 32, 14};
constexpr Rect ProgressFileNameRect = {16, 36, ProgressClientWidth - 32, 14};
constexpr Rect ProgressBarRect = {16, 58, ProgressClientWidth - 32, 18};
constexpr Rect ProgressCancelRect = {(ProgressClientWidth - 75) / 2, 88, 75, 25};

// The bar runs from 0 to this many steps, whatever the file's size.
constexpr int ProgressBarSteps = 1000;

// The bar's position for `done` of `total` bytes: 0 to ProgressBarSteps,
// 0 while the total is not known.
int ProgressBarPosition(std::int64_t done, std::int64_t total);

}  // namespace korvane::window
