#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QImage>
#include <QTest>

#include "DisplayFixture.h"
#include "display/TRiffWaveDisplayEdit.h"
#include "support/TRecordingMessageBox.h"
#include "support/WaveFiles.h"
#include "wave/TPeakWorker.h"
#include "wave/TRiffWaveEdit.h"

namespace {

class TPanesDisplay final : public TRiffWaveDisplayEdit {
public:
    TPanesDisplay(TRiffWaveEdit* document, TPeakWorker& worker) : TRiffWaveDisplayEdit(nullptr, document, 200)
    {
        SetPeakWorker(&worker);
    }

protected:
    std::int16_t FullScreenWidth() const override { return 500; }
};

// Channel c's amplitude: each channel shows a loudness of its own.
constexpr int Amplitude(int c)
{
    return 3000 * (c + 1);
}

// frames of 24-bit samples at 8 kHz: channel c alternates ±Amplitude(c)
// from frame to frame.
TBytes Squares(int channels, int frames)
{
    TBytes bytes;
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            const std::int32_t v = (f % 2 ? Amplitude(c) : -Amplitude(c)) * 256;
            for (int b = 0; b < 3; ++b)
                bytes.push_back(static_cast<unsigned char>(static_cast<std::uint32_t>(v) >> (8 * b)));
        }
    return bytes;
}

// The format chunk of an extensible 24-bit file of these channels and mask.
TBytes ExtensibleFile(int channels, std::uint32_t mask, const TBytes& samples)
{
    TBytes format = Extensible(static_cast<std::uint16_t>(channels), 24, 1);
    PutLE16(format, 2, static_cast<std::uint16_t>(channels));
    PutLE32(format, 4, 8000);
    PutLE32(format, 8, 8000u * 3u * static_cast<std::uint32_t>(channels));
    PutLE16(format, 12, static_cast<std::uint16_t>(3 * channels));
    PutLE32(format, 20, mask);
    return Riff({Chunk("fmt ", format), Chunk("data", samples)});
}

class TChannelPanesTest : public testing::Test {
protected:
    TRecordingMessageBox boxes;
    TTestApplication application;
    TTestApplication::TTestWindow owner{&application};
    TTempDir dir;
    TPeakWorker worker{TPeakWorker::TMode::Manual};
    TRiffWaveEdit* primary = nullptr;
    TCountingEdit* view = nullptr;
    std::unique_ptr<TPanesDisplay> display;

    void SetUp() override
    {
        EnsureDisplayApplication();
        setenv("SONIVAL_PROFILE_DIR", dir.Path().c_str(), 1);
    }

    void TearDown() override
    {
        display.reset();
        CloseWaveDocument(primary, view);
        EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
        unsetenv("SONIVAL_PROFILE_DIR");
    }

    void OpenFile(const TBytes& file, int width = 600, int height = 600)
    {
        WriteBytes(dir.File("m.wav"), file);
        primary = new TRiffWaveEdit(dir.File("m.wav").c_str(), &owner, true);
        ASSERT_EQ(owner.Status, 0);
        view = new TCountingEdit(*primary);
        display = std::make_unique<TPanesDisplay>(view, worker);
        display->SetupWindow();
        display->resize(width, height);
        display->show();
        Settle();
    }

    void Settle()
    {
        for (int i = 0; i < 200 && (display->IsRescanPending() || display->IsScanning()); ++i)
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        ASSERT_FALSE(display->IsRescanPending() || display->IsScanning());
    }

    // Every valid point of channel c shows its square's extremes.
    void ExpectChannelsApart(int channels)
    {
        for (int c = 0; c < channels; ++c) {
            const auto& lower = display->GetView().MinPoints(c);
            const auto& upper = display->GetView().MaxPoints(c);
            ASSERT_EQ(display->GetPane(c)->GetPointCount(), display->GetPointsValid()) << "channel " << c;
            for (int i = 0; i < display->GetPointsValid(); ++i) {
                ASSERT_EQ(lower[std::size_t(i)].y, -Amplitude(c)) << "channel " << c << " point " << i;
                ASSERT_EQ(upper[std::size_t(i)].y, Amplitude(c)) << "channel " << c << " point " << i;
            }
        }
    }

