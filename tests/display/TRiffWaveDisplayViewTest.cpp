#include <gtest/gtest.h>

#include "../support/ManualPeaks.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "DisplayFixture.h"
#include "display/TRiffWaveDisplay.h"
#include "foundation/Profile.h"
#include "platform/TProfileFile.h"
#include "support/TRecordingMessageBox.h"
#include "support/WaveFiles.h"
#include "wave/TRiffWaveEdit.h"

namespace {

QtMessageHandler previousHandler = nullptr;

// The offscreen platform cannot grab the mouse and says so on every drag.
void QuietGrabWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (!message.contains(QLatin1String("grabbing the mouse")))
        previousHandler(type, context, message);
}

// The application, with the grab warnings quietened when this makes it.
void EnsureApp()
{
    if (!QCoreApplication::instance())
        previousHandler = qInstallMessageHandler(QuietGrabWarnings);
    EnsureDisplayApplication();
}

class TTestDisplay final : public TRiffWaveDisplay {
public:
    explicit TTestDisplay(TRiffWaveEdit* document) : TRiffWaveDisplay(nullptr, document, 1)
    {
        SetPeakWorker(&ManualPeaks());
    }

    void ScanMinMax(double samplesPerPoint, double samplesReadPerPoint, std::int16_t* min0, std::int16_t* max0,
                    std::int16_t* min1, std::int16_t* max1) override
    {
        ++scans;
        TRiffWaveDisplay::ScanMinMax(samplesPerPoint, samplesReadPerPoint, min0, max0, min1, max1);
    }

    int scans = 0;

protected:
    std::int16_t FullScreenWidth() const override { return 1920; }
};

struct TNotified {
    std::vector<std::pair<TTime, TTime>> selections;
    std::vector<std::int32_t> lengths;
    std::vector<TTime> positions;
};

using TFrame = std::pair<int, int>;

QRgb Inverted(QRgb c)
{
    return qRgb(255 - qRed(c), 255 - qGreen(c), 255 - qBlue(c));
}

// 6400 frames of 16-bit mono at 11,025 Hz over 64 points: 100 samples a
// point, every one read. Each point alternates ±(1000 + 300 k), so the
// envelopes widen from left to right and leave the pane's top rows empty.
// The display is 256 wide: one point is 4 pixels.
class TDisplayViewTest : public testing::Test {
protected:
    static constexpr int kFrames = 6400;
    static constexpr int kWidth = 256;
    static constexpr int kHeight = 160;

    TRecordingMessageBox boxes;
    TTestApplication application;
    TTestApplication::TTestWindow owner{&application};
    TTempDir dir;
    TRiffWaveEdit* primary = nullptr;
    TCountingEdit* view = nullptr;
    std::unique_ptr<TTestDisplay> display;
    TNotified notified;

    void SetUp() override
    {
        EnsureApp();
        setenv("SONIVAL_PROFILE_DIR", dir.Path().c_str(), 1);
        Set("NTotalPoints", 64);
    }

    void TearDown() override
    {
        Close();
        unsetenv("SONIVAL_PROFILE_DIR");
    }

    void Close()
    {
        display.reset();
        CloseWaveDocument(primary, view);
        primary = nullptr;
        view = nullptr;
        EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    }

    static void Set(const char* key, std::int16_t value)
    {
        ASSERT_TRUE(WriteProfileInt("TRiffWaveDisplay", key, value));
    }

    static void SetText(const char* key, const std::string& text)
    {
        ReadProfileInt("TRiffWaveDisplay", "NTotalPoints", 0, 0, 0); // names the application first
        ASSERT_TRUE(TProfileFile(ProfileFilePath(ProfileFileName()))
                        .WriteString(ProfileSectionName("TRiffWaveDisplay"), key, text));
    }

