#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include "display/TGraph.h"

namespace {

QtMessageHandler previousHandler = nullptr;

// The offscreen platform cannot grab the mouse and says so on every drag.
void QuietGrabWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (!message.contains(QLatin1String("grabbing the mouse")))
        previousHandler(type, context, message);
}

void EnsureApp()
{
    static int argc = 1;
    static char name[] = "sonival-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        previousHandler = qInstallMessageHandler(QuietGrabWarnings);
        return new QApplication(argc, argv);
    }();
    (void)app;
}

struct TSeenEvent {
    QEvent::Type type;
    Qt::MouseButton button;
    QPoint pos;
};

// Stands in for the display: records what the pane passes on and drives the
// selection from it the way the display does.
class TRecordingParent : public QWidget {
public:
    std::vector<TSeenEvent> seen;
    TGraph* pane = nullptr;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        Record(event);
        pane->BeginSelect(event->position().toPoint().x());
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        Record(event);
        pane->ExtendSelect(event->position().toPoint().x());
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        Record(event);
        pane->EndSelect(event->position().toPoint().x());
    }

private:
    void Record(QMouseEvent* event)
    {
        seen.push_back({event->type(), event->button(), event->position().toPoint()});
    }
};

// A 512 × 256 pane over x 0 … 1024 and the 16-bit sample range, placed with
// room around it so the pointer can leave it on either side.
class TGraphTest : public testing::Test {
protected:
    static constexpr QPoint kPaneAt{60, 20};

    void SetUp() override
    {
        EnsureApp();
        parentWindow = std::make_unique<TRecordingParent>();
        parentWindow->resize(640, 300);
        pane = new TGraph(parentWindow.get(), 0, 1024, -32768, 32767, 2);
        pane->setGeometry(QRect(kPaneAt, QSize(512, 256)));
        parentWindow->pane = pane;
        parentWindow->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(parentWindow.get()));
    }

    QImage Render() { return pane->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    QRgb Background() const { return pane->palette().color(QPalette::Base).rgb(); }
    static QRgb Inverted(QRgb c) { return qRgb(255 - qRed(c), 255 - qGreen(c), 255 - qBlue(c)); }

    std::unique_ptr<TRecordingParent> parentWindow;
    TGraph* pane = nullptr;
};

TEST_F(TGraphTest, MapsLogicalRangeOntoClientArea)
{
    struct TCase {
        QPoint logical;
        QPoint device;
    };
    // Halved extents: x 1024 / 2 − 0 / 2 over 512 / 2; y 32767 / 2 − (−32768) / 2 = 32767 over −128.
    const TCase cases[] = {
        {{0, 32767}, {0, 0}},       {{512, 0}, {256, 128}},    {{1024, -32768}, {512, 256}},
        {{256, 16384}, {128, 64}},  {{-100, 0}, {-50, 128}},   {{3000, 0}, {1500, 128}},
    };
    const QTransform mapping = pane->GetMappedDC();
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.logical.x() << "," << c.logical.y());
        EXPECT_EQ(pane->LogicalToDevice(c.logical), c.device);
        EXPECT_EQ(mapping.map(QPointF(c.logical)).toPoint(), c.device);
    }
    EXPECT_EQ(pane->DeviceToLogical({256, 0}), QPoint(512, 32767));
    EXPECT_EQ(pane->DeviceToLogical({-30, 256}).x(), -60);

    // The mapping follows the client size and the ranges.
    pane->resize(1024, 256);
    EXPECT_EQ(pane->LogicalToDevice({512, 0}).x(), 512);
    pane->SetRanges({0, 255}, {0, 255});
    EXPECT_EQ(pane->GetYRange(), TGraphRange(0, 255));
    EXPECT_EQ(pane->LogicalToDevice({255, 255}), QPoint(1028, 0)); // 255 · 512 / 127
}

TEST_F(TGraphTest, DegenerateRangesAndSizesStaySafe)
{
    // A one-unit range and a pane narrower than two pixels would make the
    // mapping singular; it stays invertible instead.
    pane->SetXRange(5, 5);
    pane->resize(1, 1);
    EXPECT_EQ(pane->LogicalToDevice({5, 32767}), QPoint(0, 0));
    EXPECT_EQ(pane->DeviceToLogical({0, 0}), QPoint(5, 32767));
    pane->BeginSelect(1000);
    pane->EndSelect(-1000);
    EXPECT_EQ(pane->GetSelection(), TGraphRange(5, 5));
    Render();

    // Values outside 16 bits saturate instead of wrapping round.
    pane->SetXRange(-70000, 40000);
    pane->resize(100, 1);
    EXPECT_EQ(pane->LogicalToDevice({-32768, 0}).x(), 0);
    EXPECT_EQ(pane->LogicalToDevice({32767, 0}).x(), 100);
}

