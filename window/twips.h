#pragma once

#include <QRect>

namespace wardix::window {

// Window places are kept in twips; 15 twips are one pixel at 96 dpi.
constexpr int px(int twips) { return twips / 15; }

constexpr QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(px(left), px(top), px(width), px(height));
}

}  // namespace wardix::window