    static TBytes Samples(int channels)
    {
        TBytes bytes;
        for (int f = 0; f < kFrames; ++f) {
            const int a = 1000 + 300 * (f / 100);
            for (int c = 0; c < channels; ++c) {
                const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(f % 2 ? a : -a / (c + 1)));
                bytes.push_back(static_cast<unsigned char>(v & 0xFF));
                bytes.push_back(static_cast<unsigned char>(v >> 8));
            }
        }
        return bytes;
    }

    // A shown, settled display over the document.
    void Open(int channels = 1, const TBytes* samples = nullptr)
    {
        primary = OpenWaveFile(dir, owner, {.channels = static_cast<std::uint16_t>(channels), .rate = 11025, .bits = 16},
                               samples ? *samples : Samples(channels));
        ASSERT_EQ(owner.Status, 0);
        view = new TCountingEdit(*primary);
        display = std::make_unique<TTestDisplay>(view);
        display->SetSelectionNotify(
            [this](const TTime& start, const TTime& end) { notified.selections.emplace_back(start, end); });
        display->SetLengthNotify([this](std::int32_t total) { notified.lengths.push_back(total); });
        display->SetPositionNotify([this](const TTime& time) { notified.positions.push_back(time); });
        display->SetupWindow();
        display->resize(kWidth, kHeight);
        display->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(display.get()));
        ASSERT_TRUE(Settle());
    }

    bool Settle()
    {
        for (int i = 0; i < 100; ++i) {
            if (!display->IsRescanPending() && !display->IsScanning())
                return true;
            QCoreApplication::processEvents();
        }
        return false;
    }

    TTime T(std::int32_t sample) const { return view->SampleToTime(sample); }
    std::int32_t S(const TTime& time) const { return view->TimeToSample(time); }
    TTime Length() const { return T(kFrames); }
    TGraph* Pane(int c = 0) const { return display->GetPane(c); }
    const TDisplayView& View() const { return display->GetView(); }
    std::pair<std::int32_t, std::int32_t> ViewSamples() const { return {S(View().start), S(View().end)}; }

    void Select(std::int32_t from, std::int32_t to) { display->SetSelection(T(from), T(to)); }

    void Drag(int from, int to, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mousePress(Pane(), Qt::LeftButton, modifiers, {from, 20});
        QTest::mouseMove(Pane(), {(from + to) / 2, 20});
        QTest::mouseMove(Pane(), {to, 20});
        QTest::mouseRelease(Pane(), Qt::LeftButton, modifiers, {to, 20});
    }

    QImage Render(int c = 0) const { return Pane(c)->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

TEST(TColourTextTest, ParsesThreeIntegersBetweenAnyCharacters)
{
    const QColor fallback(1, 2, 3);
    struct TCase {
        const char* text;
        QColor expected;
    };
    const TCase cases[] = {
        {"{0, 0, 255}", QColor(0, 0, 255)},
        {"{0, 0, 256}", QColor(0, 0, 0)}, // the low 8 bits
        {" { 10 , 20 , 30 } ", QColor(10, 20, 30)},
        {"(7;8;9)", QColor(7, 8, 9)},
        {"{-1, 511, 7}", QColor(255, 255, 7)},
        {"red", fallback},
        {"{1, 2, 3", fallback}, // no closing character
        {"", fallback},
        {"{1, x, 3}", fallback},
        {"{99999999999999999999999, 0, 0}", fallback},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TRiffWaveDisplay::ParseColorText(c.text, fallback), c.expected) << c.text;
}

TEST_F(TDisplayViewTest, PensComeFromTheSettings)
{
    SetText("LeftChannelPenColor", "{10, 20, 30}");
    SetText("RightChannelPenColor", "green");
    SetText("PositionPenColor", "{0, 160, 0}");
    Set("PenWidth", 3);
    Set("PositionPenWidth", 4);
    Open(2);
    EXPECT_EQ(display->GetPen(0).color(), QColor(10, 20, 30));
    EXPECT_EQ(display->GetPen(0).width(), 3);
    EXPECT_EQ(display->GetPen(1).color(), QColor(255, 0, 0)); // unreadable: the right channel's fallback
    EXPECT_EQ(display->GetPositionPen().color(), QColor(0, 160, 0));
    EXPECT_EQ(display->GetPositionPen().width(), 4);
    EXPECT_EQ(display->GetFramePen().style(), Qt::DotLine);
    EXPECT_EQ(display->GetFramePen().width(), 3);
    Close();

    // Defaults: blue, red, and the highlight colour for the marker.
    SetText("LeftChannelPenColor", "{0, 0, 255}");
    SetText("RightChannelPenColor", "{255, 0, 0}");
    SetText("PositionPenColor", "");
    Set("PenWidth", 99); // out of bounds: 10
    Open(2);
    EXPECT_EQ(display->GetPen(0).color(), QColor(0, 0, 255));
    EXPECT_EQ(display->GetPen(1).color(), QColor(255, 0, 0));
    EXPECT_EQ(display->GetPen(0).width(), 10);
    EXPECT_EQ(display->GetPositionPen().color(), display->palette().color(QPalette::Highlight));
}

TEST_F(TDisplayViewTest, PanesFillTheClientAreaAndResizingNeverScans)
{
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        Open(channels);
        const int scans = display->scans;
        display->resize(300, 201);
        if (channels == 1) {
            EXPECT_EQ(Pane(0)->geometry(), QRect(0, 0, 300, 201));
        } else {
            EXPECT_EQ(Pane(0)->geometry(), QRect(0, 0, 300, 100));
            EXPECT_EQ(Pane(1)->geometry(), QRect(0, 100, 300, 100));
        }
        // Zoomed, the scroll bar takes its height from the bottom.
        Select(1000, 2600);
        display->ZoomIn();
        const int bar = display->GetScrollBar()->height();
        EXPECT_TRUE(display->GetScrollBar()->isVisible());
        EXPECT_EQ(display->GetScrollBar()->geometry().bottom(), 200);
        EXPECT_EQ(Pane(channels - 1)->geometry().bottom(), channels == 1 ? 200 - bar : (201 - bar) / 2 * 2 - 1);
        const int zoomedScans = display->scans;
        display->resize(280, 180);
        EXPECT_EQ(display->scans, zoomedScans);
        EXPECT_EQ(scans + 1, zoomedScans);
        Close();
    }
}