TEST_F(TGraphTest, SetSelectionClampsBothEndsWhenAsked)
{
    struct TCase {
        bool clamp;
        TGraphRange given;
        TGraphRange expected;
    };
    const TCase cases[] = {
        {true, {-100, 2000}, {0, 1024}},  {true, {2000, 100}, {100, 1024}}, {true, {300, 200}, {200, 300}},
        {false, {-100, 2000}, {-100, 2000}}, {false, {2000, 100}, {100, 2000}},
    };
    for (const TCase& c : cases) {
        pane->SetClampSelection(c.clamp);
        pane->SetSelection(c.given.first, c.given.second);
        EXPECT_EQ(pane->GetSelection(), c.expected) << c.clamp << " " << c.given.first << "," << c.given.second;
    }
}

TEST_F(TGraphTest, MouseEventsReachTheParentInPaneCoordinates)
{
    QTest::mousePress(pane, Qt::LeftButton, {}, {100, 50});
    QTest::mouseMove(pane, {120, 60});
    QTest::mouseRelease(pane, Qt::LeftButton, {}, {140, 70});
    parentWindow->setMouseTracking(true); // Qt drops buttonless moves for a parent that does not track
    QTest::mouseMove(pane, {10, 10});
    QTest::mouseDClick(pane, Qt::LeftButton, {}, {30, 30}); // the second click of a double click
    QTest::mouseRelease(pane, Qt::LeftButton, {}, {30, 30});
    QTest::mousePress(pane, Qt::RightButton, {}, {40, 40}); // not the pane's to pass on

    const std::vector<std::pair<QEvent::Type, QPoint>> expected = {
        {QEvent::MouseButtonPress, {100, 50}},   {QEvent::MouseMove, {120, 60}},
        {QEvent::MouseButtonRelease, {140, 70}}, {QEvent::MouseMove, {10, 10}},
        {QEvent::MouseButtonPress, {30, 30}},    {QEvent::MouseButtonRelease, {30, 30}},
    };
    std::vector<std::pair<QEvent::Type, QPoint>> got;
    for (const TSeenEvent& e : parentWindow->seen) {
        if (e.type == QEvent::MouseMove && !got.empty() && got.back().first == QEvent::MouseMove &&
            got.back().second == e.pos)
            continue; // a repeated move to the same place says nothing new
        got.emplace_back(e.type, e.pos);
    }
    EXPECT_EQ(got, expected);
}

TEST_F(TGraphTest, DragPastEitherEnd)
{
    struct TCase {
        bool clamp;
        int from;
        int to;
        TGraphRange expected;
    };
    const TCase cases[] = {
        {true, 100, 600, {200, 1024}}, {false, 100, 600, {200, 1200}}, // past the right edge
        {true, 400, -40, {0, 800}},    {false, 400, -40, {-80, 800}},  // right to left, past the left edge
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clamp << " " << c.from << " -> " << c.to);
        pane->SetClampSelection(c.clamp);
        QTest::mousePress(pane, Qt::LeftButton, {}, {c.from, 100});
        EXPECT_TRUE(pane->IsDragging());
        EXPECT_EQ(QWidget::mouseGrabber(), pane);
        EXPECT_FALSE(pane->IsOutlineDrawn());
        QTest::mouseMove(pane, {(c.from + c.to) / 2, 100});
        QTest::mouseMove(pane, {c.to, 100});
        EXPECT_TRUE(pane->IsOutlineDrawn());
        QTest::mouseRelease(pane, Qt::LeftButton, {}, {c.to, 100});
        EXPECT_FALSE(pane->IsDragging());
        EXPECT_FALSE(pane->IsOutlineDrawn());
        EXPECT_EQ(pane->GetSelection(), c.expected);
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    }
}

TEST_F(TGraphTest, SelectCallsOutsideADragAreIgnored)
{
    pane->SetSelection(100, 200);
    pane->ExtendSelect(400);
    pane->EndSelect(400);
    EXPECT_EQ(pane->GetSelection(), TGraphRange(100, 200));
    pane->BeginSelect(50);
    pane->BeginSelect(300); // a second begin does not restart the drag
    pane->EndSelect(150);
    EXPECT_EQ(pane->GetSelection(), TGraphRange(100, 300));
}

