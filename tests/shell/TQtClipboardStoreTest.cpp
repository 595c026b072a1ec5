// The system clipboard as the running editor sees it (the offscreen
// platform's clipboard lives in this process).
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMdiArea>

#include "ShellTestApp.h"
#include "clipboard/TClipboard.h"
#include "docwindow/TWaveWindow.h"
#include "resources/Commands.h"
#include "shell/TFrame.h"
#include "support/TRecordingMessageBox.h"
#include "wave/TAlias.h"
#include "wave/TRiffWaveEdit.h"

namespace {

// Follows the reference count of the document's source: the copy adds one reference, foreign text
// on the clipboard takes it away again, and closing the window ends the source itself.
TEST(TQtClipboardStore, TextCopiedByAnotherProgramGivesBackTheCopiedSamples)
{
    TProfileDir profile;
    TEditorApp& app = SharedApp();
    app.InitMainWindow();
    TFrame* frame = app.Frame();
    frame->show();
    TRecordingMessageBox boxes;
    TTempDir dir;
    const std::string path = dir.File("a.wav");
    WriteBytes(path, WaveFileBytes({}, PatternBytes(1000)));
    TWaveWindow* window = frame->OpenFile(path);
    ASSERT_NE(window, nullptr);
    frame->Client()->setActiveSubWindow(window);
    TAlias* source = window->Document()->Source();
    // Kept as a number because source may not be used once the window has closed; the handle can
    // still be looked up.
    const std::uint32_t handle = source->Handle();
    // The open document may hold references of its own, so later counts are compared with this
    // one.
    const std::int32_t held = source->ReferenceCount;

    frame->DispatchCommand(CM::SelectAll);
    frame->DispatchCommand(CM::EditCopy);
    ASSERT_TRUE(TheClipboard.HoldsOwnRecord());
    EXPECT_EQ(source->ReferenceCount, held + 1);
    // Goes straight to Qt's clipboard, past TheClipboard, as a foreign copy would.
    QGuiApplication::clipboard()->setText("x");
    EXPECT_EQ(source->ReferenceCount, held);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "x");

    window->close();
    DeliverPosted();
    EXPECT_EQ(TAlias::FromHandle(handle), nullptr);
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;
}

} // namespace
