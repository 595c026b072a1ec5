#include "platform/gui/TLazyIconStyle.h"

#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include "platform/gui/AppIcons.h"

namespace {

// Set while the base style makes a deferred icon, which may ask its proxy.
bool resolving = false;

// Stands for a standard icon until something needs its pixels or sizes.
class TLazyIconEngine final : public QIconEngine {
public:
    TLazyIconEngine(const QStyle* style, QStyle::StandardPixmap which, const QWidget* widget)
        : style(style), widget(widget), which(which)
    {
    }

    QIconEngine* clone() const override { return new TLazyIconEngine(*this); }
    QString key() const override { return QStringLiteral("TLazyIconEngine"); }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return Icon().pixmap(size, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().availableSizes(mode, state);
    }
    QString iconName() override { return Icon().name(); }
    bool isNull() override { return Icon().isNull(); }

private:
    const QIcon& Icon()
    {
        if (!loaded) {
            loaded = true;
            // The widget it was asked for may have gone since; the icon does not depend on it.
            if (style) {
                resolving = true;
                icon = style->standardIcon(which, nullptr, widget);
                resolving = false;
            }
        }
        return icon;
    }

    QPointer<const QStyle> style;
    QPointer<const QWidget> widget;
    QStyle::StandardPixmap which;
    bool loaded = false;
    QIcon icon;
};

} // namespace

QIcon TLazyIconStyle::standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const
{
    // An option describes one moment's state: an icon asked with one is made at once.
    if (option || resolving)
        return QProxyStyle::standardIcon(which, option, widget);
    // Every sub-window here holds a wave, and a sub-window asks for this as
    // it is made, before it is given its own.
    if (which == SP_TitleBarMenuButton)
        return WaveIcon();
    return QIcon(new TLazyIconEngine(baseStyle(), which, widget));
}
