// Writes a picture of the waveform display for a person to look at: a zoomed
// stereo document with a selection, the position marker and the labels of a
// drag under way. Not part of the test suite. Run it as
//   QT_QPA_PLATFORM=offscreen build/tests/tools/display-screenshot /tmp/display.png
// (or with DISPLAY set, to draw with a real screen's fonts).

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <QApplication>
#include <QTest>

#include "display/TRiffWaveDisplay.h"
#include "foundation/Profile.h"
#include "support/ManualPeaks.h"
#include "support/TRecordingMessageBox.h"
#include "support/WaveFiles.h"
#include "wave/TRiffWaveEdit.h"

namespace {

constexpr int kFrames = 6400;

// Fixes the screen width at 1920, so whatever the display derives from it does not vary with the
// machine's screen.
class TShotDisplay final : public TRiffWaveDisplay {
public:
    explicit TShotDisplay(TRiffWaveEdit* document) : TRiffWaveDisplay(nullptr, document, 1)
    {
        SetPeakWorker(&ManualPeaks());
    }

protected:
    std::int16_t FullScreenWidth() const override { return 1920; }
};

// Each hundred frames alternate ±(1000 + 300 k), the right channel at half.
TBytes Samples(int channels)
{
    TBytes bytes;
    for (int f = 0; f < kFrames; ++f) {
        // Grows from 1000 to 1000 + 300 * 63 = 19900 over the 6400 frames, so it always fits a
        // 16-bit sample.
        const int a = 1000 + 300 * (f / 100);
        for (int c = 0; c < channels; ++c) {
            // Going through int16_t and then uint16_t keeps the two's complement bits for the byte
            // split: -1000 becomes 0xFC18 and is stored as 18 FC.
            const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(f % 2 ? a : -a / (c + 1)));
            bytes.push_back(static_cast<unsigned char>(v & 0xFF));
            bytes.push_back(static_cast<unsigned char>(v >> 8));
        }
    }
    return bytes;
}

// Runs the event loop for at most 100 rounds until no rescan is pending or running. A display that
// is already idle returns at once, and one that stays busy gives false instead of hanging the
// tool.
bool Settle(TRiffWaveDisplay& display)
{
    for (int i = 0; i < 100; ++i) {
        if (!display.IsRescanPending() && !display.IsScanning())
            return true;
        QCoreApplication::processEvents();
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s picture.png\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    TTempDir dir;
    // Has to come before WriteProfileInt below and before the display is built, so both meet the
    // temporary profile folder.
    setenv("SONIVAL_PROFILE_DIR", dir.Path().c_str(), 1);
    TRecordingMessageBox boxes;
    TTestApplication application;
    TTestApplication::TTestWindow owner{&application};
    WriteProfileInt("TRiffWaveDisplay", "NTotalPoints", 256);

    const std::string path = dir.File("a.wav");
    WriteBytes(path, WaveFileBytes({.channels = 2, .rate = 11025, .bits = 16}, Samples(2)));
    auto* primary = new TRiffWaveEdit(path.c_str(), &owner, true);
    // The constructor has no result to return, so a failed open is read from the owner's Status.
    if (owner.Status != 0) {
        std::fprintf(stderr, "the document did not open\n");
        return 1;
    }
    auto* view = new TRiffWaveEdit(*primary);
    int result = 0;
    {
        // The inner block ends the display before view, the document it was given, is deleted
        // below.
        TShotDisplay display(view);
        display.SetupWindow();
        display.resize(640, 400);
        display.show();
        // A display that does not settle is only reported. The picture is still taken and the exit
        // code stays 0 if saving works.
        if (!QTest::qWaitForWindowExposed(&display) || !Settle(display))
            std::fprintf(stderr, "the display did not settle\n");
        display.SetSelection(view->SampleToTime(1000), view->SampleToTime(5000));
        display.ZoomIn();
        display.SetPosition(view->SampleToTime(2400));
        // The selection, zoom and position may have asked for a new scan, which should be finished
        // before the drag starts.
        Settle(display);
        TGraph* pane = display.GetPane(0);
        // The button stays down until after the grab, because the drag labels belong in the
        // picture. Releasing it first would end the drag.
        QTest::mousePress(pane, Qt::LeftButton, {}, {200, 20});
        QTest::mouseMove(pane, {300, 20});
        QTest::mouseMove(pane, {420, 20});
        if (!display.grab().save(QString::fromLocal8Bit(argv[1]))) {
            std::fprintf(stderr, "could not write %s\n", argv[1]);
            result = 1;
        }
        QTest::mouseRelease(pane, Qt::LeftButton, {}, {420, 20});
    }
    // view was made from primary, so it is deleted first.
    primary->Close();
    delete view;
    delete primary;
    // Message boxes were recorded instead of shown, so they are printed here. They do not change
    // the exit code.
    for (const auto& box : boxes.boxes)
        std::fprintf(stderr, "message: %s\n", box.text.c_str());
    return result;
}
