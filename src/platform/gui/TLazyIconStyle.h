#pragma once

#include <QProxyStyle>

// The toolkit's own style, except that its standard icons are read when
// first drawn rather than when asked for. The first icon read from a file
// loads every image plug-in there is, to ask each whether it reads the
// format, and the menu bar asks for one as it is made: well before the
// first picture, which needs none of them. A sub-window without an icon
// of its own shows the wave icon.
class TLazyIconStyle final : public QProxyStyle {
public:
    // Over the given style, or the application's default one; owns it.
    explicit TLazyIconStyle(QStyle* base = nullptr) : QProxyStyle(base) {}

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};