TEST_F(TDisplayViewTest, TimesAndPointsAndScaleToFit)
{
    Open();
    EXPECT_EQ(display->TimeToPoint(View().start), 1);
    EXPECT_EQ(display->PointToTime(0), View().start);
    EXPECT_EQ(display->TimeToPoint(T(1050)), 11);
    EXPECT_EQ(display->PointToTime(10), T(1000));

    display->SetScaleMode(1);
    EXPECT_EQ(Pane()->GetYRange(), TGraphRange(-(1000 + 300 * 63), 1000 + 300 * 63));
    EXPECT_EQ(display->GetScaleMode(), 1);
    display->SetScaleMode(0);
    EXPECT_EQ(Pane()->GetYRange(), TGraphRange(-32768, 32767));

    // Zoomed in on a stretch past the data: nothing to fit, the normal scale.
    Select(kFrames + 100, kFrames + 100);
    display->ZoomIn();
    display->SetScaleMode(1);
    EXPECT_EQ(Pane()->GetYRange(), TGraphRange(-32768, 32767));
}

TEST_F(TDisplayViewTest, DragPastEitherSideOfThePaneClampsToTheDocument)
{
    Open();
    struct TCase {
        int from, to;
        std::int32_t start, end;
    };
    const TCase cases[] = {
        {40, -30, 0, 999},             // left past the pane: from 0 up to the frame at 40
        {40, 300, 1000, kFrames - 1},  // right past the end: to the last frame, which it takes
        {300, 400, kFrames, kFrames},  // wholly past the end
        {120, 40, 1000, 2999},         // right to left: the frames from 40 up to 120
        {80, 80, 2000, 2000},          // a click: the empty range there
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        notified = {};
        Drag(c.from, c.to);
        EXPECT_FALSE(display->IsSelecting());
        EXPECT_EQ(S(display->GetSelectionStart()), c.start);
        EXPECT_EQ(S(display->GetSelectionEnd()), c.end);
        // The play position moves to the selection's start.
        EXPECT_EQ(S(display->GetPosition()), c.start);
        ASSERT_FALSE(notified.positions.empty());
        EXPECT_EQ(S(notified.positions.back()), c.start);
        // While dragging the owner hears the stored selection; at the end the new one.
        ASSERT_GE(notified.selections.size(), 3u);
        EXPECT_EQ(S(notified.selections.back().first), c.start);
        EXPECT_EQ(S(notified.selections.back().second), c.end);
    }
}

TEST_F(TDisplayViewTest, ShiftClickMovesTheNearerEnd)
{
    Open();
    struct TCase {
        int at; // the band of 1000 … 3000 covers pixels 44 … 124
        std::int32_t start, end;
    };
    const TCase cases[] = {
        {56, 1400, 3000},  // near the start
        {100, 1000, 2499}, // near the end: up to the frame clicked
        {84, 1000, 2099},  // a tie: the end moves
        {200, 1000, 4999}, // beyond the end
        {8, 200, 3000},    // before the start
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.at);
        Select(1000, 3000);
        QTest::mouseClick(Pane(), Qt::LeftButton, Qt::ShiftModifier, {c.at, 30});
        EXPECT_EQ(S(display->GetSelectionStart()), c.start);
        EXPECT_EQ(S(display->GetSelectionEnd()), c.end);
    }
    // Dragged across the anchor, the ends swap.
    Select(1000, 3000);
    Drag(120, 20, Qt::ShiftModifier);
    EXPECT_EQ(S(display->GetSelectionStart()), 500);
    EXPECT_EQ(S(display->GetSelectionEnd()), 999);
}

