/*
 * Drives document windows by their commands and checks what comes out: samples, saved files,
 * titles, message boxes, undo history, menu states and painted panes. The usual path is to write a
 * wave file with known bytes, open it, select samples, send commands, and compare the document or
 * the saved file with bytes cut and joined from the same pattern. A first fixture works with
 * windows alone, and a second puts them into a main window so that menu items can be read. The
 * clipboard, the message box service, the environment and the hooks for renaming, free space and
 * the save's clock outlive a window, so tests that change them put them back. Work that windows
 * post for later is run by DeliverPosted, which therefore stands before checks on closed windows
 * and finished rescans.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QDir>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProgressDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <sys/stat.h>

#include "MenuWindow.h"
#include "WindowFixture.h"
#include "clipboard/TClipboard.h"
#include "display/TRiffWaveDisplayEdit.h"
#include "docwindow/TMenuItems.h"
#include "docwindow/TSaveProgressDialog.h"
#include "docwindow/TWaveWindow.h"
#include "platform/FileServices.h"
#include "platform/TClipboardStore.h"
#include "platform/gui/TQtMessageBox.h"
#include "playback/TRiffWavePlayer.h"
#include "resources/Commands.h"
#include "resources/MainMenu.h"
#include "support/TRecordingMessageBox.h"
#include "support/TTestWaveOutput.h"
#include "support/WaveFiles.h"
#include "wave/TPeakWorker.h"
#include "wave/TRiffWaveEdit.h"

namespace {

// The range is half open: Slice(p, 100, 200) holds bytes 100 to 199, the same stretch that Select
// takes as 100, 199. The caller must keep from <= to <= size, as nothing here checks it.
TBytes Slice(const TBytes& bytes, std::size_t from, std::size_t to)
{
    // Iterators move by a signed distance, so the unsigned offsets are converted explicitly.
    return TBytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// The document's logical stream from the start.
TBytes ReadAll(TRiffWaveEdit& document)
{
    // An earlier read may have left the position anywhere, and without this rewind a second
    // ReadAll of the same document would start at its end.
    document.Seek(TTime());
    TBytes out;
    // 997 is not a multiple of a 2- or 4-byte frame, and a 1000-byte document needs more than one
    // read, so the joins between reads are tested as well.
    unsigned char buffer[997];
    std::int32_t got;
    // The count is signed, so a negative result ends the loop just as zero does. A read that fails
    // early then shows up as too few bytes in the caller's comparison.
    while ((got = document.Read(buffer, sizeof buffer)) > 0)
        out.insert(out.end(), buffer, buffer + got);
    return out;
}

// Keeps the order of the parts, and an empty part adds nothing, so expected files can be spelled
// as the pieces an edit leaves or moves.
TBytes Join(std::initializer_list<TBytes> parts)
{
    TBytes out;
    for (const TBytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Gives tests their files, windows and expected bytes. Make and Saved both read layout when they
// are called, so a test that needs another format sets it before Make and keeps it until the saved
// file is compared.
class TWaveWindowCommandsTest : public TWindowFixture {
protected:
    // The size is in bytes of sample data, not in frames: 4000 bytes are 1000 frames in stereo at
    // 16 bits, but 4000 frames in the default layout.
    std::string Make(const std::string& name, std::size_t bytes)
    {
        const std::string path = dir.File(name);
        WriteBytes(path, WaveFileBytes(layout, PatternBytes(bytes)));
        return path;
    }

    // EXPECT and not ASSERT, because a function that returns a value cannot use the ASSERT macros.
    // A window that failed to open is therefore still set up and returned, and the test goes on
    // after the reported failure.
    TWaveWindow* Open(const std::string& path)
    {
        auto* window = new TWaveWindow(path.c_str());
        EXPECT_EQ(window->Status, 0);
        window->SetupWindow();
        window->resize(600, 300);
        windows.emplace_back(window);
        return window;
    }

    // Selects samples first … last (inclusive) on the display.
    static void Select(TWaveWindow& window, std::int32_t first, std::int32_t last)
    {
        // Equal ends mark a place and hold no samples: 100, 100 selects nothing, while 100, 101
        // holds two. The times come from the window's own view, so the numbers are samples of that
        // document at its rate.
        window.Display()->SetSelection(window.View()->SampleToTime(first), window.View()->SampleToTime(last));
    }

    // Saves through Save As under name, with the file dialog answering it.
    void SaveAs(TWaveWindow& window, const std::string& name)
    {
        // The dialog must be offered the document's own name first. Both names are captured by
        // value, since the function stays set on the window after this call returns, and own has
        // to be the name from before the save.
        window.SetSaveAsDialog([name, own = window.Document()->FileName()](QWidget*, std::string& chosen) {
            EXPECT_EQ(chosen, own);
            chosen = name;
            return true;
        });
        window.HandleCommand(CM::FileSaveAs);
    }

    // Builds the whole expected file, header included, in the current layout, so a comparison
    // covers the format fields as well as the samples.
    TBytes Saved(const TBytes& samples) const { return WaveFileBytes(layout, samples); }

    // Mono at 8 bits makes one byte one sample, so in the default layout sample numbers can be
    // used directly as offsets into the pattern.
    TWaveLayout layout{.channels = 1, .rate = 11025, .bits = 8};
};

// Runs each row on a fresh window: edit, save, undo everything, save again, redo everything. The
// expected bytes are built from the pattern alone and never read from the window, so an error
// shared by edit and save cannot hide.
TEST_F(TWaveWindowCommandsTest, EditCommandsChangeTheSavedFile)
{
    const TBytes p = PatternBytes(1000);
    TBytes silenced = p;
    // Silence in 8-bit data is expected as the byte 127. The fill stops before 200, which matches
    // the selection 100 to 199 with both ends counted.
    std::fill(silenced.begin() + 100, silenced.begin() + 200, 127);
    const struct {
        const char* name;
        std::function<void(TWaveWindow&)> steps;
        TBytes expected;
    } cases[] = {
        {"delete", [](TWaveWindow& w) { Select(w, 100, 199); w.HandleCommand(CM::EditDelete); },
         Join({Slice(p, 0, 100), Slice(p, 200, 1000)})},
        {"cut", [](TWaveWindow& w) { Select(w, 100, 199); w.HandleCommand(CM::EditCut); },
         Join({Slice(p, 0, 100), Slice(p, 200, 1000)})},
        {"silence", [](TWaveWindow& w) { Select(w, 100, 199); w.HandleCommand(CM::EditSilence); }, silenced},
        {"copy, paste inserted at the start",
         [](TWaveWindow& w) {
             Select(w, 100, 199);
             w.HandleCommand(CM::EditCopy);
             // A place and not a range, so the paste removes nothing: the 100 copied samples go in
             // front of sample 0 and the document grows to 1100.
             Select(w, 0, 0);
             w.HandleCommand(CM::EditPaste);
         },
         Join({Slice(p, 100, 200), p})},
        {"cut, paste at the end",
         [](TWaveWindow& w) {
             Select(w, 0, 99);
             w.HandleCommand(CM::EditCut);
             // The cut leaves samples 0 to 899, so 900 is the place just behind the last one and
             // the paste appends.
             Select(w, 900, 900);
             w.HandleCommand(CM::EditPaste);
         },
         Join({Slice(p, 100, 1000), Slice(p, 0, 100)})},
        {"select all, copy, empty clipboard, paste does nothing",
         [](TWaveWindow& w) {
             w.HandleCommand(CM::SelectAll);
             w.HandleCommand(CM::EditCopy);
             // Emptying comes between copy and paste, so the paste finds nothing. The row expects
             // the document unchanged, and with no edit made there is no step to undo either.
             w.HandleCommand(CM::EmptyClipboard);
             w.HandleCommand(CM::EditPaste);
         },
         p},
        {"select all, delete", [](TWaveWindow& w) { w.HandleCommand(CM::SelectAll); w.HandleCommand(CM::EditDelete); },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TWaveWindow& window = *Open(Make("a.wav", 1000));
        c.steps(window);
        // Samples on the clipboard would make the save ask first.
        TheClipboard.Empty();
        // This save makes the edited state the unmodified one, which the checks after the undo
        // below rely on.
        SaveAs(window, dir.File("out.wav"));
        EXPECT_TRUE(SameBytes(ReadBytes(dir.File("out.wav")), Saved(c.expected)));
        EXPECT_FALSE(window.View()->IsModified());

        // Every step taken back gives the file as it was, each one done
        // again the saved file; the saved state is the unmodified one.
        int steps = 0;
        // The steps are counted and not listed in the table, because rows differ: cut and paste
        // make two, copy and paste one, and the row with the emptied clipboard none.
        for (; !window.View()->UndoName().empty(); ++steps)
            window.HandleCommand(CM::EditUndo);
        // With at least one step undone the document differs from out.wav and counts as modified.
        // With no steps it still stands at the saved state.
        EXPECT_EQ(window.View()->IsModified(), steps > 0);
        EXPECT_TRUE(SameBytes(ReadAll(*window.View()), p));
        // Saving the undone document moves the saved state to the start of the history. That is
        // why the redo below ends modified, although it brings back exactly what out.wav holds.
        SaveAs(window, dir.File("undone.wav"));
        EXPECT_TRUE(SameBytes(ReadBytes(dir.File("undone.wav")), Saved(p)));
        for (int i = 0; i < steps; ++i)
            window.HandleCommand(CM::EditRedo);
        EXPECT_EQ(window.View()->IsModified(), steps > 0);
        // Read through the document here and through the view after the undo, so that both are
        // shown to follow the history.
        EXPECT_TRUE(SameBytes(ReadAll(*window.Document()), c.expected));
        DeliverPosted();
        EXPECT_FALSE(window.Display()->IsRescanPending());
        // Left in place, these files would be in the way of the next row's Save As, which would
        // then ask before overwriting and break the last check of this test.
        std::remove(dir.File("out.wav").c_str());
        std::remove(dir.File("undone.wav").c_str());
        delete &window;
    }
    // No file was there to overwrite: no question asked.
    EXPECT_TRUE(boxes.boxes.empty());
}

// Taking away every frame replaces both the document and its display, so this checks what has to
// be carried over: name, format, title, path and the length callback. Silence over the whole
// document counts as removal here, like Delete and Cut.
TEST_F(TWaveWindowCommandsTest, RemovingEverythingLeavesAnEmptyDocumentOfTheSameFormatAndName)
{
    // At four bytes a frame the 4000 bytes written below are 1000 frames, so the selection 0 to
    // 999 is the entire document.
    layout = {.channels = 2, .rate = 22050, .bits = 16};
    for (const int command : {CM::EditDelete, CM::EditSilence, CM::EditCut}) {
        SCOPED_TRACE(command);
        TheClipboard.Empty();
        TWaveWindow& window = *Open(Make("a.wav", 4000));
        int lengths = 0;
        // Only the middle of the three callbacks is set, and it counts calls so that its survival
        // in the new display can be tested.
        window.SetDisplayNotify(nullptr, [&lengths](std::int32_t) { ++lengths; }, nullptr);
        // Kept for comparing addresses after the command, and not used to reach the old document.
        TRiffWaveEdit* before = window.Document();
        // QPointer becomes null when its object is destroyed, so the check below shows that the
        // old display is really gone and not merely hidden.
        QPointer<TRiffWaveDisplayEdit> display = window.Display();
        Select(window, 0, 999);
        window.HandleCommand(command);
        DeliverPosted();

        ASSERT_NE(window.Document(), before);
        EXPECT_FALSE(display);
        // A child of a hidden window is never visible, so visibility is demanded only if the
        // window itself is shown.
        EXPECT_TRUE(window.Display()->isVisible() || !window.isVisible());
        EXPECT_EQ(window.Document()->NumberOfSamples(), 0u);
        EXPECT_EQ(window.View()->NumberOfSamples(), 0u);
        EXPECT_EQ(window.Document()->FileName(), dir.File("a.wav"));
        EXPECT_EQ(window.View()->FileName(), dir.File("a.wav"));
        const TWaveFormat format = window.Document()->Format();
        EXPECT_EQ(format.nChannels, 2);
        EXPECT_EQ(format.nSamplesPerSec, 22050u);
        EXPECT_EQ(format.wBitsPerSample, 16);
        EXPECT_EQ(window.ShownTitle().toStdString(), "*a.wav");
        EXPECT_EQ(window.FullPath().toStdString(), dir.File("a.wav"));
        // The command may already have reported lengths, so the count so far is the base. Calling
        // the new display's callback must then add exactly one, which proves it is the function
        // set before the edit.
        const int told = lengths;
        ASSERT_TRUE(window.Display()->GetLengthNotify());
        window.Display()->GetLengthNotify()(0);
        EXPECT_EQ(lengths, told + 1);
        // Only Cut keeps the samples, on the clipboard; the new document takes them.
        EXPECT_EQ(TheClipboard.HasRecord(), command == CM::EditCut);
        // After Cut the empty document takes its 1000 frames back. After Delete and Silence the
        // clipboard is empty and the paste leaves 0.
        window.HandleCommand(CM::EditPaste);
        EXPECT_EQ(window.View()->NumberOfSamples(), command == CM::EditCut ? 1000u : 0u);
        delete &window;
    }
}

// Saving over the file the document came from keeps that file as its
// backup: nothing to ask. Another file in the way, or the document's own
// when the save deletes it, is asked about first.
TEST_F(TWaveWindowCommandsTest, OnlyASaveThatLosesAFileAsksFirst)
{
    const struct {
        const char* what;
        std::string profile;
        bool ownFile;
        bool asked;
    } cases[] = {
        {"its own file, kept as a.bak", "", true, false},
        {"its own file, deleted", "[Sonival.TRiffWaveEdit]\nDeleteOldFile=1\n", true, true},
        {"another file", "", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written before the window opens. Rows without a setting write an empty profile, so the
        // setting of another row does not carry over.
        WriteBytes(dir.File("Sonival.ini"), TBytes(c.profile.begin(), c.profile.end()));
        // A backup left by the row before would falsify the check for a.bak below.
        std::remove(dir.File("a.bak").c_str());
        const std::string path = Make("a.wav", 1000);
        const std::string other = Make("b.wav", 300);
        const std::string target = c.ownFile ? path : other;
        const TBytes before = ReadBytes(target);
        TWaveWindow& window = *Open(path);
        // Removing the first 500 samples makes the new data differ from both files in the way, so
        // an overwrite can be told from a file left alone.
        Select(window, 0, 499);
        window.HandleCommand(CM::EditDelete);
        boxes.boxes.clear();
        if (c.asked) {
            // The first attempt is refused: SaveTo returns 0, the target keeps its bytes and the
            // display must not stay busy. Only then is the same save repeated with OK.
            boxes.answers = {ID::Cancel};
            EXPECT_EQ(window.SaveTo(target, false), 0);
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].text, "The file \"" + target + "\"\n will be overwritten with new data");
            EXPECT_EQ(boxes.boxes[0].style & MB::ButtonMask, MB::OkCancel);
            EXPECT_TRUE(SameBytes(ReadBytes(target), before));
            EXPECT_FALSE(window.Display()->IsBusy());
            boxes.answers = {ID::Ok};
        }
        if (c.ownFile)
            window.HandleCommand(CM::FileSave);
        else
            SaveAs(window, other);
        // Two boxes where a question is due, one from the refused attempt and one from the
        // accepted save, and none at all otherwise.
        EXPECT_EQ(boxes.boxes.size(), c.asked ? 2u : 0u);
        EXPECT_TRUE(SameBytes(ReadBytes(target), Saved(Slice(PatternBytes(1000), 500, 1000))));
        // The backup may exist only where the file's own save kept it: not when the profile has
        // the old file deleted, and not when another file was the target.
        EXPECT_EQ(FileExists(dir.File("a.bak")), c.ownFile && !c.asked);
        if (c.ownFile && !c.asked) {
            EXPECT_TRUE(SameBytes(ReadBytes(dir.File("a.bak")), before));
        }
        EXPECT_FALSE(window.View()->IsModified());
        EXPECT_FALSE(window.Display()->IsBusy());
        delete &window;
    }
    std::remove(dir.File("Sonival.ini").c_str());
}

// The history outlives saves: the samples a step needs stay readable after
// the file they came from was replaced, and the saved state moves with the save.
TEST_F(TWaveWindowCommandsTest, UndoReachesBackAcrossSaves)
{
    const std::string path = Make("a.wav", 1000);
    const TBytes p = PatternBytes(1000);
    TWaveWindow& window = *Open(path);
    Select(window, 0, 499);
    window.HandleCommand(CM::EditDelete);
    window.HandleCommand(CM::FileSave); // over its own file, which keeps its first half only in a.bak
    ASSERT_TRUE(SameBytes(ReadBytes(path), Saved(Slice(p, 500, 1000))));
    ASSERT_FALSE(window.View()->IsModified());
    // The backup was the last file by name that still held the first 500 samples. With it gone,
    // the undo below can succeed only if the history kept those samples readable by itself. The
    // zero result also proves that the backup had been made.
    ASSERT_EQ(std::remove(dir.File("a.bak").c_str()), 0);

    window.HandleCommand(CM::EditUndo);
    EXPECT_TRUE(window.View()->IsModified());
    EXPECT_TRUE(SameBytes(ReadAll(*window.View()), p));
    // Undo also restores the selection the delete worked on, with both ends counted: 0 to 499.
    EXPECT_EQ(window.View()->SelectionStart(), 0);
    EXPECT_EQ(window.View()->SelectionEnd(), 499);
    // Saves the undone state under a new name, so the saved state is now the one before the
    // delete, and redoing the delete marks the document modified.
    SaveAs(window, dir.File("b.wav"));
    EXPECT_TRUE(SameBytes(ReadBytes(dir.File("b.wav")), Saved(p)));
    EXPECT_FALSE(window.View()->IsModified());
    // Back to the state saved over a.wav: no longer the one on the disk.
    window.HandleCommand(CM::EditRedo);
    EXPECT_TRUE(window.View()->IsModified());
    window.HandleCommand(CM::EditUndo);
    EXPECT_FALSE(window.View()->IsModified());

    // A new edit after an undo drops the steps that could be done again.
    window.HandleCommand(CM::EditRedo);
    window.HandleCommand(CM::EditUndo);
    Select(window, 10, 19);
    window.HandleCommand(CM::EditSilence);
    EXPECT_EQ(window.View()->RedoName(), "");
    EXPECT_EQ(window.View()->UndoName(), "Silence");
}

// The limit comes from the profile when a window opens. A value that is not a number sets no small
// bound, and all twenty steps remain.
TEST_F(TWaveWindowCommandsTest, UndoMemoryBoundsTheHistory)
{
    for (const auto& [setting, bounded] : {std::pair{"UndoMemory=1", true}, {"UndoMemory=lots", false}}) {
        SCOPED_TRACE(setting);
        const std::string profile = std::string("[Sonival.TWaveWindow]\n") + setting + "\n";
        WriteBytes(dir.File("Sonival.ini"), TBytes(profile.begin(), profile.end()));
        TWaveWindow& window = *Open(Make("a.wav", 1000));
        for (int i = 0; i < 20; ++i) {
            // Twenty stretches of five samples, 0 to 4, 10 to 14 and so on up to 190 to 194. They
            // never touch, so each silence is an edit of its own.
            Select(window, i * 10, i * 10 + 4);
            window.HandleCommand(CM::EditSilence);
        }
        const TEditHistory& history = *window.View()->History();
        if (bounded) {
            // 1 KB: the oldest steps went, the last one stays.
            EXPECT_LT(history.Steps(), 20u);
            EXPECT_GE(history.Steps(), 1u);
            // A single step may be larger than the limit, since the newest one is kept in any
            // case. The size therefore binds only while there are two steps or more.
            EXPECT_TRUE(history.Bytes() <= 1024 || history.Steps() == 1);
        } else {
            EXPECT_EQ(history.Steps(), 20u);
        }
        delete &window;
    }
}

// Sends the edit commands directly to the window, past any grey menu item, so the refusal during
// playback is tested in the window itself.
TEST_F(TWaveWindowCommandsTest, WhilePlayingOnlyCopyWorks)
{
    TTestWaveOutput output;
    TWaveWindow& window = *Open(Make("a.wav", 20000));
    Select(window, 0, 99);
    window.HandleCommand(CM::EditPaste); // nothing on the clipboard
    EXPECT_EQ(window.View()->NumberOfSamples(), 20000u);

    window.Player()->Play(&window);
    // An idle player would let the edits through and make the loop below meaningless, so the test
    // stops here if playback did not start.
    ASSERT_FALSE(window.Player()->IsIdle());
    window.HandleCommand(CM::EditCopy);
    EXPECT_TRUE(TheClipboard.HasRecord());
    // The copy above filled the clipboard, so Paste does have something to insert and its refusal
    // is due to the playback.
    for (const int command : {CM::EditPaste, CM::EditDelete, CM::EditCut, CM::EditSilence}) {
        window.HandleCommand(command);
        EXPECT_EQ(window.View()->NumberOfSamples(), 20000u);
        EXPECT_FALSE(window.View()->IsModified());
    }
    window.Player()->Stop();
    DeliverPosted();
    // The same command works once the player has stopped. 20000 samples and the 100 copied give
    // 20100, so the paste replaced nothing.
    window.HandleCommand(CM::EditPaste);
    EXPECT_EQ(window.View()->NumberOfSamples(), 20100u);
    EXPECT_TRUE(boxes.boxes.empty());
}

// Goes through the answers in turn: Cancel, No, Yes, and Yes with a save that fails. The file on
// disk passes from part to part, so their order matters: No must leave it whole for the Yes that
// follows.
TEST_F(TWaveWindowCommandsTest, CloseOfAModifiedWindowAsksToSave)
{
    const std::string path = Make("a.wav", 1000);
    const TBytes original = ReadBytes(path);
    const std::string question =
        "The file \"" + path + "\" has been modified.\nDo you wish to save it at this time?";
    // Opens the file as it is now and removes its first 100 samples. It returns a QPointer because
    // a successful close destroys the window, and the checks must be able to see that.
    auto modified = [&] {
        TWaveWindow* window = Open(path);
        Select(*window, 0, 99);
        window->HandleCommand(CM::EditDelete);
        return QPointer<TWaveWindow>(window);
    };

    // Cancel keeps the window and the file.
    QPointer<TWaveWindow> window = modified();
    boxes.answers = {ID::Cancel};
    EXPECT_FALSE(window->close());
    // Runs what the refused close may have posted, so a window that was wrongly set to be deleted
    // would be gone before the check.
    DeliverPosted();
    ASSERT_TRUE(window);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, question);
    EXPECT_EQ(boxes.boxes[0].style & MB::ButtonMask, MB::YesNoCancel);

    // No closes without saving, and is not asked again.
    boxes.boxes.clear();
    boxes.answers = {ID::No};
    // The first call asks and gets No, and the second must go by that answer. One box for two
    // calls shows it.
    EXPECT_TRUE(window->CanClose());
    EXPECT_TRUE(window->CanClose());
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(window->close());
    // A closed window is destroyed later by a posted event, so the pointer turns null only after
    // this call.
    DeliverPosted();
    EXPECT_FALSE(window);
    EXPECT_TRUE(SameBytes(ReadBytes(path), original));

    // Yes saves over its own file (kept as the backup: nothing more to ask) and closes.
    boxes.boxes.clear();
    window = modified();
    boxes.answers = {ID::Yes};
    EXPECT_TRUE(window->close());
    DeliverPosted();
    EXPECT_FALSE(window);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, question);
    // The file still had all 1000 samples, since No did not save, and the one delete leaves
    // samples 100 to 999.
    EXPECT_TRUE(SameBytes(ReadBytes(path), Saved(Slice(PatternBytes(1000), 100, 1000))));

    // Yes with a save that fails: nothing saved, the window stays.
    window = modified();
    // The file now holds the 900 samples saved by the part above, so the bytes to compare with are
    // read afresh.
    const TBytes before = ReadBytes(path);
    // Makes the renames of the save fail with the error number of a read-only file system. The
    // hook is removed right after the close, so later saves are not affected.
    SetRenameHook([](const std::string&, const std::string&) { return EROFS; });
    boxes.answers = {ID::Yes};
    EXPECT_FALSE(window->close());
    SetRenameHook(nullptr);
    DeliverPosted();
    EXPECT_TRUE(window);
    EXPECT_TRUE(SameBytes(ReadBytes(path), before));
}

// Closing takes two rounds: the first close is refused and resets the output, and a posted retry
// then succeeds. A caller must not take the first false for a cancelled close.
TEST_F(TWaveWindowCommandsTest, APlayingWindowStopsBeforeItCloses)
{
    TTestWaveOutput output;
    QPointer<TWaveWindow> window = Open(Make("a.wav", 20000));
    window->Player()->Play(window.data());
    ASSERT_FALSE(window->Player()->IsIdle());
    EXPECT_FALSE(window->close());
    ASSERT_TRUE(window);
    const auto calls = output.CallNames();
    // Reset among the recorded calls shows that close itself stopped the output, since the test
    // never calls Stop.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Reset"), calls.end());
    // The retried close goes through once the player has stopped.
    DeliverPosted();
    EXPECT_FALSE(window);
    EXPECT_TRUE(boxes.boxes.empty());
}

// The title is the file's name, after "*" while the document has unsaved
// changes; the full path is the title bar's tip.
TEST_F(TWaveWindowCommandsTest, TheTitleNamesTheFileAndMarksUnsavedChanges)
{
    const std::string a = Make("a.wav", 4000);
    TWaveWindow& window = *Open(a);
    EXPECT_EQ(window.ShownTitle().toStdString(), "a.wav");
    EXPECT_EQ(window.FullPath().toStdString(), a);
    EXPECT_FALSE(window.isWindowModified());
    // The steps run in order on one window, and each starts from the state the one before it left.
    // Moving or removing a row changes the titles expected after it.
    const struct {
        const char* what;
        std::function<void()> act;
        const char* title;
    } steps[] = {
        {"delete", [&] { Select(window, 0, 99); window.HandleCommand(CM::EditDelete); }, "*a.wav"},
        {"undo", [&] { window.HandleCommand(CM::EditUndo); }, "a.wav"},
        {"redo", [&] { window.HandleCommand(CM::EditRedo); }, "*a.wav"},
        {"save that fails", [&] {
             // With no space reported free the save fails and the title must keep its star. The
             // override is cleared within the step, as the next one has to save.
             SetFreeSpaceOverride([](const std::string&) { return std::optional<std::uint64_t>(0); });
             window.HandleCommand(CM::FileSave);
             SetFreeSpaceOverride(nullptr);
         }, "*a.wav"},
        {"save", [&] { boxes.answers = {ID::Ok}; window.HandleCommand(CM::FileSave); }, "a.wav"},
        {"silence", [&] { Select(window, 0, 99); window.HandleCommand(CM::EditSilence); }, "*a.wav"},
        {"undo back to the save", [&] { window.HandleCommand(CM::EditUndo); }, "a.wav"},
        {"undo past the save", [&] { window.HandleCommand(CM::EditUndo); }, "*a.wav"},
        {"save as", [&] { SaveAs(window, dir.File("b [*].wav")); }, "b [*].wav"},
        {"cut of everything", [&] { Select(window, 0, static_cast<std::int32_t>(window.View()->NumberOfSamples()));
                                     window.HandleCommand(CM::EditCut); }, "*b [*].wav"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(window.ShownTitle().toStdString(), step.title);
        // The window's modified flag must agree with the star in each state, so the two cannot
        // drift apart.
        EXPECT_EQ(window.isWindowModified(), step.title[0] == '*');
    }
    // Qt reads [*] in a window title as the place of the modified mark. A file name with these
    // characters in it must still come out literally, in the title above and in the path here.
    EXPECT_EQ(window.FullPath().toStdString(), dir.File("b [*].wav"));

    // A name without a folder, as a command line gives it: the same title,
    // and the tip has the folder.
    const QString here = QDir::currentPath();
    // The current folder belongs to the whole process, so it is switched only while the window
    // opens. FullPath is read after the switch back and must still name the folder that was
    // current at the opening.
    QDir::setCurrent(QString::fromStdString(dir.Path()));
    TWaveWindow& bare = *Open("a.wav");
    QDir::setCurrent(here);
    EXPECT_EQ(bare.ShownTitle().toStdString(), "a.wav");
    EXPECT_EQ(bare.FullPath().toStdString(), a);
}

// Adds a main window with real menus around the document windows. The area, popups and items are
// pointers owned by that main window and are valid until TearDown resets it.
class TWaveWindowMenuTest : public TWaveWindowCommandsTest {
protected:
    void SetUp() override
    {
        TWaveWindowCommandsTest::SetUp();
        main = std::make_unique<TMenuWindow>();
        area = main->area;
        popups = main->popups;
        items = main->items;
        main->resize(800, 600);
        main->show();
    }
    void TearDown() override
    {
        // The base ends the fixture's windows while the main window they were added to still
        // exists, and the main window goes last.
        TWaveWindowCommandsTest::TearDown();
        main.reset();
    }

    // The menus act on the area's active window, so the window is made active as well as added.
    // After two calls the second window is the one that States and the menus refer to.
    TWaveWindow* Adopt(const std::string& path)
    {
        TWaveWindow* window = Open(path);
        area->addSubWindow(window);
        window->show();
        area->setActiveSubWindow(window);
        return window;
    }

    // The enabled commands and the checked ones, among these.
    std::string States(std::initializer_list<int> commands)
    {
        // Items are brought up to date when a menu is about to open, so the signal is raised
        // without showing anything. Raising it for this one popup also refreshes items of other
        // menus, as the file and player lists rely on.
        emit popups[1]->aboutToShow();
        std::string out;
        for (const int command : commands) {
            // The command must belong to the menus. For an unknown one the map would insert a null
            // pointer, and the next line would use it.
            QAction* item = items[command];
            // Gives the number, then grey if disabled, then checked, so a disabled and checked
            // item reads "301 grey checked; ". One comparison then covers a whole list in the
            // order it was asked for.
            out += std::to_string(command) + (item->isEnabled() ? "" : " grey") + (item->isChecked() ? " checked" : "") +
                   "; ";
        }
        return out;
    }

    std::unique_ptr<TMenuWindow> main;
    QMdiArea* area = nullptr;
    std::vector<QMenu*> popups;
    std::map<int, QAction*> items;
};

// Reads four groups of items in each state: freshly opened, copied and zoomed, playing, and edited
// after playback.
TEST_F(TWaveWindowMenuTest, MenusFollowTheWindowAsTheyOpen)
{
    TTestWaveOutput output;
    TWaveWindow& window = *Adopt(Make("a.wav", 20000));
    const auto edit = {CM::EditCut, CM::EditCopy, CM::EditSilence, CM::EditDelete, CM::EditPaste, CM::EmptyClipboard,
                       CM::Record};
    const auto file = {CM::FileSave, CM::FileSaveAs};
    const auto player = {CM::Play, CM::Pause, CM::Stop, CM::FastForward};
    const auto views = {CM::NormalScale, CM::ScaleToFit, CM::ZoomIn, CM::ZoomOut};

    // The numbers follow the order of the list above, so the two grey ones are Paste and
    // EmptyClipboard, since the clipboard is empty. Cut and Delete are enabled although nothing
    // has been selected.
    EXPECT_EQ(States(edit), "24320; 24321; 24324; 24323; 24322 grey; 201 grey; 400; ");
    // Save is grey because the document is unmodified. Save As needs no change and stays enabled.
    EXPECT_EQ(States(file), "24333 grey; 24334; ");
    EXPECT_EQ(States(player), "300; 304 grey; 301 grey checked; 303; ");
    // Zoom In and Zoom Out are commands and never show a check mark.
    EXPECT_EQ(States(views), "700; 701 checked; 600; 601 grey; ");

    Select(window, 0, 4999);
    window.HandleCommand(CM::EditCopy);
    window.HandleCommand(CM::NormalScale);
    // Zooms to the selected 5000 of 20000 samples, which is what makes Zoom Out available in the
    // list below.
    window.HandleCommand(CM::ZoomIn);
    EXPECT_TRUE(window.Display()->IsZoomed());
    EXPECT_EQ(States(edit), "24320; 24321; 24324; 24323; 24322; 201; 400; ");
    EXPECT_EQ(States(views), "700 checked; 701; 600; 601; ");
    window.HandleCommand(CM::ZoomOut);
    EXPECT_EQ(States(views), "700 checked; 701; 600; 601 grey; ");

    window.Player()->Play(&window);
    // Copy is grey here too, although the command still works during playback when it is sent to
    // the window directly. EmptyClipboard stays enabled, as it does not touch the document.
    EXPECT_EQ(States(edit), "24320 grey; 24321 grey; 24324 grey; 24323 grey; 24322 grey; 201; 400 grey; ");
    EXPECT_EQ(States(file), "24333 grey; 24334 grey; ");
    EXPECT_EQ(States(player), "300 checked; 304 grey; 301 grey; 303; ");
    window.Player()->Stop();
    DeliverPosted();

    Select(window, 0, 99);
    window.HandleCommand(CM::EditDelete);
    // Save wakes up only now, because the delete is the first change to the document. The copy and
    // the zooming before it did not count as one.
    EXPECT_EQ(States(file), "24333; 24334; ");
    EXPECT_EQ(States(player), "300; 304 grey; 301 grey checked; 303; ");
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(TWaveWindowMenuTest, UndoAndRedoNameTheirStepAndGreyWithoutOne)
{
    TWaveWindow& window = *Adopt(Make("a.wav", 2000));
    // States is called with no commands just to raise the menu signal, which renews the texts. The
    // part after the tab is the shortcut, and it must survive the renaming.
    const auto texts = [&] {
        States({});
        return items[CM::EditUndo]->text().toStdString() + (items[CM::EditUndo]->isEnabled() ? "" : " grey") + " | " +
               items[CM::EditRedo]->text().toStdString() + (items[CM::EditRedo]->isEnabled() ? "" : " grey");
    };
    EXPECT_EQ(texts(), "&Undo\tCtrl+Z grey | &Redo\tCtrl+Y grey");
    Select(window, 0, 99);
    window.HandleCommand(CM::EditCut);
    // After the cut 1900 samples are left, so 500 is a place inside them and the paste becomes a
    // second step of its own.
    Select(window, 500, 500);
    window.HandleCommand(CM::EditPaste);
    EXPECT_EQ(texts(), "&Undo Paste\tCtrl+Z | &Redo\tCtrl+Y grey");
    window.HandleCommand(CM::EditUndo);
    // Undoing the paste shifts both names by one: the step before it is offered for undo and the
    // paste for redo.
    EXPECT_EQ(texts(), "&Undo Cut\tCtrl+Z | &Redo Paste\tCtrl+Y");
    window.HandleCommand(CM::EditUndo);
    EXPECT_EQ(texts(), "&Undo\tCtrl+Z grey | &Redo Cut\tCtrl+Y");
    EXPECT_EQ(window.View()->NumberOfSamples(), 2000u);
    // Nothing to undo: the key does nothing.
    window.HandleCommand(CM::EditUndo);
    EXPECT_EQ(texts(), "&Undo\tCtrl+Z grey | &Redo Cut\tCtrl+Y");
    // While playing, the document does not change under the player's feet.
    TTestWaveOutput output;
    // Redo turns grey while playing but still names its step, so the history is kept and only
    // blocked.
    window.Player()->Play(&window);
    EXPECT_EQ(texts(), "&Undo\tCtrl+Z grey | &Redo Cut\tCtrl+Y grey");
    window.Player()->Stop();
    DeliverPosted();
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(TWaveWindowMenuTest, AnotherProgramsRecordIsReportedAndCannotBePasted)
{
    TWaveWindow& window = *Adopt(Make("a.wav", 1000));
    Select(window, 0, 99);
    window.HandleCommand(CM::EditCopy);
    ASSERT_TRUE(store.contents);
    // Kept so that the test can put back the record it damages below.
    const TBytes ours = store.contents->second;
    store.contents->second[0] ^= 0x5A; // the instance id of another running program
    // Reading the states raises the menu signal, and that is what brings up the message checked
    // next. EmptyClipboard is grey as well, since the record counts as another program's.
    EXPECT_EQ(States({CM::EditPaste, CM::EmptyClipboard}), "24322 grey; 201 grey; ");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              "Copying of data between multiple instances of Sonival is not supported in this version.  ");
    // Told once for this record: the next opening of the menu says nothing.
    emit popups[0]->aboutToShow();
    EXPECT_EQ(boxes.boxes.size(), 1u);
    // Our record back, so that emptying the clipboard releases the blocks it holds.
    store.contents->second = ours;
}

} // namespace

namespace {

// The exact question a modified window asks on closing. It has the full path and not just the name
// shown in the title.
std::string CloseQuestion(const std::string& path)
{
    return "The file \"" + path + "\" has been modified.\nDo you wish to save it at this time?";
}

// Removes 100 samples three times, before Save As, before Save and before closing. So b.wav must
// start at sample 200 after the save and at 300 after the close, while a.wav keeps its original
// bytes throughout.
TEST_F(TWaveWindowCommandsTest, AfterSaveAsTheNewNameIsSavedAskedAboutAndClosedCleanly)
{
    const std::string a = Make("a.wav", 1000);
    const TBytes original = ReadBytes(a);
    const std::string b = dir.File("b.wav");
    QPointer<TWaveWindow> window = Open(a);
    Select(*window, 0, 99);
    window->HandleCommand(CM::EditDelete);
    SaveAs(*window, b);
    EXPECT_EQ(window->ShownTitle().toStdString(), "b.wav");
    EXPECT_EQ(window->FullPath().toStdString(), b);

    // Save writes b.wav, now its own file (kept as b.bak, so nothing to ask), never a.wav.
    Select(*window, 0, 99);
    window->HandleCommand(CM::EditDelete);
    boxes.boxes.clear();
    window->HandleCommand(CM::FileSave);
    // The message text is printed only if the check fails, and then the list is not empty, so
    // front() has an element to give.
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    EXPECT_TRUE(FileExists(dir.File("b.bak")));
    EXPECT_EQ(ReadBytes(a), original);
    EXPECT_TRUE(SameBytes(ReadBytes(b), Saved(Slice(PatternBytes(1000), 200, 1000))));

    // Closing after another edit asks about b.wav and saves it once.
    Select(*window, 0, 99);
    window->HandleCommand(CM::EditDelete);
    boxes.boxes.clear();
    boxes.answers = {ID::Yes};
    EXPECT_TRUE(window->close());
    DeliverPosted();
    EXPECT_FALSE(window);
    ASSERT_GE(boxes.boxes.size(), 1u);
    // Asking about b.wav shows that Save As changed the name the window uses for its question, not
    // only its title.
    EXPECT_EQ(boxes.boxes[0].text, CloseQuestion(b));
    EXPECT_EQ(ReadBytes(a), original);
    EXPECT_TRUE(SameBytes(ReadBytes(b), Saved(Slice(PatternBytes(1000), 300, 1000))));
}

TEST_F(TWaveWindowCommandsTest, AFailedSaveLeavesTheDocumentToBeSaved)
{
    const std::string path = Make("a.wav", 1000);
    QPointer<TWaveWindow> window = Open(path);
    Select(*window, 0, 99);
    window->HandleCommand(CM::EditDelete);
    // The failure strikes at the rename, after the new data has been written. The test can
    // therefore also check that no temporary file is left behind.
    SetRenameHook([](const std::string&, const std::string&) { return EROFS; });
    window->HandleCommand(CM::FileSave);
    SetRenameHook(nullptr);
    EXPECT_EQ(boxes.boxes.back().text, "Unable to rename file \"" + path + "\". Read-only file system.");
    EXPECT_TRUE(window->Document()->IsModified());
    EXPECT_FALSE(FileExists(dir.File("temp0.$$$")));
    boxes.boxes.clear();
    boxes.answers = {ID::Cancel};
    // The failed save must not have cleared the modified flag, or this close would go through
    // without asking and lose the edit.
    EXPECT_FALSE(window->close());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, CloseQuestion(path));
}

// A click selects a place: Delete, Cut and Silence leave the document,
// its modified flag and its history alone.
TEST_F(TWaveWindowCommandsTest, AnEmptySelectionRemovesNothing)
{
    // All three run on one window in a row, so a change wrongly made by one of them would also
    // upset the checks of the next.
    const int commands[] = {CM::EditDelete, CM::EditCut, CM::EditSilence};
    TWaveWindow* window = Open(Make("click.wav", 500));
    for (const int command : commands) {
        SCOPED_TRACE(command);
        Select(*window, 100, 100);
        window->HandleCommand(command);
        DeliverPosted();
        EXPECT_EQ(window->Document()->NumberOfSamples(), 500u);
        EXPECT_FALSE(window->Document()->IsModified());
        EXPECT_EQ(window->View()->UndoName(), "");
    }
    // A selection of two positions holds samples (both ends count).
    Select(*window, 100, 101);
    window->HandleCommand(CM::EditDelete);
    // Samples 100 and 101 both go, which leaves 498 of 500.
    EXPECT_EQ(window->Document()->NumberOfSamples(), 498u);
}

// Select All covers the document's frames and no more: what it copies is
// exactly the document, what it removes leaves nothing.
TEST_F(TWaveWindowCommandsTest, SelectAllCoversExactlyTheDocument)
{
    const TBytes p = PatternBytes(1000);
    // Expected bytes are whole copies of the pattern, so one frame too many or too few at either
    // end breaks the comparison. A paste right after a copy of everything must insert and not
    // replace, hence three copies in the row with two pastes.
    const struct {
        const char* name;
        std::vector<int> commands;
        TBytes expected;
    } cases[] = {
        {"copy, end, paste", {CM::EditCopy, CM::End, CM::EditPaste}, Join({p, p})},
        {"cut, paste", {CM::EditCut, CM::EditPaste}, p},
        {"copy, paste twice", {CM::EditCopy, CM::EditPaste, CM::End, CM::EditPaste}, Join({p, p, p})},
        {"delete", {CM::EditDelete}, {}},
        {"silence", {CM::EditSilence}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TheClipboard.Empty();
        TWaveWindow& window = *Open(Make("all.wav", 1000));
        window.HandleCommand(CM::SelectAll);
        // The end of a selection is itself selected, so for 1000 samples it is 999 and not 1000.
        EXPECT_EQ(window.View()->TimeToSample(window.Display()->GetSelectionEnd()), 999);
        for (const int command : c.commands) {
            window.HandleCommand(command);
            DeliverPosted();
        }
        // At one byte per sample the size of the expected bytes is also the number of samples.
        EXPECT_EQ(window.View()->NumberOfSamples(), c.expected.size());
        EXPECT_TRUE(SameBytes(ReadAll(*window.View()), c.expected));
        delete &window;
    }
}

// The same between formats: a float document's frames pasted at the end of
// a 24-bit one add exactly their count.
TEST_F(TWaveWindowCommandsTest, SelectAllOfAnotherFormatPastesItsFramesOnly)
{
    // Samples pasted into another format are converted with the help of the cache folder, and the
    // conversion fails if that cannot be used. Pointing it into the test's folder keeps the user's
    // own cache out of the test.
    setenv("XDG_CACHE_HOME", dir.Path().c_str(), 1);
    // Format tag 3 is IEEE float in wave files. At four bytes a frame the file below has 700
    // frames.
    layout = {.tag = 3, .channels = 1, .rate = 11025, .bits = 32};
    TWaveWindow& source = *Open(Make("float.wav", 4 * 700));
    // Changed only after the first file is written, since Make uses the layout of the moment.
    // Three bytes a frame give this file 500 frames, so the paste must end at 500 + 700 = 1200.
    layout = {.channels = 1, .rate = 11025, .bits = 24};
    TWaveWindow& target = *Open(Make("deep.wav", 3 * 500));
    source.HandleCommand(CM::SelectAll);
    source.HandleCommand(CM::EditCopy);
    target.HandleCommand(CM::End);
    target.HandleCommand(CM::EditPaste);
    DeliverPosted();
    EXPECT_EQ(target.Document()->NumberOfSamples(), 1200u);
    unsetenv("XDG_CACHE_HOME");
}

// Redo leaves the selection the edit left: a removal a place where the
// frames were, so a second Delete takes nothing more.
TEST_F(TWaveWindowCommandsTest, RedoLeavesTheSelectionTheEditLeft)
{
    // Start and end are the selection expected after the edit and again after its redo. Equal
    // values mean a place with no samples in it.
    const struct {
        const char* name;
        int command;
        std::int32_t start, end;
    } cases[] = {
        {"delete", CM::EditDelete, 100, 100},
        {"cut", CM::EditCut, 100, 100},
        {"silence", CM::EditSilence, 100, 199},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TWaveWindow& window = *Open(Make("redo.wav", 1000));
        Select(window, 100, 199);
        window.HandleCommand(c.command);
        DeliverPosted();
        const auto selection = [&] {
            return std::make_pair(window.View()->TimeToSample(window.Display()->GetSelectionStart()),
                                  window.View()->TimeToSample(window.Display()->GetSelectionEnd()));
        };
        EXPECT_EQ(selection(), std::make_pair(c.start, c.end));
        window.HandleCommand(CM::EditUndo);
        DeliverPosted();
        // The undo brings back the frames together with the selection that had held them.
        EXPECT_EQ(selection(), std::make_pair(100, 199));
        window.HandleCommand(CM::EditRedo);
        DeliverPosted();
        EXPECT_EQ(selection(), std::make_pair(c.start, c.end));
        const std::uint32_t length = window.Document()->NumberOfSamples();
        window.HandleCommand(CM::EditDelete);
        // After a removal the selection is the place 100, so another Delete changes nothing. After
        // Silence it is still 100 to 199, and Delete takes those 100 samples.
        EXPECT_EQ(window.Document()->NumberOfSamples(), c.start == c.end ? length : length - 100);
        delete &window;
    }
}

// After every edit, undo and redo the whole view is the document as long
// as it is now, at once; a zoomed view stays inside it.
TEST_F(TWaveWindowCommandsTest, TheViewSpansTheDocumentAfterEveryEdit)
{
    // The zoomed column gives the state expected after the steps and sets nothing up. Rows that
    // need a zoomed view send ZoomIn themselves.
    const struct {
        const char* name;
        bool zoomed;
        std::function<void(TWaveWindow&)> steps;
    } cases[] = {
        {"delete", false, [](TWaveWindow& w) { Select(w, 100, 1099); w.HandleCommand(CM::EditDelete); }},
        {"cut", false, [](TWaveWindow& w) { Select(w, 100, 1099); w.HandleCommand(CM::EditCut); }},
        {"paste", false,
         [](TWaveWindow& w) {
             Select(w, 100, 1099);
             w.HandleCommand(CM::EditCopy);
             Select(w, 0, 0);
             w.HandleCommand(CM::EditPaste);
         }},
        {"undo of a paste", false,
         [](TWaveWindow& w) {
             Select(w, 100, 1099);
             w.HandleCommand(CM::EditCopy);
             Select(w, 0, 0);
             w.HandleCommand(CM::EditPaste);
             w.HandleCommand(CM::EditUndo);
         }},
        {"redo of a delete", false,
         [](TWaveWindow& w) {
             Select(w, 100, 1099);
             w.HandleCommand(CM::EditDelete);
             w.HandleCommand(CM::EditUndo);
             w.HandleCommand(CM::EditRedo);
         }},
        {"delete near the end, zoomed", true,
         [](TWaveWindow& w) {
             // Zooms to the last 1000 samples and then deletes them. The document now ends at
             // 3000, where the view used to start, so the view has to move back to show anything.
             Select(w, 3000, 3999);
             w.HandleCommand(CM::ZoomIn);
             Select(w, 3000, 3999);
             w.HandleCommand(CM::EditDelete);
         }},
        {"redo of a delete, zoomed", true,
         [](TWaveWindow& w) {
             Select(w, 3000, 3999);
             w.HandleCommand(CM::ZoomIn);
             // Removes only the second half of what the zoomed view shows, so its start is still
             // inside the document while its end lies past it.
             Select(w, 3500, 3999);
             w.HandleCommand(CM::EditDelete);
             w.HandleCommand(CM::EditUndo);
             w.HandleCommand(CM::EditRedo);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TheClipboard.Empty();
        TWaveWindow& window = *Open(Make("view.wav", 4000));
        // Puts the marker in place before the edits, so that its pixel has to be worked out again
        // when the scale changes.
        window.Display()->SetPosition(window.View()->SampleToTime(2000));
        c.steps(window);
        TRiffWaveDisplayEdit& display = *window.Display();
        // The marker stands where its time is at the new scale.
        const int markerX = display.GetPositionX();
        // Sets the marker to the time it already has. A pixel left over from the old scale would
        // not agree with the new one.
        display.SetPosition(display.GetPosition());
        EXPECT_EQ(display.GetPositionX(), markerX);
        // The time of the sample count is the moment just after the last sample, which is the end
        // of a view of the whole document.
        const TTime length = window.View()->SampleToTime(static_cast<std::int32_t>(window.View()->NumberOfSamples()));
        EXPECT_EQ(display.IsZoomed(), c.zoomed);
        if (!c.zoomed) {
            EXPECT_EQ(display.GetView().start, TTime());
            EXPECT_EQ(display.GetView().end, length);
        } else {
            EXPECT_LE(display.GetView().end, length);
            // Moved back at the scale it had: 3000 … 3999 as zoomed.
            EXPECT_EQ(window.View()->TimeToSample(display.GetView().end) -
                          window.View()->TimeToSample(display.GetView().start),
                      999);
        }
        // Comes after the view checks on purpose: the view has to be right as soon as the command
        // returns, not only when posted work has run.
        DeliverPosted();
        // Zooming out must lead to the document's present length and not to the one it had when
        // the view was zoomed.
        display.ZoomOut();
        EXPECT_EQ(display.GetView().end, length);
        delete &window;
    }
}

TEST_F(TWaveWindowCommandsTest, EditsThatEmptyTheDocumentMarkItModified)
{
    const struct {
        const char* name;
        int command;
    } cases[] = {{"delete", CM::EditDelete}, {"cut", CM::EditCut}, {"silence", CM::EditSilence}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The windows stay open until the fixture ends them, so each row works on a file of its
        // own name.
        TWaveWindow* window = Open(Make(std::string(c.name) + ".wav", 500));
        window->HandleCommand(CM::SelectAll);
        window->HandleCommand(c.command);
        DeliverPosted();
        EXPECT_EQ(window->Document()->NumberOfSamples(), 0u);
        EXPECT_TRUE(window->Document()->IsModified());
        EXPECT_EQ(window->Document()->FileName(), dir.File(std::string(c.name) + ".wav"));
    }
}

TEST_F(TWaveWindowCommandsTest, AWindowWhoseFileFailsLeavesNothingBehind)
{
    // Under the leak checks: the document objects of a discarded window go with it.
    WriteBytes(dir.File("bad.wav"), TBytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'});
    // Built directly and not with Open, which expects a Status of 0 and hands the window to the
    // fixture. The file is only a 12-byte RIFF header with no chunks in it, so the test has to
    // delete the window itself.
    auto* window = new TWaveWindow(dir.File("bad.wav").c_str());
    EXPECT_NE(window->Status, 0);
    delete window;
    EXPECT_FALSE(boxes.boxes.empty());
}

// Files of more than two channels open in a window, one pane per channel.
TEST_F(TWaveWindowCommandsTest, AWindowOpensFilesOfMoreThanTwoChannels)
{
    // Six channels of 16 bits take 12 bytes a frame, so the 1200 bytes are 100 whole frames.
    WriteBytes(dir.File("six.wav"), WaveFileBytes({.channels = 6, .rate = 22050, .bits = 16}, PatternBytes(1200)));
    boxes.boxes.clear();
    TWaveWindow& window = *Open(dir.File("six.wav"));
    DeliverPosted();
    EXPECT_TRUE(boxes.boxes.empty());
    ASSERT_NE(window.Display(), nullptr);
    EXPECT_EQ(window.Display()->ChannelCount(), 6);
    for (int c = 0; c < 6; ++c)
        EXPECT_NE(window.Display()->GetPane(c), nullptr) << "channel " << c;
}

// An edit and its undo on three channels: the silenced stretch goes flat in
// every pane and only there, and the undo brings every pane's picture back
// as it was, pixel for pixel.
TEST_F(TWaveWindowCommandsTest, AnEditAndItsUndoRepaintEveryChannel)
{
    // Channel c alternates ±4000·(c + 1) from frame to frame.
    TBytes samples;
    for (int f = 0; f < 30000; ++f)
        for (int c = 0; c < 3; ++c) {
            // The largest value, 12000, fits in 16 bits. The cast gives the two's complement
            // pattern, written low byte first: -4000 becomes 0xF060 and is stored as 60 F0.
            const auto v = static_cast<std::uint16_t>((f % 2 ? 1 : -1) * 4000 * (c + 1));
            samples.push_back(static_cast<unsigned char>(v & 0xFF));
            samples.push_back(static_cast<unsigned char>(v >> 8));
        }
    WriteBytes(dir.File("three.wav"), WaveFileBytes({.channels = 3, .rate = 10000, .bits = 16}, samples));
    TWaveWindow& window = *Open(dir.File("three.wav"));
    // Outlives the window, which the fixture ends.
    static TPeakWorker manual(TPeakWorker::TMode::Manual);
    window.Display()->SetPeakWorker(&manual);
    window.show();
    DeliverPosted();
    TRiffWaveDisplay& display = *window.Display();
    ASSERT_EQ(display.ChannelCount(), 3);
    auto pictures = [&] {
        std::vector<QImage> out;
        for (int c = 0; c < 3; ++c)
            out.push_back(display.GetPane(c)->grab().toImage());
        return out;
    };
    // Lists the lowest and highest value of each valid column of one channel, so the data behind
    // the picture can be compared apart from its pixels.
    auto points = [&](int c) {
        std::vector<std::pair<int, int>> out;
        for (int i = 0; i < display.GetPointsValid(); ++i)
            out.emplace_back(display.GetView().MinPoints(c)[std::size_t(i)].y,
                             display.GetView().MaxPoints(c)[std::size_t(i)].y);
        return out;
    };
    // The undo selects what it brings back: the picture before has that selection too.
    Select(window, 10000, 19999);
    const std::vector<QImage> before = pictures();
    std::vector<std::vector<std::pair<int, int>>> shown;
    for (int c = 0; c < 3; ++c) {
        shown.push_back(points(c));
        // The samples alternate between two values, so a column spanning two frames or more
        // reaches both. For channel 1 that is -8000 and 8000.
        ASSERT_EQ(shown.back().front(), std::make_pair(-4000 * (c + 1), 4000 * (c + 1))) << "channel " << c;
    }

    window.HandleCommand(CM::EditSilence);
    DeliverPosted();
    ASSERT_FALSE(display.IsRescanPending());
    const int first = display.TimeToPoint(window.View()->SampleToTime(10000));
    // A column at the border can hold both silenced and untouched frames, so the range judged as
    // flat ends early.
    const int last = display.TimeToPoint(window.View()->SampleToTime(19999)) - 2;
    for (int c = 0; c < 3; ++c) {
        const auto now = points(c);
        ASSERT_EQ(now.size(), shown[std::size_t(c)].size());
        for (std::size_t i = 0; i < now.size(); ++i) {
            const bool inside = int(i) >= first && int(i) <= last;
            // The columns next to the flat range are judged neither way. With first 200 and last
            // 400, columns 200 to 400 must be flat, those up to 198 and from 402 on unchanged, and
            // 199 and 401 may be either.
            const bool outside = int(i) < first - 1 || int(i) > last + 1;
            if (inside) {
                ASSERT_EQ(now[i], std::make_pair(0, 0)) << "channel " << c << " point " << i;
            } else if (outside) {
                ASSERT_EQ(now[i], shown[std::size_t(c)][i]) << "channel " << c << " point " << i;
            }
        }
        EXPECT_EQ(display.GetPane(c)->GetPointCount(), display.GetPointsValid());
    }
    const std::vector<QImage> silenced = pictures();
    // Each pane must look different now. Otherwise the match after the undo could come from panes
    // that were never repainted.
    for (int c = 0; c < 3; ++c)
        EXPECT_NE(silenced[std::size_t(c)], before[std::size_t(c)]) << "channel " << c;

    window.HandleCommand(CM::EditUndo);
    DeliverPosted();
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(points(c), shown[std::size_t(c)]) << "channel " << c;
    const std::vector<QImage> after = pictures();
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(after[std::size_t(c)], before[std::size_t(c)]) << "channel " << c;
    EXPECT_TRUE(boxes.boxes.empty());
}

// The window keeps the number of its last error; the empty document that
// Delete of everything builds afterwards must still hold the samples an
// undo brings back, for the display, the player and the save alike.
TEST_F(TWaveWindowCommandsTest, AnEarlierErrorLeavesEmptyingAndUndoingExact)
{
    const TBytes p = PatternBytes(1000);
    // A plain file where a folder is expected: nothing can be created below it, which makes it a
    // cache folder that is bound to fail.
    const std::string notAFolder = dir.File("not-a-folder");
    WriteBytes(notAFolder, TBytes{1});
    const struct {
        const char* what;
        int number;
        std::function<void(TWaveWindow&)> raise;
    } cases[] = {
        {"damaged clipboard record", 123,
         [&](TWaveWindow& w) {
             Select(w, 0, 99);
             w.HandleCommand(CM::EditCopy);
             // An ASSERT inside this lambda leaves only the lambda. The check of Status after
             // raise() then stops the test if the error was not produced.
             ASSERT_TRUE(store.contents);
             // The first entry's source: a handle nothing in this program was given.
             std::fill_n(store.contents->second.begin() + 26, 4, 0xEE);
             w.HandleCommand(CM::EditPaste);
         }},
        {"no room for Save As", 21,
         [&](TWaveWindow& w) {
             SetFreeSpaceOverride([](const std::string&) { return std::optional<std::uint64_t>(0); });
             SaveAs(w, dir.File("other.wav"));
             SetFreeSpaceOverride(nullptr);
         }},
        {"pasted samples that cannot be converted", 122,
         [&](TWaveWindow& w) {
             // The window under test has the old layout, and Saved uses layout later to build its
             // expected file. It is changed only for the stereo file and put back at once.
             const TWaveLayout own = layout;
             layout = {.channels = 2, .rate = 11025, .bits = 16};
             TWaveWindow& wide = *Open(Make("wide.wav", 400));
             layout = own;
             Select(wide, 0, 9);
             wide.HandleCommand(CM::EditCopy);
             const char* cache = std::getenv("XDG_CACHE_HOME");
             // Copied, because the pointer from getenv may not survive the setenv below. Whether
             // the variable was set at all is judged by the pointer, since an unset variable and
             // an empty one must be restored differently.
             const std::string previous = cache ? cache : "";
             setenv("XDG_CACHE_HOME", notAFolder.c_str(), 1);
             Select(w, 0, 0);
             w.HandleCommand(CM::EditPaste);
             if (cache)
                 setenv("XDG_CACHE_HOME", previous.c_str(), 1);
             else
                 unsetenv("XDG_CACHE_HOME");
         }},
        {"any other error of the document", 103,
         [](TWaveWindow& w) { w.Document()->Error(103, w.Document()->FileName()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Make("a.wav", 1000);
        std::remove(dir.File("a.bak").c_str());
        TWaveWindow& window = *Open(path);
        c.raise(window);
        // The number must still be stored when everything is deleted, as the test is about an old
        // error lying there at that moment.
        ASSERT_EQ(window.Status, c.number);
        // None of the failed actions may have changed the document, so the delete and undo below
        // start from the full 1000 samples.
        ASSERT_EQ(window.Document()->NumberOfSamples(), 1000u);

        window.HandleCommand(CM::SelectAll);
        window.HandleCommand(CM::EditDelete);
        DeliverPosted();
        ASSERT_EQ(window.Document()->NumberOfSamples(), 0u);
        window.HandleCommand(CM::EditUndo);
        DeliverPosted();
        EXPECT_EQ(window.Document()->NumberOfSamples(), 1000u);
        EXPECT_TRUE(SameBytes(ReadAll(*window.Document()), p));
        EXPECT_TRUE(SameBytes(ReadAll(*window.View()), p));

        boxes.boxes.clear();
        window.HandleCommand(CM::FileSave);
        EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
        // The backup was removed at the start of the row, so this one can only come from the save
        // just made.
        EXPECT_TRUE(FileExists(dir.File("a.bak")));
        EXPECT_TRUE(SameBytes(ReadBytes(path), Saved(p)));
        EXPECT_TRUE(SameBytes(ReadAll(*window.View()), p));
        delete &window;
        // Opens the file afresh once the first window is gone, so the samples come from the disk
        // and not from anything that window still held.
        TWaveWindow& again = *Open(path);
        EXPECT_TRUE(SameBytes(ReadAll(*again.View()), p));
        delete &again;
        TheClipboard.Empty();
    }
}

// Six channels pasted into a stereo window: the real question box offers
// "Mix" and "First channels", and the samples follow the button pressed.
TEST_F(TWaveWindowCommandsTest, PastingMoreChannelsAsksToMixOrTakeTheFirstOnes)
{
    // Each channel holds one value: 6 channels c1..c6 = 600, 1200, ... 3600.
    TBytes six;
    for (int f = 0; f < 100; ++f)
        for (int ch = 0; ch < 6; ++ch) {
            // Values run from 600 to 3600, and two bytes hold each of them, low byte first. They
            // differ per channel, so the pasted numbers reveal which channels went into them.
            const int v = (ch + 1) * 600;
            six.push_back(static_cast<unsigned char>(v & 0xFF));
            six.push_back(static_cast<unsigned char>(v >> 8));
        }
    const std::string sixPath = dir.File("six.wav");
    WriteBytes(sixPath, WaveFileBytes({.channels = 6, .rate = 11025, .bits = 16}, six));
    TTestApplication::TTestWindow owner{&application};
    TRiffWaveEdit source(sixPath.c_str(), &owner, true);
    TRiffWaveEdit sourceView(source);
    sourceView.SetSelection(sourceView.SampleToTime(0), sourceView.SampleToTime(99));
    sourceView.CopyToClipboard();
    ASSERT_TRUE(TheClipboard.HasRecord());

    TQtMessageBox qtBoxes;
    // Boxes must really appear here so that their buttons can be pressed. The service replaced is
    // kept and set back before qtBoxes goes out of scope.
    TMessageBoxService* recording = SetMessageBoxService(&qtBoxes);
    const struct {
        const char* button;
        int left, right; // the samples pasted
    } cases[] = {
        // No mask: the mean of channels 1, 3, 5 left, of 2, 4, 6 right.
        {"Mix", 1800, 2400},
        {"First channels", 600, 1200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        layout = {.channels = 2, .rate = 11025, .bits = 16};
        TWaveWindow& window = *Open(Make(std::string(c.button) + ".wav", 40));
        // The 40 bytes are 10 stereo frames, and the paste goes in at frame 5. Pasted frames are
        // then 5 to 104 of 110 in all.
        Select(window, 5, 5);
        QStringList shown;
        QString text;
        // Set up before the command, because the paste waits inside the modal box. The timer fires
        // in the box's own event loop and presses the button from there.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            text = box->text();
            // Labels are collected in a loop of their own before the click, since the click ends
            // the box.
            for (QAbstractButton* button : box->buttons())
                shown << button->text();
            for (QAbstractButton* button : box->buttons())
                if (button->text() == c.button)
                    QTest::mouseClick(button, Qt::LeftButton);
        });
        window.HandleCommand(CM::EditPaste);
        EXPECT_TRUE(shown.contains("Mix") && shown.contains("First channels") && shown.contains("Cancel"))
            << shown.join(", ").toStdString();
        EXPECT_TRUE(text.startsWith("The clipboard holds 6 channels")) << text.toStdString();
        ASSERT_EQ(window.View()->NumberOfSamples(), 110u);
        const TBytes all = ReadAll(*window.Document());
        // The first, a middle and the last pasted frame. Frame 5 starts at byte 20, with the left
        // sample in two bytes and the right one in the next two.
        for (const std::int32_t frame : {5, 50, 104}) {
            const std::size_t at = std::size_t(frame) * 4;
            EXPECT_EQ(all[at] | all[at + 1] << 8, c.left) << frame;
            EXPECT_EQ(all[at + 2] | all[at + 3] << 8, c.right) << frame;
        }
        EXPECT_EQ(window.FormatBox(302)->currentText().toStdString(), "Stereo");
    }
    SetMessageBoxService(recording);
    // Emptied while the source is still open, because the record on the clipboard refers to the
    // source's samples.
    TheClipboard.Empty();
    source.Close();
}

TEST_F(TWaveWindowCommandsTest, AWriteProtectedFileIsReplacedOnlyWhenTheUserSaysSo)
{
    const struct {
        const char* what;
        bool ownFile;
    } cases[] = {{"its own file", true}, {"another file", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Make("a.wav", 1000);
        const std::string target = c.ownFile ? path : Make("b.wav", 300);
        // Takes the write permission from everyone, so the mode 0444 serves both to raise the
        // question and to be found again after the save.
        ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
        const TBytes before = ReadBytes(target);
        TWaveWindow& window = *Open(path);
        Select(window, 0, 499);
        window.HandleCommand(CM::EditDelete);
        const auto save = [&] {
            if (c.ownFile)
                window.HandleCommand(CM::FileSave);
            else
                SaveAs(window, target);
        };
        // No comes first and must leave the file, the document and the display as they were, so
        // the same save can be tried again and ask the same question. Yes then carries it out.
        for (const int answer : {ID::No, ID::Yes}) {
            boxes.boxes.clear();
            boxes.answers = {answer};
            save();
            // One box only, also for another file: the question about write protection takes the
            // place of the usual one about overwriting.
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].text,
                      "The file \"" + target + "\" is write-protected.\n\nReplace it with the new data anyway?");
            EXPECT_EQ(boxes.boxes[0].style & MB::ButtonMask, MB::YesNo);
            if (answer == ID::No) {
                EXPECT_TRUE(SameBytes(ReadBytes(target), before));
                EXPECT_FALSE(FileExists(dir.File("a.bak")));
                EXPECT_TRUE(window.View()->IsModified());
                EXPECT_FALSE(window.Display()->IsBusy());
            }
        }
        EXPECT_TRUE(SameBytes(ReadBytes(target), Saved(Slice(PatternBytes(1000), 500, 1000))));
        EXPECT_FALSE(window.View()->IsModified());
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        // The mask drops the file type and keeps the permission bits. The new file must have the
        // protection of the one it replaced.
        EXPECT_EQ(st.st_mode & 07777, 0444u);
        delete &window;
        ::unlink(path.c_str());
        ::unlink(target.c_str());
        ::unlink(dir.File("a.bak").c_str());
    }
}

// A save that runs past half a second shows its progress with Cancel; a
// cancelled one leaves the file and the document as they were, unasked.
TEST_F(TWaveWindowCommandsTest, ALongSaveShowsItsProgressAndCanBeCancelled)
{
    const struct {
        const char* what;
        std::int64_t msPerStep; // the save's clock at each of its steps
        bool cancel;
    } cases[] = {
        {"quick: nothing shown", 100, false},
        {"long, to its end", 600, false},
        {"long, cancelled", 600, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Make("a.wav", 1000);
        const TBytes before = ReadBytes(path);
        TWaveWindow& window = *Open(path);
        Select(window, 0, 499);
        window.HandleCommand(CM::EditDelete);
        std::int64_t steps = 0;
        // Time moves only when the save looks at the clock, so nothing has to wait. At 600 a step
        // the readings are 600, 1200, 1800 and so on. It refers to a local counter and must be
        // removed before that ends.
        TSaveProgressDialog::SetClock([&] { return ++steps * c.msPerStep; });
        // Runs once the save hands on events: only while its progress shows.
        QString shown;
        // A quick save hands on no events, so the timer may still be waiting at the end of the
        // row. Destroying guard cancels it, and the lambda never runs with references to variables
        // that are gone.
        QObject guard;
        QTimer::singleShot(0, &guard, [&] {
            auto* dialog = window.findChild<QProgressDialog*>();
            // Without a visible dialog shown stays empty, which is just what the quick row
            // expects.
            if (!dialog || !dialog->isVisible())
                return;
            shown = dialog->labelText();
            EXPECT_EQ(dialog->windowTitle().toStdString(), "Sonival 1.1: Saving");
            if (c.cancel)
                QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
        });
        boxes.boxes.clear();
        window.HandleCommand(CM::FileSave);
        TSaveProgressDialog::SetClock(nullptr);
        // The row's step is compared with the dialog's own threshold, so the text is expected only
        // when a single step already reaches it.
        EXPECT_EQ(shown.toStdString(), c.msPerStep < TSaveProgressDialog::ShowAfterMs ? "" : "Saving \"" + path + "\"...");
        EXPECT_EQ(window.findChild<QProgressDialog*>(), nullptr);
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_FALSE(window.Display()->IsBusy());
        if (c.cancel) {
            EXPECT_TRUE(SameBytes(ReadBytes(path), before));
            EXPECT_TRUE(window.View()->IsModified());
            // Cancelling stops the save and not the edit: the document keeps its 500 samples and
            // stays modified, so it can be saved again.
            EXPECT_EQ(window.View()->NumberOfSamples(), 500u);
            EXPECT_FALSE(FileExists(dir.File("a.bak")));
            EXPECT_FALSE(FileExists(dir.File("temp0.$$$")));
        } else {
            EXPECT_TRUE(SameBytes(ReadBytes(path), Saved(Slice(PatternBytes(1000), 500, 1000))));
            EXPECT_FALSE(window.View()->IsModified());
        }
        delete &window;
        ::unlink(path.c_str());
        ::unlink(dir.File("a.bak").c_str());
    }
}

// The channels box names a count past two and what the device plays of it.
TEST_F(TWaveWindowCommandsTest, TheFormatBarNamesTheChannelsAndWhetherTheyAreMixed)
{
    TTestWaveOutput device;
    layout = {.channels = 2, .rate = 11025, .bits = 16};
    TWaveWindow& window = *Open(Make("a.wav", 400));
    QComboBox* box = window.FormatBox(302);
    EXPECT_EQ(box->currentText().toStdString(), "Stereo");
    const int stereoWidth = box->width();
    // Only a format is made up here. The document stays in stereo, and FormatChanged alone is told
    // of six channels.
    TWaveFormat six = window.View()->Format();
    six.nChannels = 6;
    // The number of channels the device takes decides the wording, so it is set before each call:
    // six into two are mixed down, while eight have room for all.
    device.channels = 2;
    window.FormatChanged(six, six);
    EXPECT_EQ(box->currentText().toStdString(), "6 ch, down-mix to stereo");
    // The box has to grow with the longer text, and the next box must move along so that the two
    // do not overlap.
    EXPECT_GE(box->width(), box->fontMetrics().horizontalAdvance(box->currentText()));
    EXPECT_GE(window.FormatBox(303)->x(), box->x() + box->width());
    device.channels = 8;
    window.FormatChanged(six, six);
    EXPECT_EQ(box->currentText().toStdString(), "6 ch, all channels");
    const TWaveFormat stereo = window.View()->Format();
    window.FormatChanged(stereo, stereo);
    EXPECT_EQ(box->currentText().toStdString(), "Stereo");
    // Going back to stereo must also shrink the box again, not leave it at the width of the
    // longest text so far.
    EXPECT_EQ(box->width(), stereoWidth);
}

// A window whose whole document was deleted or silenced saves over its file
// in that file's layout: the extensible format with its channel mask, and
// its tags.
TEST_F(TWaveWindowCommandsTest, AnEmptiedDocumentSavesInItsFilesLayout)
{
    TBytes format = Extensible(6, 16, 1);
    // In the extensible wave format the channel mask lies at byte 20 of the format chunk. 0x3F
    // sets the six lowest bits, one for each channel.
    PutLE32(format, 20, 0x3F);
    const TBytes tags = Chunk("LIST", {'I', 'N', 'F', 'O'});
    for (const int command : {CM::EditDelete, CM::EditSilence}) {
        SCOPED_TRACE(command);
        const std::string path = dir.File("six.wav");
        // The tags stand between the format and the data, so the comparison below also checks that
        // the order of the chunks is kept.
        WriteBytes(path, Riff({Chunk("fmt ", format), tags, Chunk("data", PatternBytes(1200))}));
        TWaveWindow& window = *Open(path);
        window.HandleCommand(CM::SelectAll);
        window.HandleCommand(command);
        DeliverPosted();
        ASSERT_EQ(window.Document()->NumberOfSamples(), 0u);
        window.HandleCommand(CM::FileSave);
        // Everything but the samples must return unchanged: same format chunk, same tags, and a
        // data chunk of length zero.
        EXPECT_TRUE(SameBytes(ReadBytes(path), Riff({Chunk("fmt ", format), tags, Chunk("data", {})})));
        delete &window;
        std::remove(dir.File("six.bak").c_str());
    }
}

// Scale To Fit takes one scale for every pane from the loudest channel: a
// channel at half the level shows half as high, one at a tenth a tenth.
TEST_F(TWaveWindowCommandsTest, ScaleToFitScalesEveryPaneByTheLoudestChannel)
{
    // The levels relate as 1, 1/2 and 1/10. Each channel alternates between plus and minus its
    // level, so a pane's ink spans twice that height around the middle.
    const int levels[] = {16000, 8000, 1600};
    TBytes samples;
    for (int f = 0; f < 4000; ++f)
        for (const int level : levels) {
            const auto v = static_cast<std::uint16_t>((f % 2 ? 1 : -1) * level);
            samples.push_back(static_cast<unsigned char>(v & 0xFF));
            samples.push_back(static_cast<unsigned char>(v >> 8));
        }
    WriteBytes(dir.File("levels.wav"), WaveFileBytes({.channels = 3, .rate = 8000, .bits = 16}, samples));
    TWaveWindow& window = *Open(dir.File("levels.wav"));
    window.show();
    DeliverPosted();
    TRiffWaveDisplay& display = *window.Display();
    ASSERT_EQ(display.ChannelCount(), 3);
    window.HandleCommand(CM::ScaleToFit);
    // The rows of the middle column that are not the pane's background.
    auto inkedRows = [&](int c) {
        // Grabs the pane as it is painted, so the test measures what is seen and not the scale the
        // display has stored.
        const QImage picture = display.GetPane(c)->grab().toImage();
        const QRgb ground = display.GetPane(c)->palette().color(QPalette::Base).rgb();
        int rows = 0;
        // The opaque alpha is forced on both colours, so pixels that differ only in alpha do not
        // count as ink.
        for (int y = 0; y < picture.height(); ++y)
            rows += (picture.pixel(picture.width() / 2, y) | 0xFF000000u) != (ground | 0xFF000000u);
        return rows;
    };
    const int height = display.GetPane(0)->height();
    // Rules out a pane too low for the comparison: a tenth of its height must stay clearly larger
    // than the tolerance of two rows.
    ASSERT_GT(height, 50);
    EXPECT_GE(inkedRows(0), height - 1);
    // For a pane 100 rows high these are 100, 50 and 10 rows. Scaling each pane by its own loudest
    // sample would fill all three.
    EXPECT_NEAR(inkedRows(1), height / 2, 2);
    EXPECT_NEAR(inkedRows(2), height / 10, 2);
}

// Another running program may have drawn our 16-bit instance id: its
// record, our bytes but for the token, names by its handles sources that
// here are ours. It is told as another program's and never pasted.
TEST_F(TWaveWindowMenuTest, ARecordOfAnotherProgramWithOurIdIsNeverPasted)
{
    TWaveWindow& copied = *Adopt(Make("a.wav", 1000));
    Select(copied, 0, 99);
    copied.HandleCommand(CM::EditCopy);
    ASSERT_TRUE(store.contents);
    const TBytes ours = store.contents->second;
    const std::size_t token = TClipboardRecord::SizeFor(1) - TClipboardRecord::EntrySize; // after the one entry
    TBytes otherToken = ours;
    // XOR with a value that is not zero always changes the byte, so this token differs from ours
    // whatever ours was.
    otherToken[token + 5] ^= 0x5A;
    TBytes noToken = ours;
    std::fill_n(noToken.begin() + static_cast<std::ptrdiff_t>(token), 16, 0);
    const struct {
        const char* what;
        TBytes record;
    } cases[] = {
        {"another program's token", otherToken},
        {"no token, as older versions write", noToken},
    };
    TWaveWindow& target = *Adopt(Make("b.wav", 500));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The first two bytes, low one first, still carry our instance id. The id alone therefore
        // cannot give the record away, and only the token can.
        ASSERT_EQ(c.record[0] | c.record[1] << 8, TheClipboard.InstanceId());
        store.TakenByAnotherProgram(TClipboard::MimeType, c.record);
        // Boxes from before the paste are dropped, so the message found below belongs to this
        // record.
        boxes.boxes.clear();
        Select(target, 0, 0);
        target.HandleCommand(CM::EditPaste);
        EXPECT_EQ(target.View()->NumberOfSamples(), 500u);
        // No undo step and no modified flag: the paste was refused before it began, not carried
        // out and taken back.
        EXPECT_EQ(target.View()->UndoName(), "");
        EXPECT_EQ(target.View()->IsModified(), 0);
        ASSERT_FALSE(boxes.boxes.empty());
        EXPECT_EQ(boxes.boxes[0].text,
                  "Copying of data between multiple instances of Sonival is not supported in this version.  ");
        EXPECT_EQ(States({CM::EditPaste, CM::EmptyClipboard}), "24322 grey; 201 grey; ");
        // Another program's record must stay on the clipboard byte for byte, as refusing it gives
        // no right to clear or rewrite it.
        EXPECT_EQ(store.contents->second, c.record);
    }
}

} // namespace