TEST_F(TGraphTest, RendersPolylinesAndTintedBand)
{
    const std::vector<TGraphPoint> middle = {{0, 0}, {1024, 0}};
    const std::vector<TGraphPoint> upper = {{0, 16384}, {1024, 16384}};
    pane->SetPolyline(middle.data(), 2, 1);
    pane->SetPolyline(upper.data(), 2, 2);
    pane->SetSelection(256, 768); // columns 128 … 383
    const QRgb bg = Background();
    const QRgb band = pane->SelectionColor().rgb();
    const QRgb ink = qRgb(0, 0, 0);
    const QRgb selectedInk = pane->SelectedBandColor().rgb();
    ASSERT_NE(band, bg);
    ASSERT_NE(selectedInk, band);
    ASSERT_NE(selectedInk, ink);

    QImage image = Render();
    struct TPixel {
        QPoint at;
        QRgb colour;
    };
    // The span between the two polylines is filled; the selection tints the
    // background under the picture and draws the picture in its own colour.
    const TPixel pixels[] = {
        {{50, 128}, ink},   {{50, 64}, ink},    {{50, 100}, ink},  // the filled span
        {{50, 130}, bg},    {{50, 60}, bg},                         // beyond it
        {{127, 60}, bg},    {{128, 60}, band},  {{383, 60}, band}, // band edges
        {{384, 60}, bg},    {{200, 0}, band},   {{200, 255}, band}, // full height
        {{200, 128}, selectedInk}, {{200, 64}, selectedInk}, {{200, 100}, selectedInk}, // the picture inside it
    };
    for (const TPixel& p : pixels)
        EXPECT_EQ(image.pixel(p.at), p.colour) << p.at.x() << "," << p.at.y();

    // Out-of-range polyline numbers change nothing.
    const std::vector<TGraphPoint> other = {{0, 32767}, {1024, -32768}, {0, 0}};
    pane->SetPolyline(other.data(), 3, 0);
    pane->SetPolyline(other.data(), 3, 3);
    EXPECT_EQ(pane->GetPointCount(), 2);
    EXPECT_EQ(Render(), image);

    // A coloured pen keeps its colour outside the band and a colour apart from
    // it inside; without the band nothing is tinted.
    pane->SetPen(QPen(Qt::red));
    image = Render();
    EXPECT_EQ(image.pixel(50, 128), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(200, 128), pane->SelectedBandColor().rgb());
    EXPECT_NE(pane->SelectedBandColor().rgb(), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(200, 60), band);
    pane->SetShowSelection(false);
    image = Render();
    EXPECT_EQ(image.pixel(200, 100), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(200, 60), bg);
}

// The band is drawn column by column now; it must look as the filled
// outline through both polylines did, dense (many points a column) or
// zoomed (columns between points).
TEST_F(TGraphTest, TheBandIsTheFilledOutlineColumnForColumn)
{
    pane->SetShowSelection(false);
    std::uint32_t seed = 12345;
    const auto random = [&seed](int range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(range));
    };
    for (const int count : {4000, 1025, 512, 100, 9}) {
        SCOPED_TRACE(count);
        std::vector<TGraphPoint> lows, highs;
        for (int i = 0; i < count; ++i) {
            const auto x = static_cast<std::int16_t>(std::int64_t{i} * 1024 / std::max(count - 1, 1));
            const int a = random(65536) - 32768, b = random(65536) - 32768;
            lows.push_back({x, static_cast<std::int16_t>(std::min(a, b))});
            highs.push_back({x, static_cast<std::int16_t>(std::max(a, b))});
        }
        pane->SetPolyline(lows.data(), count, 1);
        pane->SetPolyline(highs.data(), count, 2);
        const QImage image = Render();

        // The outline as it was filled and stroked before.
        QImage outline(pane->size(), QImage::Format_RGB32);
        outline.fill(Background());
        {
            QPainter painter(&outline);
            painter.setPen(QPen(Qt::black, 0));
            const auto device = [&](const TGraphPoint& p) {
                const QPoint d = pane->LogicalToDevice({p.x, p.y});
                return QPoint(d.x(), std::clamp(d.y(), 0, pane->height() - 1));
            };
            QPolygon band(2 * count);
            for (int i = 0; i < count; ++i) {
                band[i] = device(highs[static_cast<std::size_t>(i)]);
                band[2 * count - 1 - i] = device(lows[static_cast<std::size_t>(i)]);
            }
            painter.setBrush(Qt::black);
            painter.drawPolygon(band, Qt::WindingFill);
            painter.setBrush(Qt::NoBrush);
            for (const auto* line : {&lows, &highs}) {
                QPolygon mapped(count);
                for (int i = 0; i < count; ++i)
                    mapped[i] = device((*line)[static_cast<std::size_t>(i)]);
                painter.drawPolyline(mapped);
            }
        }
        int worst = 0, off = 0;
        // Each column inked from the same first row to the same last row.
        for (int column = 0; column < image.width(); ++column) {
            const auto span = [column](const QImage& picture) {
                int first = -1, last = -1;
                for (int row = 0; row < picture.height(); ++row) {
                    if (picture.pixel(column, row) == qRgb(0, 0, 0)) {
                        first = first < 0 ? row : first;
                        last = row;
                    }
                }
                return std::pair(first, last);
            };
            const auto [first, last] = span(image);
            const auto [expectedFirst, expectedLast] = span(outline);
            worst = std::max({worst, std::abs(first - expectedFirst), std::abs(last - expectedLast)});
            off += first != expectedFirst || last != expectedLast;
        }
        // Rasterising a line or a polygon edge rounds a row either way;
        // no column differs by more than that, and most by nothing.
        EXPECT_LE(worst, 2);
        EXPECT_LT(off, image.width() / 2);
    }
}