// Over full-scale noise the band fills every row: the selection shows by the
// band's own colour, apart from the band outside and from the selection's
// background, in every channel's pane.
TEST_F(TDisplayViewTest, ASelectionShowsOverFullScaleNoise)
{
    TBytes noise;
    std::uint32_t seed = 7;
    for (int i = 0; i < kFrames * 2; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Every point holds both full-scale ends among its frames.
        const std::uint16_t v = i % 7 == 0 ? 0x7FFF : i % 7 == 3 ? 0x8000 : static_cast<std::uint16_t>(seed >> 16);
        noise.push_back(static_cast<unsigned char>(v & 0xFF));
        noise.push_back(static_cast<unsigned char>(v >> 8));
    }
    Open(2, &noise);
    Drag(80, 160);
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(testing::Message() << "channel " << c);
        const QImage image = Render(c);
        const QRgb outside = display->GetPen(c).color().rgb();
        const QRgb inside = Pane(c)->SelectedBandColor().rgb();
        EXPECT_NE(inside, outside);
        EXPECT_NE(inside, Pane(c)->SelectionColor().rgb());
        for (const int y : {2, kHeight / 4, kHeight / 2 - 3})
            for (const int x : {20, 70, 90, 120, 150, 200}) {
                const bool selected = x >= 80 && x < 160;
                EXPECT_EQ(image.pixel(x, y), selected ? inside : outside) << x << "," << y;
            }
    }
}

