/*
 * Checks that a lazy style puts off asking its wrapped style for a standard icon until that icon
 * is drawn. Each test wraps a fresh counting style, takes an icon from the lazy style, then reads
 * the counter or compares rendered pixels.
 */
#include <gtest/gtest.h>

#include <memory>

#include <QCommonStyle>
#include <QImage>
#include <QPixmap>
#include <QStyleOption>

#include "platform/gui/AppIcons.h"
#include "platform/gui/TLazyIconStyle.h"
#include "shell/ShellTestApp.h"

namespace {

// A style that counts the standard icons asked of it.
class TCountingStyle final : public QCommonStyle {
public:
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override
    {
        ++asked;
        return QCommonStyle::standardIcon(which, option, widget);
    }
    mutable int asked = 0;
};

// QImage equality also compares formats, so both sides are brought to one format first.
QImage Pixels(const QIcon& icon)
{
    return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

class TLazyIconStyleTest : public testing::Test {
protected:
    void SetUp() override
    {
        SharedApp();
        counting = new TCountingStyle;
        style = std::make_unique<TLazyIconStyle>(counting);
    }
    TCountingStyle* counting = nullptr; // owned by the lazy style
    std::unique_ptr<TLazyIconStyle> style;
};

TEST_F(TLazyIconStyleTest, AStandardIconIsMadeWhenFirstDrawnAndThenKept)
{
    const QIcon icon = style->standardIcon(QStyle::SP_DialogOkButton);
    EXPECT_EQ(counting->asked, 0);

    // A separate instance supplies the expected pixels, so its request does not raise the counter
    // under test.
    TCountingStyle plain;
    const QImage expected = Pixels(plain.standardIcon(QStyle::SP_DialogOkButton, nullptr, nullptr));
    ASSERT_FALSE(expected.isNull());
    EXPECT_EQ(Pixels(icon), expected);
    EXPECT_FALSE(icon.isNull());
    // Drawing a second time must leave the count at 1.
    Pixels(icon);
    EXPECT_EQ(counting->asked, 1);
}

TEST_F(TLazyIconStyleTest, AnIconAskedWithAnOptionIsMadeAtOnce)
{
    QStyleOption option;
    style->standardIcon(QStyle::SP_DialogOkButton, &option);
    EXPECT_EQ(counting->asked, 1);
}

TEST_F(TLazyIconStyleTest, ASubWindowWithoutAnIconShowsTheWaveIcon)
{
    const QIcon icon = style->standardIcon(QStyle::SP_TitleBarMenuButton);
    EXPECT_EQ(Pixels(icon), Pixels(WaveIcon()));
    EXPECT_EQ(counting->asked, 0);
}

TEST_F(TLazyIconStyleTest, AnIconThatOutlivesItsStyleIsEmpty)
{
    const QIcon icon = style->standardIcon(QStyle::SP_DialogOkButton);
    // This also destroys the wrapped style, so counting dangles from here on; only icon may still
    // be used.
    style.reset();
    EXPECT_TRUE(icon.pixmap(16, 16).isNull());
}

} // namespace
