/*
 * Measures how much a window's frame adds to its client area. The three public functions each call
 * FrameOf afresh and pass one field through Clamp16, so results stay within 0 to 32767 and nothing
 * is cached. A null window gives 0.
 */
#include "platform/gui/WindowMetrics.h"

#include <QMdiSubWindow>
#include <QStyle>
#include <QStyleOptionTitleBar>

namespace {

struct TFrameSizes {
    int caption = 0;
    int width = 0;  // left and right borders together
    int height = 0; // top and bottom borders and the caption together
};

TFrameSizes FrameOf(const QWidget* window)
{
    TFrameSizes sizes;
    if (!window)
        return sizes;
    if (const auto* sub = qobject_cast<const QMdiSubWindow*>(window)) {
        // A document window draws its own frame inside its geometry.
        QStyleOptionTitleBar option;
        option.initFrom(sub);
        const int border = sub->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, sub);
        sizes.caption = sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, sub);
        sizes.width = 2 * border;
        sizes.height = 2 * border + sizes.caption;
        if (const QWidget* content = sub->widget()) {
            // Real sizes replace the style's metrics only once the content has a width and is
            // narrower than its window. With equal borders, 208 by 234 around 200 by 200 gives
            // width 8, height 34 and caption 34 - 8 = 26.
            if (content->width() > 0 && sub->width() > content->width()) {
                sizes.width = sub->width() - content->width();
                sizes.height = sub->height() - content->height();
                sizes.caption = sizes.height - sizes.width;
            }
        }
        return sizes;
    }
    if (window->isWindow()) {
        // The window manager's decorations, as far as they are known.
        const QRect frame = window->frameGeometry();
        const QRect client = window->geometry();
        sizes.width = frame.width() - client.width();
        sizes.height = frame.height() - client.height();
        // The space above less the space below, which takes the top border to be as thick as the
        // bottom one: 30 above and 4 below give 26.
        sizes.caption = (client.top() - frame.top()) - (frame.bottom() - client.bottom());
        if (sizes.caption < 0)
            sizes.caption = 0;
    }
    return sizes;
}

int Clamp16(int value)
{
    return value < 0 ? 0 : value > 32767 ? 32767 : value;
}

} // namespace

int GetCaptionHeight(const QWidget* window)
{
    return Clamp16(FrameOf(window).caption);
}

int GetNonClientHeight(const QWidget* window)
{
    return Clamp16(FrameOf(window).height);
}

int GetNonClientWidth(const QWidget* window)
{
    return Clamp16(FrameOf(window).width);
}