TEST_F(TDisplayViewTest, ADragToAPanesEdgeColumnReachesTheFirstOrLastFrame)
{
    // 640 points over 256 columns: the last column stands two points short
    // of the end, as a maximised window's does at the screen's edge.
    Set("NTotalPoints", 640);
    Open();
    struct TCase {
        int from, to;
        std::int32_t start, end;
    };
    const TCase cases[] = {
        {100, kWidth - 1, 2500, kFrames - 1},
        {100, 0, 0, 2499},
        {0, kWidth - 1, 0, kFrames - 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        Drag(c.from, c.to);
        EXPECT_EQ(S(display->GetSelectionStart()), c.start);
        EXPECT_EQ(S(display->GetSelectionEnd()), c.end);
    }
}

TEST_F(TDisplayViewTest, BusyDisplayIgnoresTheMouseAndShowsTheHourglass)
{
    Open();
    Select(1000, 2000);
    display->BeginBusy();
    EXPECT_EQ(display->cursor().shape(), Qt::WaitCursor);
    Drag(40, 200);
    EXPECT_FALSE(display->IsSelecting());
    EXPECT_EQ(S(display->GetSelectionEnd()), 2000);
    display->ZoomIn();
    EXPECT_FALSE(display->IsZoomed());
    display->EndBusy();
    EXPECT_EQ(display->cursor().shape(), Qt::ArrowCursor);

    // A scan shows the hourglass while it reads.
    Qt::CursorShape during = Qt::ArrowCursor;
    view->beforeRead = [&](TCountingEdit&) { during = display->cursor().shape(); };
    display->DocumentChanged();
    EXPECT_EQ(during, Qt::WaitCursor);
    EXPECT_EQ(display->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(TDisplayViewTest, TwoZoomLevelsAndBackWithoutReading)
{
    Open();
    const std::vector<TGraphPoint> outer = View().maxPoints0;
    const int readsOuter = view->reads;

    Select(1000, 2600);
    display->ZoomIn();
    EXPECT_EQ(display->ZoomDepth(), 1u);
    EXPECT_EQ(ViewSamples(), std::make_pair(1000, 2600));
    EXPECT_TRUE(display->GetScrollBar()->isVisible());
    EXPECT_EQ(display->GetScrollBar()->maximum(), 64);
    // 16 points of the outer view become the 64 of this one: 25 samples each.
    EXPECT_EQ(View().maxPoints0[0].y, 1000 + 300 * 10);
    EXPECT_EQ(View().maxPoints0[63].y, 1000 + 300 * 25);
    const std::vector<TGraphPoint> middle = View().maxPoints0;
    const int readsMiddle = view->reads;
    EXPECT_GT(readsMiddle, readsOuter);

    // An empty selection shows exactly one sample a point from its time.
    Select(1500, 1500);
    display->ZoomIn();
    EXPECT_EQ(display->ZoomDepth(), 2u);
    EXPECT_EQ(ViewSamples(), std::make_pair(1500, 1564));
    EXPECT_GT(view->reads, readsMiddle);
    const int readsInner = view->reads;

    display->ZoomOut();
    EXPECT_EQ(display->ZoomDepth(), 1u);
    EXPECT_EQ(ViewSamples(), std::make_pair(1000, 2600));
    EXPECT_EQ(View().maxPoints0.size(), middle.size());
    EXPECT_EQ(View().maxPoints0[40].y, middle[40].y);
    EXPECT_TRUE(display->GetScrollBar()->isVisible());
    display->ZoomOut();
    EXPECT_FALSE(display->IsZoomed());
    EXPECT_EQ(ViewSamples(), std::make_pair(0, kFrames));
    EXPECT_FALSE(display->GetScrollBar()->isVisible());
    for (std::size_t i = 0; i < outer.size(); ++i)
        ASSERT_EQ(View().maxPoints0[i].y, outer[i].y) << i;
    EXPECT_EQ(Pane()->GetPointCount(), 64);
    EXPECT_EQ(view->reads, readsInner);
    // Out at the whole document a zoom-out changes nothing.
    display->ZoomOut();
    EXPECT_EQ(ViewSamples(), std::make_pair(0, kFrames));
    EXPECT_EQ(view->reads, readsInner);
}

TEST_F(TDisplayViewTest, KeysScrollTheZoomedViewAndStopAtTheEnds)
{
    Open();
    // Not zoomed: the whole document is in view and nothing scrolls.
    QTest::keyClick(display.get(), Qt::Key_PageDown);
    EXPECT_EQ(ViewSamples(), std::make_pair(0, kFrames));

    Select(0, 1600);
    display->ZoomIn();
    // A time maps to one more than its point: the view at the start stands at 1.
    EXPECT_EQ(display->GetScrollPos(), 1);
    const int scans = display->scans;
    std::vector<std::int32_t> starts;
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(display.get(), Qt::Key_PageDown);
        starts.push_back(ViewSamples().first);
        EXPECT_EQ(ViewSamples().second - ViewSamples().first, 1600);
    }
    // 90 % of 1600 a page, held at the end.
    EXPECT_EQ(starts, (std::vector<std::int32_t>{1440, 2880, 4320, 4800, 4800, 4800}));
    EXPECT_EQ(display->GetScrollPos(), 64);
    EXPECT_EQ(display->GetScrollBar()->value(), 64);
    EXPECT_EQ(display->scans, scans + 6);

    QTest::keyClick(display.get(), Qt::Key_Left); // 5 % of 1600
    EXPECT_EQ(ViewSamples(), std::make_pair(4720, 6320));
    EXPECT_TRUE(display->HandleCommand(TRiffWaveDisplay::CM_SCROLLLINEDOWN));
    EXPECT_EQ(ViewSamples(), std::make_pair(4800, 6400));
    EXPECT_FALSE(display->HandleCommand(600));
    for (int i = 0; i < 5; ++i)
        display->HandleCommand(TRiffWaveDisplay::CM_SCROLLPAGEUP);
    EXPECT_EQ(ViewSamples(), std::make_pair(0, 1600)); // the length kept at the start
    EXPECT_EQ(display->GetScrollPos(), 1);
    QTest::keyClick(display.get(), Qt::Key_Right);
    EXPECT_EQ(ViewSamples(), std::make_pair(80, 1680));
    // The scroll bar's own arrows and page areas scroll the same way.
    display->GetScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(ViewSamples(), std::make_pair(1520, 3120));
    EXPECT_EQ(display->GetScrollBar()->value(), display->GetScrollPos());
}

TEST_F(TDisplayViewTest, PageAsLongAsALineWhenTheSettingsCross)
{
    Set("ScrollLinePercent", 100);
    Set("ScrollPagePercent", 10); // raised to the line's
    Open();
    Select(0, 1600);
    display->ZoomIn();
    display->HandleCommand(TRiffWaveDisplay::CM_SCROLLPAGEDOWN);
    EXPECT_EQ(ViewSamples(), std::make_pair(1600, 3200));
    display->HandleCommand(TRiffWaveDisplay::CM_SCROLLLINEDOWN);
    EXPECT_EQ(ViewSamples(), std::make_pair(3200, 4800));
}

TEST_F(TDisplayViewTest, ThumbDragShowsTheWholeDocumentWithAFrame)
{
    Open();
    Select(0, 1600);
    display->ZoomIn();
    const int reads = view->reads;
    QScrollBar* bar = display->GetScrollBar();

    // A release with no drag before it moves nothing.
    display->HorizontalScroll(TRiffWaveDisplay::ThumbPosition, 40);
    EXPECT_EQ(ViewSamples(), std::make_pair(0, 1600));
    EXPECT_EQ(display->ZoomDepth(), 1u);

    bar->setSliderDown(true);
    bar->setSliderPosition(20);
    bar->setSliderPosition(32);
    EXPECT_TRUE(display->IsThumbDragging());
    EXPECT_EQ(display->ZoomDepth(), 2u);
    EXPECT_EQ(ViewSamples(), std::make_pair(0, kFrames));
    // Thumb at 32 of 64: 3200 − 1600 × 32 / 64 = 2400 … 4000.
    EXPECT_EQ(display->GetScrollFrame(), TFrame(25, 41));
    EXPECT_EQ(Pane()->GetSelection(), TGraphRange(1, 17));
    // The dotted frame's sides run down the pane.
    const QImage image = Render();
    const QRgb frame = display->GetFramePen().color().rgb();
    // Drawn over the background it is its own colour; over the filled
    // waveform, the pen's colour combined with it (not source xor destination).
    const QRgb ink = display->GetPen(0).color().rgb();
    const QRgb overInk = qRgb(255 - (qRed(frame) ^ qRed(ink)), 255 - (qGreen(frame) ^ qGreen(ink)),
                              255 - (qBlue(frame) ^ qBlue(ink)));
    for (int x : {100, 164}) {
        int dots = 0;
        for (int y = 0; y < image.height(); ++y)
            dots += image.pixel(x, y) == frame || image.pixel(x, y) == overInk;
        EXPECT_GT(dots, image.height() / 4) << x;
    }
    // Zooming and keys wait for the drag to end.
    display->ZoomOut();
    display->HandleCommand(TRiffWaveDisplay::CM_SCROLLPAGEDOWN);
    EXPECT_EQ(display->ZoomDepth(), 2u);

    bar->setSliderDown(false);
    EXPECT_FALSE(display->IsThumbDragging());
    EXPECT_EQ(display->ZoomDepth(), 1u);
    EXPECT_EQ(ViewSamples(), std::make_pair(2400, 4000));
    EXPECT_EQ(display->GetScrollFrame(), TFrame(0, 0));
    EXPECT_EQ(bar->value(), 32);
    // The whole document came from its cache; only the new stretch was read.
    EXPECT_GT(view->reads, reads);
    const int afterDrag = view->reads;

    display->ZoomOut();
    EXPECT_EQ(ViewSamples(), std::make_pair(0, kFrames));
    EXPECT_EQ(view->reads, afterDrag);
    EXPECT_EQ(View().maxPoints0[63].y, 1000 + 300 * 63);
}

TEST_F(TDisplayViewTest, MarkerSurvivesRepaintsAndStopsAtTheEnd)
{
    SetText("PositionPenColor", "{0, 160, 0}");
    Open(2);
    const QRgb green = qRgb(0, 160, 0);
    notified = {};
    display->SetPosition(T(3000));
    EXPECT_EQ(display->GetPositionX(), 30);
    for (int c : {0, 1}) {
        SCOPED_TRACE(c);
        const int x = Pane(c)->LogicalToDevice({30, 0}).x();
        QImage image = Render(c);
        EXPECT_EQ(image.pixel(x, 2), green);
        EXPECT_EQ(image.pixel(x + 4, 2), Pane(c)->palette().color(QPalette::Base).rgb());
        Pane(c)->repaint();
        image = Render(c);
        EXPECT_EQ(image.pixel(x, 2), green);
    }

    // Past the end: the end is stored, the owner hears the time as given,
    // the marker stands on the last point it can.
    display->SetPosition(T(kFrames + 5000));
    EXPECT_EQ(display->GetPosition(), Length());
    ASSERT_EQ(notified.positions.size(), 2u);
    EXPECT_EQ(notified.positions.back(), T(kFrames + 5000));
    EXPECT_EQ(display->GetPositionX(), 63);
    EXPECT_EQ(display->MarkerX(), 62);
    EXPECT_EQ(Render().pixel(Pane()->LogicalToDevice({62, 0}).x(), 2), green);

    // A zoomed view keeps the marker where the time is.
    display->SetPosition(T(1200));
    Select(1000, 2600);
    display->ZoomIn();
    EXPECT_EQ(display->GetPositionX(), 8);
    display->ZoomOut();
    EXPECT_EQ(display->GetPositionX(), 12);
}

// Moving the marker repaints its old columns and its new ones, not the pane.
TEST_F(TDisplayViewTest, TheMarkerRepaintsOnlyItsColumns)
{
    Open();
    display->SetPosition(T(1000));
    QCoreApplication::processEvents();
    struct TPaints : QObject {
        std::vector<QRect> rects;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                for (const QRect& r : static_cast<QPaintEvent*>(event)->region())
                    rects.push_back(r);
            return false;
        }
    } paints;
    Pane()->installEventFilter(&paints);
    const int before = Pane()->LogicalToDevice({display->MarkerX(), 0}).x();
    display->SetPosition(T(5000));
    const int after = Pane()->LogicalToDevice({display->MarkerX(), 0}).x();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    Pane()->removeEventFilter(&paints);
    ASSERT_FALSE(paints.rects.empty());
    int width = 0;
    for (const QRect& r : paints.rects) {
        width += r.width();
        EXPECT_TRUE(r.contains(QPoint(before, 2)) || r.contains(QPoint(after, 2))) << r.x() << "+" << r.width();
    }
    EXPECT_LE(width, 20);
}

// Inside the selection's band the marker is as plain as outside it, over
// the band and over the picture alike.
TEST_F(TDisplayViewTest, MarkerIsPlainInsideTheSelection)
{
    SetText("PositionPenColor", "{0, 160, 0}");
    Open();
    const QRgb green = qRgb(0, 160, 0);
    Select(1000, 5000);
    display->SetPosition(T(3000));
    const int x = Pane()->LogicalToDevice({display->MarkerX(), 0}).x();
    const QImage image = Render();
    for (const int y : {2, kHeight / 4, kHeight / 2})
        EXPECT_EQ(image.pixel(x, y), green) << y;
    // The band is still there beside it.
    EXPECT_EQ(image.pixel(x + 8, 2), Pane()->SelectionColor().rgb());
}

// The scroll bar's thumb is the share of the document in view, and stands
// where the view starts.
TEST_F(TDisplayViewTest, TheScrollThumbIsTheShareInView)
{
    Open();
    QScrollBar* bar = display->GetScrollBar();
    const auto share = [&] { return double(bar->pageStep()) / (bar->maximum() - bar->minimum() + bar->pageStep()); };
    const struct {
        int first, last;
        double share;
    } cases[] = {{0, 1600, 0.25}, {3200, 6400, 0.5}, {1000, 1640, 0.1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        Select(c.first, c.last);
        display->ZoomIn();
        EXPECT_NEAR(share(), c.share, 0.01);
        // The thumb's start over its free run is the view's start over the frames left out.
        const double run = bar->maximum() - bar->minimum();
        EXPECT_NEAR(bar->value() / run, double(c.first) / (kFrames - (c.last - c.first)), 0.03);
        display->HandleCommand(TRiffWaveDisplay::CM_SCROLLPAGEDOWN);
        EXPECT_NEAR(share(), c.share, 0.01);
        display->ZoomOut();
    }
}

TEST_F(TDisplayViewTest, LabelsFollowTheDraggedBand)
{
    struct TCase {
        std::int16_t times, samples;
        std::string start, end;
    };
    const TCase cases[] = {
        {1, 0, "", ""}, // times: filled in below
        {0, 1, "1 000", "3 000"},
        {0, 0, "", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.times << c.samples);
        Set("ShowSelectTimes", c.times);
        Set("ShowSelectSamples", c.samples);
        Open();
        QTest::mousePress(Pane(), Qt::LeftButton, {}, {40, 20});
        EXPECT_TRUE(display->AreLabelsShown());
        QTest::mouseMove(Pane(), {80, 20});
        QTest::mouseMove(Pane(), {120, 20});
        const std::string start = c.times ? T(1000).ToString() : c.start;
        const std::string end = c.times ? T(3000).ToString() : c.end;
        EXPECT_EQ(display->GetStartLabel(), start);
        EXPECT_EQ(display->GetEndLabel(), end);

        // The labels invert the pixels of their glyphs and nothing else:
        // the start label below the band's top left corner, the end label
        // above its bottom right one.
        const QImage with = Render();
        display->ShowSelectionLabels(false); // off, as a release would
        const QImage without = Render();
        display->ShowSelectionLabels(false);
        int inTop = 0, inBottom = 0, elsewhere = 0;
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x) {
                if (with.pixel(x, y) == without.pixel(x, y))
                    continue;
                if (with.pixel(x, y) != Inverted(without.pixel(x, y)))
                    ++elsewhere;
                else if (y < with.height() / 3 && x >= 40)
                    ++inTop;
                else if (y > with.height() * 2 / 3 && x < 140)
                    ++inBottom;
                else
                    ++elsewhere;
            }
        EXPECT_EQ(elsewhere, 0);
        EXPECT_EQ(inTop > 0, !start.empty());
        EXPECT_EQ(inBottom > 0, !end.empty());

        QTest::mouseRelease(Pane(), Qt::LeftButton, {}, {120, 20});
        EXPECT_FALSE(display->AreLabelsShown());
        Close();
    }
}

TEST_F(TDisplayViewTest, ActivationAndSelectAllTellTheOwner)
{
    Open();
    display->SetPosition(T(700));
    Select(100, 200);
    notified = {};
    display->Activated();
    ASSERT_EQ(notified.selections.size(), 1u);
    EXPECT_EQ(notified.selections[0], std::make_pair(T(100), T(200)));
    EXPECT_EQ(notified.lengths, std::vector<std::int32_t>{kFrames});
    EXPECT_EQ(notified.positions, std::vector<TTime>{T(700)});

    // Stored as given, unordered; the panes order the band.
    display->SetSelection(T(3000), T(1000));
    EXPECT_EQ(display->GetSelectionStart(), T(3000));
    EXPECT_EQ(Pane()->GetSelection(), TGraphRange(11, 31));

    // Everything: up to and including the last frame.
    display->SelectAll();
    EXPECT_EQ(display->GetSelectionStart(), TTime());
    EXPECT_EQ(display->GetSelectionEnd(), T(kFrames - 1));
    EXPECT_TRUE(Settle());
}

} // namespace