// Full-scale values land on the first and the last row, never outside the
// pane; a steady full-scale tone is a solid band over the centre line.
TEST_F(TGraphTest, FullScaleStaysInsideThePaneAndFillsIt)
{
    std::vector<TGraphPoint> lows, highs;
    for (std::int16_t x = 0; x <= 1024; x += 2) {
        lows.push_back({x, -32768});
        highs.push_back({x, 32767});
    }
    pane->SetShowSelection(false);
    pane->SetCentreLine(0);
    pane->SetPolyline(lows.data(), static_cast<int>(lows.size()), 1);
    pane->SetPolyline(highs.data(), static_cast<int>(highs.size()), 2);
    QImage image = Render();
    const QRgb ink = qRgb(0, 0, 0);
    for (const int row : {0, 1, 128, 254, 255})
        for (const int column : {0, 100, 511})
            EXPECT_EQ(image.pixel(column, row), ink) << column << "," << row;

    // Silence: only the centre line, in the pane's mid colour.
    std::vector<TGraphPoint> silence;
    for (std::int16_t x = 0; x <= 1024; x += 2)
        silence.push_back({x, 0});
    pane->SetPolyline(silence.data(), static_cast<int>(silence.size()), 1);
    pane->SetPolyline(silence.data(), static_cast<int>(silence.size()), 2);
    pane->SetPolyline(nullptr, 0, 1);
    pane->SetPolyline(nullptr, 0, 2);
    image = Render();
    EXPECT_EQ(image.pixel(100, 128), pane->palette().color(QPalette::Mid).rgb());
    EXPECT_EQ(image.pixel(100, 100), Background());
}

TEST_F(TGraphTest, DragShowsDottedOutlineInPlaceOfBand)
{
    pane->SetSelection(256, 768);
    const QRgb bg = Background();
    QTest::mousePress(pane, Qt::LeftButton, {}, {100, 100});
    QTest::mouseMove(pane, {300, 100});

    const QImage image = Render();
    EXPECT_EQ(image.pixel(200, 100), bg); // neither the old band nor a filled new one
    // Dotted edges: the two sides and the top are partly inverted, not solid.
    const auto invertedShare = [&](QPoint from, QPoint step, int count) {
        int inverted = 0;
        for (int i = 0; i < count; ++i)
            inverted += image.pixel(from + i * step) == Inverted(bg);
        return double(inverted) / count;
    };
    for (const double share : {invertedShare({100, 0}, {0, 1}, 256), invertedShare({300, 0}, {0, 1}, 256),
                               invertedShare({100, 0}, {1, 0}, 200)}) {
        EXPECT_GT(share, 0.2);
        EXPECT_LT(share, 0.8);
    }
    EXPECT_EQ(invertedShare({101, 1}, {1, 0}, 198), 0.0);

    QTest::mouseRelease(pane, Qt::LeftButton, {}, {300, 100});
    const QImage after = Render();
    EXPECT_EQ(after.pixel(99, 100), bg);
    EXPECT_EQ(after.pixel(100, 100), pane->SelectionColor().rgb());
    EXPECT_EQ(after.pixel(299, 100), pane->SelectionColor().rgb());
    EXPECT_EQ(after.pixel(300, 100), bg);
}

struct TNotifyLog {
    int calls = 0;
    TGraph* pane = nullptr;
    QTransform transform;
};

void RecordPaint(TNotifyLog* log, TGraph* pane, QPainter& painter)
{
    ++log->calls;
    log->pane = pane;
    log->transform = painter.transform();
    QPen pen(Qt::blue, 0);
    painter.setPen(pen);
    painter.drawLine(QPointF(512, 32767), QPointF(512, -32768));
}

TEST_F(TGraphTest, PaintNotificationFollowsEachRepaintWithMapping)
{
    TNotifyLog log;
    pane->SetShowSelection(false);
    pane->SetPaintNotify([&log](TGraph* p, QPainter& painter, QPaintEvent&) { RecordPaint(&log, p, painter); });
    const QImage image = Render();
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.pane, pane);
    EXPECT_EQ(log.transform, pane->GetMappedDC());
    EXPECT_EQ(image.pixel(256, 100), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(200, 100), Background());

    pane->SetPaintNotify(nullptr);
    Render();
    EXPECT_EQ(log.calls, 1);
}

} // namespace
