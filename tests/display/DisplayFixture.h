#pragma once

// What the display tests share: the widget application, a view that counts
// what the display reads, and a document opened from a wave file made for
// the test.

#include <cstdint>
#include <functional>
#include <string>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include "support/TRecordingMessageBox.h"
#include "support/WaveFiles.h"
#include "wave/TRiffWaveEdit.h"

// Makes the QApplication the widgets need, unless an application is there.
inline void EnsureDisplayApplication()
{
    static int argc = 1;
    static char name[] = "sonival-test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QApplication(argc, argv);
}

// The display's view of the document: counts the reads and the bytes the
// display reads, and lets a test step in before a read.
class TCountingEdit final : public TRiffWaveEdit {
public:
    explicit TCountingEdit(TRiffWaveEdit& primary) : TRiffWaveEdit(primary) {}

    std::int32_t Read(void* buffer, std::int32_t count) override
    {
        ++reads;
        if (beforeRead)
            beforeRead(*this);
        const std::int32_t got = TRiffWaveEdit::Read(buffer, count);
        if (got > 0)
            bytes += got;
        return got;
    }

    int reads = 0;
    std::int64_t bytes = 0;
    std::function<void(TCountingEdit&)> beforeRead;
};

// Closes a document as its window does: the blocks go, then the view, then
// the primary; both pointers are left empty.
template <typename TView>
void CloseWaveDocument(TRiffWaveEdit*& primary, TView*& view)
{
    if (primary)
        primary->Close();
    delete view;
    delete primary;
    primary = nullptr;
    view = nullptr;
}

// Writes the samples as the wave file a.wav in dir and opens it as a primary
// document of owner; owner's Status says whether that went well.
inline TRiffWaveEdit* OpenWaveFile(const TTempDir& dir, TTestApplication::TTestWindow& owner, const TWaveLayout& layout,
                                   const TBytes& samples)
{
    const std::string path = dir.File("a.wav");
    WriteBytes(path, WaveFileBytes(layout, samples));
    return new TRiffWaveEdit(path.c_str(), &owner, true);
}

// Counts the paints of the widgets it is installed on as an event filter.
class TPaintCounter final : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};