    static QImage Picture(TGraph* pane) { return pane->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

} // namespace

// Six channels: six panes of one height, one under the other, each showing
// its own channel, sampled and then exact; scale to fit fits each pane to
// its own channel.
TEST_F(TChannelPanesTest, SixChannelsGetSixPanesOfEqualHeight)
{
    OpenFile(ExtensibleFile(6, 0x3F, Squares(6, 40000)));
    ASSERT_EQ(display->ChannelCount(), 6);
    ASSERT_EQ(display->GetPane(6), nullptr);
    for (int c = 0; c < 6; ++c) {
        TGraph* pane = display->GetPane(c);
        ASSERT_NE(pane, nullptr);
        EXPECT_EQ(pane->geometry(), QRect(0, 100 * c, 600, 100)) << "channel " << c;
    }
    ExpectChannelsApart(6);
    worker.RunAll();
    QCoreApplication::processEvents();
    ASSERT_TRUE(display->IsExact());
    ExpectChannelsApart(6);
    // One scale for all: the loudest channel's.
    display->SetScaleMode(1);
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(display->GetPane(c)->GetYRange(), TGraphRange(-Amplitude(5), Amplitude(5))) << "channel " << c;
    display->SetScaleMode(0);
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(display->GetPane(c)->GetYRange(), TGraphRange(-32768, 32767)) << "channel " << c;

    // Zoomed in and out again: every channel's points follow.
    display->SetSelection(view->SampleToTime(10000), view->SampleToTime(12000));
    display->ZoomIn();
    Settle();
    ExpectChannelsApart(6);
    display->ZoomOut();
    Settle();
    ExpectChannelsApart(6);
}

// However low the display, the panes share its height without overlapping,
// and a repaint of panes a few rows high (or none) is harmless.
TEST_F(TChannelPanesTest, PanesShareWhatHeightThereIs)
{
    OpenFile(ExtensibleFile(32, 0, Squares(32, 4000)), 300, 700);
    for (const int height : {700, 95, 31, 7, 0}) {
        SCOPED_TRACE(height);
        display->resize(300, height);
        QCoreApplication::processEvents();
        const int share = height / 32;
        for (int c = 0; c < 32; ++c) {
            const QRect g = display->GetPane(c)->geometry();
            ASSERT_EQ(g, QRect(0, share * c, 300, share)) << "channel " << c;
        }
        display->repaint();
        for (int c = 0; c < 32; c += 7)
            Picture(display->GetPane(c));
    }
}

// A selection made in any pane shows in every pane, and the play marker
// stands in every pane.
TEST_F(TChannelPanesTest, TheSelectionAndThePlayMarkerReachEveryPane)
{
    OpenFile(ExtensibleFile(6, 0x3F, Squares(6, 40000)));
    TGraph* fourth = display->GetPane(3);
    QTest::mousePress(fourth, Qt::LeftButton, Qt::NoModifier, QPoint(120, 50));
    QTest::mouseMove(fourth, QPoint(300, 60));
    QTest::mouseRelease(fourth, Qt::LeftButton, Qt::NoModifier, QPoint(300, 60));
    QCoreApplication::processEvents();
    const TGraphRange band = display->GetPane(0)->GetSelection();
    EXPECT_LT(band.first, band.second);
    EXPECT_LT(view->SelectionStart(), view->SelectionEnd());
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(display->GetPane(c)->GetSelection(), band) << "channel " << c;
    // The band's tint in every pane, at its middle, above the waveform's rows.
    const int middle = (display->GetPane(0)->LogicalToDevice({band.first, 0}).x() +
                        display->GetPane(0)->LogicalToDevice({band.second, 0}).x()) / 2;
    const QRgb tint = display->GetPane(0)->SelectionColor().rgb();
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(Picture(display->GetPane(c)).pixel(middle, 2), tint) << "channel " << c;

    display->SetPosition(view->SampleToTime(30000));
    QCoreApplication::processEvents();
    const int x = display->GetPane(0)->LogicalToDevice({display->MarkerX(), 0}).x();
    const QRgb ink = display->GetPositionPen().color().rgb();
    for (int c = 0; c < 6; ++c) {
        const QImage picture = Picture(display->GetPane(c));
        EXPECT_EQ(picture.pixel(x, 3), ink) << "channel " << c;
        EXPECT_EQ(picture.pixel(x, 97), ink) << "channel " << c;
    }
}

// More than two channels: each pane names its channel at its top left,
// from the mask; stereo panes stay as they were, without names.
TEST_F(TChannelPanesTest, PanesOfMoreThanTwoChannelsShowTheirNames)
{
    OpenFile(ExtensibleFile(6, 0x3F, Squares(6, 8000)));
    const std::vector<std::string> expected = {"FL", "FR", "FC", "LFE", "BL", "BR"};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(display->ChannelName(c), expected[std::size_t(c)]);
    auto inked = [this](int c) {
        TGraph* pane = display->GetPane(c);
        const QImage picture = Picture(pane);
        // Dark text on the light base, however smoothed.
        const bool dark = qGray(pane->palette().color(QPalette::Text).rgb()) < 128;
        int count = 0;
        // Right of the play marker, which stands at the start.
        for (int y = 0; y < 14; ++y)
            for (int x = 4; x < 40; ++x)
                count += (qGray(picture.pixel(x, y)) < 128) == dark;
        return count;
    };
    for (int c = 0; c < 6; ++c)
        EXPECT_GT(inked(c), 5) << "channel " << c;

    display.reset();
    CloseWaveDocument(primary, view);
    OpenFile(ExtensibleFile(2, 0x3, Squares(2, 8000)));
    EXPECT_FALSE(display->ShowsChannelNames());
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(inked(c), 0) << "channel " << c;
}