// The wheel over the pane: Ctrl+wheel zooms in around the pointer and out
// again; the plain wheel (and a sideways turn, as Shift+wheel may arrive)
// scrolls a zoomed view; the selection stays throughout.
TEST_F(TDisplayViewTest, TheWheelZoomsAroundThePointerAndScrolls)
{
    Open();
    Select(100, 200);
    auto turn = [&](QPoint delta, Qt::KeyboardModifiers modifiers, int x = 100) {
        QWheelEvent event(QPointF(x, 20), QPointF(Pane()->mapToGlobal(QPoint(x, 20))), QPoint(), delta,
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(Pane(), &event);
        EXPECT_TRUE(Settle());
    };
    turn({0, -120}, Qt::NoModifier);
    EXPECT_EQ(ViewSamples(), std::make_pair(0, kFrames)) << "nothing to scroll at the whole document";

    const int x = Pane()->LogicalToDevice({40, 0}).x();
    const std::int32_t under = S(display->PointToTime(Pane()->DeviceToLogical({x, 0}).x()));
    turn({0, 120}, Qt::ControlModifier, x);
    ASSERT_EQ(display->ZoomDepth(), 1u);
    const auto [a, b] = ViewSamples();
    EXPECT_EQ(b - a, kFrames / 2);
    // The frame under the pointer stays under it, to the width of a point.
    const std::int32_t nowUnder = S(display->PointToTime(Pane()->DeviceToLogical({x, 0}).x()));
    EXPECT_LE(std::abs(nowUnder - under), kFrames / display->GetNTotalPoints());
    EXPECT_EQ(display->GetSelectionStart(), T(100));
    EXPECT_EQ(display->GetSelectionEnd(), T(200));

    turn({0, -120}, Qt::NoModifier);
    EXPECT_GT(ViewSamples().first, a) << "a turn towards the user goes on in time";
    turn({120, 0}, Qt::ShiftModifier);
    turn({120, 0}, Qt::ShiftModifier);
    EXPECT_LT(ViewSamples().first, a + 1) << "a sideways turn goes back";
    // Half a notch twice is one notch.
    const auto before = ViewSamples();
    turn({0, -60}, Qt::NoModifier);
    EXPECT_EQ(ViewSamples(), before);
    turn({0, -60}, Qt::NoModifier);
    EXPECT_NE(ViewSamples(), before);

    turn({0, -120}, Qt::ControlModifier);
    EXPECT_EQ(display->ZoomDepth(), 0u);
    EXPECT_EQ(ViewSamples(), std::make_pair(0, kFrames));
    EXPECT_EQ(display->GetSelectionStart(), T(100));
}
