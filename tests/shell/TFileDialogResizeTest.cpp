/*
 * Drives the file dialog with real mouse and key events and checks what it lists, shows, deletes,
 * renames and answers, and how Save As uses it. The fixture gives a test its own temporary folder,
 * settings, recorded message boxes and a simulated amount of free space. Some tests show the
 * dialog without a modal loop and act on it directly; others run it through Execute or a Save As
 * command. Whatever has to act inside a modal loop, such as answering the rename box, is queued on
 * a zero timer before the call that blocks.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "docwindow/TWaveWindow.h"
#include "foundation/Profile.h"
#include "platform/FileServices.h"
#include "platform/gui/TDialogBuilder.h"
#include "platform/gui/WindowMetrics.h"
#include "resources/Commands.h"
#include "shell/TEditorApp.h"
#include "shell/TFileDialogResize.h"
#include "shell/TFrame.h"
#include "support/TRecordingMessageBox.h"
#include "support/DialogLayoutChecks.h"
#include "support/WaveFiles.h"
#include "wave/TRiffWaveEdit.h"

namespace {

// One application object per process, shared with the other shell tests.
TEditorApp& App()
{
    if (auto* running = dynamic_cast<TEditorApp*>(QCoreApplication::instance()))
        return *running;
    // Qt keeps using argc and argv for as long as the application object lives, so they are static
    // and not locals of this call.
    static int argc = 1;
    static char name[] = "sonival-test";
    static char* argv[] = {name, nullptr};
    // Held by pointer and not deleted, so no destructor of the application runs among the static
    // destructors at process exit.
    static TEditorApp* app = new TEditorApp(argc, argv);
    return *app;
}

// Makes the main window only when the shared application has none yet, so the tests of this
// fixture run against one frame and don't build a new one each time.
TEditorApp& AppWithMainWindow()
{
    TEditorApp& app = App();
    if (!app.Frame())
        app.InitMainWindow();
    return app;
}

// Returns the rows in the order the list shows them. A test that compares the result directly
// therefore checks the sorting too; one that cares just about the contents sorts both sides first.
std::vector<std::string> Texts(const QListWidget* list)
{
    std::vector<std::string> texts;
    for (int row = 0; row < list->count(); ++row)
        texts.push_back(list->item(row)->text().toStdString());
    return texts;
}

// Matches the whole text literally, so names such as "[a].wav" or "*.wav" are not read as
// patterns. Returns null when no row has the text; the item stays owned by the list.
QListWidgetItem* Find(const QListWidget* list, const std::string& text)
{
    const auto found = list->findItems(QString::fromStdString(text), Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.front();
}

// The row is scrolled into view first, because the click is aimed at viewport coordinates and a
// row outside the visible part has its rectangle outside the viewport. A failed ASSERT here leaves
// just this helper: the calling test goes on, with its failure recorded.
void Click(QListWidget* list, const std::string& text)
{
    QListWidgetItem* item = Find(list, text);
    ASSERT_NE(item, nullptr) << text;
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

void DoubleClick(QListWidget* list, const std::string& text)
{
    QListWidgetItem* item = Find(list, text);
    ASSERT_NE(item, nullptr) << text;
    list->scrollToItem(item);
    // The point is worked out once, before the first click, so both events land on the same spot.
    // The plain click picks the entry as a user's first click would, and the double click then
    // acts on it.
    const QPoint at = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

// Finds the button by its number in the dialog template. The tests use 10 for Delete and 11 for
// Rename; the control table in ControlsShowWholeAtTheLeastSize ties these numbers to the button
// texts.
void ClickButton(QWidget* dialog, int id)
{
    auto* button = DialogItemAs<QPushButton>(dialog, id);
    ASSERT_NE(button, nullptr) << id;
    QTest::mouseClick(button, Qt::LeftButton);
}

// Clearing first matters, since keys are inserted at the cursor and would otherwise extend the old
// name. The text then arrives key by key, so the dialog sees the empty field and the partial names
// on the way, as with real typing.
void TypeName(TFileDialogResize& dialog, const std::string& text)
{
    dialog.NameField()->clear();
    QTest::keyClicks(dialog.NameField(), QString::fromStdString(text));
}

// What a rename box showed when it came up.
struct TSeenBox {
    std::string caption;
    std::string prompt;
    std::string field;
};

// Answers the rename boxes in turn: a name is typed and OK clicked, nullopt cancels.
void AnswerRenameBoxes(QWidget* dialog, std::deque<std::optional<std::string>> script,
                       std::vector<TSeenBox>& seen, int patience = 100)
{
    // Call this before clicking Rename: that click does not return while the modal box is up, so
    // the answer has to be waiting in the event queue. The script travels by value from one timer
    // to the next, but seen is held by reference and must outlive them. The dialog is the timer's
    // context, so destroying it drops a pending answer.
    QTimer::singleShot(0, dialog, [dialog, script, &seen, patience]() mutable {
        auto* box = dialog->findChild<QDialog*>("TInputDialog");
        if (!box || !box->isVisible()) {
            // The box may not be up yet when the timer fires, so the look is repeated through new
            // zero timers. With the default of 100 there are up to 101 looks; with 0 there is a
            // single look, for tests that expect no box.
            if (patience > 0)
                AnswerRenameBoxes(dialog, script, seen, patience - 1);
            return;
        }
        auto* prompt = DialogItemAs<QLabel>(box, 4091);
        auto* field = DialogItemAs<QLineEdit>(box, 4090);
        ExpectControlsShowWhole(*box, *DialogTemplate(DLG::InputBox));
        seen.push_back({box->windowTitle().toStdString(), prompt ? prompt->text().toStdString() : "",
                        field ? field->text().toStdString() : "<none>"});
        // A used-up script counts as a cancel. A rename that is refused brings the box back, so
        // without this a test whose last name is refused would stay in the modal loop.
        const std::optional<std::string> answer = script.empty() ? std::nullopt : script.front();
        if (!script.empty())
            script.pop_front();
        // After a cancel no further timer is queued, as no other box is expected. A box without
        // its edit field is cancelled too, so the test fails on its expectations and does not
        // hang.
        if (!answer || !field) {
            ClickButton(box, ID::Cancel);
            return;
        }
        // An empty answer types nothing, so OK is then clicked on an empty field, which is one of
        // the names the dialog has to refuse.
        QTest::keyClicks(field, QString::fromStdString(*answer));
        // The next box comes up only after this one has closed.
        AnswerRenameBoxes(dialog, script, seen);
        // The follow-up was queued before this click, with full patience again. If the name is
        // accepted no box follows, and that chain ends by itself once its looks are used up.
        ClickButton(box, ID::Ok);
    });
}

// Members are built in the order they are declared and before the constructor's body runs, so the
// folder already exists when the body points the settings at it. The free-space hook refers back
// to this object, which is why the destructor has to take it away.
class TFileDialogResizeTest : public testing::Test {
protected:
    TFileDialogResizeTest()
    {
        // Must be set before a dialog opens or a test writes a setting, so that both use this
        // temporary folder. The settings file then lies beside the test files, which the
        // free-space count and the clean-up loops allow for.
        setenv("SONIVAL_PROFILE_DIR", dir.Path().c_str(), 1);
        SetFreeSpaceOverride([this](const std::string& folder) -> std::optional<std::uint64_t> {
            foldersAsked.push_back(folder);
            // Stands for a file system that cannot tell its free space. The query has been
            // recorded by then, so tests can still see that it was made.
            if (!freeBase)
                return std::nullopt;
            // Free space shrinks by what the folder holds, so deletes show up.
            std::uint64_t used = 0;
            // Counts just the regular files directly in the temporary folder, whichever folder was
            // asked about. The settings file is left out, because its size would shift the
            // expected amounts.
            for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
                if (entry.is_regular_file() && entry.path().filename() != "Sonival.ini")
                    used += entry.file_size();
            // Unsigned arithmetic: freeBase must not be less than the files add up to, or the
            // result wraps to a huge number. The cases with tiny amounts, such as 999 bytes, work
            // because their test makes no files.
            return *freeBase - used;
        });
    }

    ~TFileDialogResizeTest() override
    {
        // The hook captures this, so it must be gone before the members are destroyed. An empty
        // function brings back the answers of the real file system.
        SetFreeSpaceOverride({});
        unsetenv("SONIVAL_PROFILE_DIR");
    }

    // The contents are a plain byte pattern of the given size, not a wave file. That is enough for
    // listing, sizes, deleting and renaming, and it lets a test check afterwards that a file was
    // left untouched.
    void MakeFile(const std::string& name, std::size_t size) { WriteBytes(dir.File(name), PatternBytes(size)); }

    // Shows the dialog without Execute, so the test keeps control and can click and look step by
    // step. Resource 32512 is the open dialog and 32513 the save dialog.
    std::unique_ptr<TFileDialogResize> Open(const std::string& pattern = "*.wav", int resource = 32512)
    {
        // The string is a member and not a local because the dialog can write its answer back into
        // it on OK. It has to outlive the returned dialog.
        path = dir.Path() + "/" + pattern;
        auto dialog = std::make_unique<TFileDialogResize>(nullptr, resource, path);
        dialog->show();
        // Waits until the window is on the screen, so that rows and buttons have their final
        // places before a test aims clicks at them.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return dialog;
    }

    // The folder in the spelling the dialog reports, which can differ from dir.Path(), for example
    // when the temporary folder is reached through a link. Compare Directory() and chosen paths
    // with this; a buffer the dialog left alone still has the spelling of dir.Path().
    std::string Folder() const { return *CanonicalFolder(dir.Path()); }

    TEditorApp& app = AppWithMainWindow();
    TTempDir dir;
    TRecordingMessageBox boxes; // after the application, which installs its own
    // Free space before the test's own files are subtracted. Set it before opening a dialog, which
    // asks while it opens; nullopt makes the amount unknown and the field empty.
    std::optional<std::uint64_t> freeBase = 10'000'000;
    // One entry per free-space query, in order. Tests compare the count to see that a refresh
    // happened, and the last entry to see which folder it was for.
    std::vector<std::string> foldersAsked;
    std::string path;
};

// --- the templates built into widgets ---

struct TBuiltControl {
    int id;
    const char* type;
    // Compared for push buttons only. It is nullptr for the labels whose text the dialog fills in
    // while it runs, such as the folder and the size.
    const char* text;
};

TEST_F(TFileDialogResizeTest, ControlsShowWholeAtTheLeastSize)
{
    const std::vector<TBuiltControl> controls = {
        {4095, "QLineEdit", ""},     {4094, "QLabel", nullptr},    {4093, "QListWidget", ""},
        {4092, "QListWidget", ""},   {1, "QPushButton", "&OK"},    {2, "QPushButton", "&Cancel"},
        {10, "QPushButton", "Delete"}, {11, "QPushButton", "&Rename"}, {12, "QLabel", nullptr},
        {13, "QLabel", nullptr},     {14, "QFrame", ""},           {15, "QFrame", ""},
        {16, "QFrame", ""},
    };
    struct TCase {
        int resource;
        const char* caption;
        std::vector<std::string> labels;
    };
    const TCase cases[] = {
        {32512, "File Open", {"File&name:", "Directory:", "&Files:", "&Directories:", "Free Space"}},
        {32513, "File Save", {"File&name:", "Directory:", "&Files:", "&Directories:", "Free Disk"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.caption);
        auto dialog = Open("*.wav", c.resource);
        EXPECT_EQ(dialog->windowTitle(), c.caption);
        // The dialog cannot be made smaller than its least size, and there
        // every control still shows whole.
        dialog->resize(1, 1);
        // Asking for 1 by 1 must end at the minimum size, so the check that follows looks at the
        // tightest layout a user can reach.
        EXPECT_EQ(dialog->size(), dialog->minimumSize());
        ExpectControlsShowWhole(*dialog, *DialogTemplate(c.resource));
        for (const TBuiltControl& control : controls) {
            SCOPED_TRACE(control.id);
            QWidget* widget = DialogItem(dialog.get(), control.id);
            ASSERT_NE(widget, nullptr);
            EXPECT_STREQ(widget->metaObject()->className(), control.type);
            if (auto* button = qobject_cast<QPushButton*>(widget)) {
                EXPECT_EQ(button->text(), control.text);
            }
        }
        EXPECT_TRUE(DialogItemAs<QPushButton>(dialog.get(), 1)->isDefault());
        std::vector<std::string> labels;
        // Labels without a control number are the fixed captions. The numbered ones (4094, 12 and
        // 13) are skipped, since their text depends on the folder and the files. Both sides are
        // sorted because the search order of child widgets is not part of what is tested.
        for (QLabel* label : dialog->findChildren<QLabel*>())
            if (DialogItemId(label) == NoControlId)
                labels.push_back(label->text().toStdString());
        std::sort(labels.begin(), labels.end());
        std::vector<std::string> expected = c.labels;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(labels, expected);
        // The boxes behind the name field do not take its clicks.
        DialogItem(dialog.get(), 2)->setFocus();
        QTest::mouseClick(dialog->NameField(), Qt::LeftButton);
        EXPECT_EQ(dialog->focusWidget(), dialog->NameField());
        // Looks for the topmost child at the middle of the name field. It would be one of the
        // frames if they were stacked above the field, whatever the focus check says.
        EXPECT_EQ(dialog->childAt(dialog->NameField()->geometry().center()), dialog->NameField());
    }
}

// --- listing, filtering and folders ---

TEST_F(TFileDialogResizeTest, ListsMatchingFilesAndFoldersWithTheWayUp)
{
    // The names cover the edges of matching: upper-case extension, no extension, brackets that a
    // pattern could read as a set, a second extension and a leading dot. The folder "Older.wav"
    // matches the pattern but belongs in the folder list, and the link that points nowhere belongs
    // in neither.
    for (const char* name : {"b.wav", "A.WAV", "c.txt", "README", "[a].wav", "take.wav.bak", ".hidden.wav"})
        MakeFile(name, 10);
    std::filesystem::create_directory(dir.File("sub"));
    std::filesystem::create_directory(dir.File("Older.wav"));
    std::filesystem::create_symlink(dir.File("missing"), dir.File("dangling.wav"));

    auto dialog = Open();
    EXPECT_EQ(dialog->Directory(), Folder());
    EXPECT_EQ(DialogItemAs<QLabel>(dialog.get(), 4094)->text().toStdString(), Folder());
    EXPECT_EQ(dialog->NameField()->text(), "*.wav");
    EXPECT_EQ(dialog->CurrentPath(), "*.wav");
    // The order is checked as well. It ignores case by comparing lower-case letters: '[' (91)
    // comes before 'a' (97), though it would come after 'A' (65), so "[a].wav" stands ahead of
    // "A.WAV".
    EXPECT_EQ(Texts(dialog->FileList()), (std::vector<std::string>{".hidden.wav", "[a].wav", "A.WAV", "b.wav"}));
    EXPECT_EQ(Texts(dialog->DirectoryList()), (std::vector<std::string>{"../", "Older.wav/", "sub/"}));

    // A pattern typed and accepted lists again, in place of ending the dialog.
    struct TCase {
        const char* pattern;
        std::vector<std::string> files;
    };
    // "*.*" must list README although it has no dot, the same as "*". "?.wav" takes exactly one
    // character before the dot, so "[a].wav" drops out, and "*.WAV" finds the lower-case names
    // too.
    const TCase cases[] = {
        {"*.*", {".hidden.wav", "[a].wav", "A.WAV", "b.wav", "c.txt", "README", "take.wav.bak"}},
        {"?.wav", {"A.WAV", "b.wav"}},
        {"*.WAV", {".hidden.wav", "A.WAV", "b.wav", "[a].wav"}},
        {"*", {".hidden.wav", "[a].wav", "A.WAV", "b.wav", "c.txt", "README", "take.wav.bak"}},
        {"*.bak", {"take.wav.bak"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.pattern);
        TypeName(*dialog, c.pattern);
        ClickButton(dialog.get(), ID::Ok);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->Pattern(), c.pattern);
        EXPECT_EQ(dialog->NameField()->text().toStdString(), c.pattern);
        // Both sides are sorted by plain byte order here, because the table gives the names in no
        // fixed order. The order shown in the list was checked above.
        std::vector<std::string> files = Texts(dialog->FileList());
        std::vector<std::string> expected = c.files;
        std::sort(files.begin(), files.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(files, expected);
    }
}

TEST_F(TFileDialogResizeTest, ChangesFoldersAndGoesUp)
{
    MakeFile("top.wav", 10);
    std::filesystem::create_directories(dir.File("sub/deeper"));
    WriteBytes(dir.File("sub/inner.wav"), PatternBytes(2500));
    WriteBytes(dir.File("sub/notes.txt"), PatternBytes(5));
    auto dialog = Open();
    // Taken after opening, which asks for free space itself, so that a later increase can come
    // only from changing the folder.
    const std::size_t asked = foldersAsked.size();

    // Picking a folder entry names the pattern in it; the size field empties.
    Click(dialog->FileList(), "top.wav");
    EXPECT_EQ(dialog->FileSizeField()->text(), "0 KB");
    Click(dialog->DirectoryList(), "sub/");
    EXPECT_EQ(dialog->NameField()->text(), "sub/*.wav");
    EXPECT_EQ(dialog->CurrentPath(), "sub/*.wav");
    EXPECT_EQ(dialog->FileSizeField()->text(), "");
    EXPECT_EQ(dialog->Directory(), Folder());

    // A single click on a folder merely names it in the field, as shown above; the double click is
    // what enters it, after which the field goes back to the bare pattern.
    DoubleClick(dialog->DirectoryList(), "sub/");
    EXPECT_EQ(dialog->Directory(), Folder() + "/sub");
    EXPECT_EQ(Texts(dialog->FileList()), std::vector<std::string>{"inner.wav"});
    EXPECT_EQ(Texts(dialog->DirectoryList()), (std::vector<std::string>{"../", "deeper/"}));
    EXPECT_EQ(dialog->NameField()->text(), "*.wav");
    EXPECT_EQ(dialog->CurrentPath(), "*.wav");
    // Another folder may lie on another file system.
    ASSERT_GT(foldersAsked.size(), asked);
    EXPECT_EQ(foldersAsked.back(), Folder() + "/sub");

    DoubleClick(dialog->DirectoryList(), "../");
    EXPECT_EQ(dialog->Directory(), Folder());
    EXPECT_EQ(Texts(dialog->FileList()), std::vector<std::string>{"top.wav"});

    // A folder typed into the name field, with or without a new pattern.
    TypeName(*dialog, "sub");
    ClickButton(dialog.get(), ID::Ok);
    EXPECT_EQ(dialog->Directory(), Folder() + "/sub");
    EXPECT_EQ(dialog->Pattern(), "*.wav");
    TypeName(*dialog, "../sub/*.txt");
    ClickButton(dialog.get(), ID::Ok);
    EXPECT_EQ(dialog->Directory(), Folder() + "/sub");
    EXPECT_EQ(Texts(dialog->FileList()), std::vector<std::string>{"notes.txt"});
    TypeName(*dialog, Folder() + "/*.wav");
    ClickButton(dialog.get(), ID::Ok);
    EXPECT_EQ(dialog->Directory(), Folder());
    // A pattern in a folder that does not exist changes nothing.
    TypeName(*dialog, "nowhere/*.wav");
    ClickButton(dialog.get(), ID::Ok);
    EXPECT_EQ(dialog->Directory(), Folder());
    EXPECT_TRUE(dialog->isVisible());

    // At the root there is no way up.
    TypeName(*dialog, "/");
    ClickButton(dialog.get(), ID::Ok);
    EXPECT_EQ(dialog->Directory(), "/");
    EXPECT_EQ(Find(dialog->DirectoryList(), "../"), nullptr);
}

TEST_F(TFileDialogResizeTest, AFolderThatCannotBeListedFallsBackToAllFiles)
{
    const std::string start = CurrentFolder();
    std::string initial = dir.Path() + "/missing/*.wav";
    // Constructing the dialog is enough, since the first listing happens there. The folder it
    // falls back to is not fixed by the test; it just has to have one, with the pattern widened to
    // "*.*".
    TFileDialogResize dialog(nullptr, 32512, initial);
    EXPECT_EQ(dialog.Pattern(), "*.*");
    EXPECT_FALSE(dialog.Directory().empty());
    EXPECT_EQ(CurrentFolder(), start); // the process's folder stays
}

TEST_F(TFileDialogResizeTest, AnUnknownTemplateIsReportedAndTheOpenOneUsed)
{
    std::string initial = dir.Path() + "/*.wav";
    // No file dialog has the number 100. The constructor must report that through the message box
    // and still give a working dialog, recognised by the open dialog's caption and the right
    // folder.
    TFileDialogResize dialog(nullptr, 100, initial);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Sonival: Exception raised ");
    EXPECT_EQ(dialog.windowTitle(), "File Open");
    EXPECT_EQ(dialog.Directory(), Folder());
}

// --- the size and free-space fields ---

TEST_F(TFileDialogResizeTest, PickingAFileShowsItsNameAndSize)
{
    struct TCase {
        const char* name;
        std::size_t size;
        const char* shown;
    };
    // Sizes are in units of 1000 bytes with the rest cut off: 1500 shows as 1 KB and 999 as 0 KB.
    // Thousands are set apart by a space, so 1234567 bytes become 1234 and show as "1 234 KB".
    const TCase cases[] = {
        {"a.wav", 1500, "1 KB"}, {"b.wav", 999, "0 KB"}, {"c.wav", 0, "0 KB"},
        {"d.wav", 1000, "1 KB"}, {"e.wav", 1234567, "1 234 KB"},
    };
    for (const TCase& c : cases)
        MakeFile(c.name, c.size);
    auto dialog = Open();
    EXPECT_EQ(dialog->FileSizeField()->text(), "");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        Click(dialog->FileList(), c.name);
        EXPECT_EQ(dialog->NameField()->text(), c.name);
        EXPECT_EQ(dialog->CurrentPath(), c.name);
        EXPECT_EQ(dialog->FileSizeField()->text(), c.shown);
    }
    // Typing does not change the file the size belongs to; the OK button follows the field.
    TypeName(*dialog, "other");
    // The last file clicked in the loop was e.wav, so its size is still there although the field
    // now says "other".
    EXPECT_EQ(dialog->FileSizeField()->text(), "1 234 KB");
    EXPECT_TRUE(DialogItem(dialog.get(), 1)->isEnabled());
    dialog->NameField()->clear();
    EXPECT_FALSE(DialogItem(dialog.get(), 1)->isEnabled());
    // A file gone since it was picked empties the field.
    Click(dialog->FileList(), "a.wav");
    std::filesystem::remove(dir.File("a.wav"));
    // Typing is what makes the dialog look at the picked file's size again. The removal alone goes
    // unnoticed until the text changes.
    TypeName(*dialog, "x");
    EXPECT_EQ(dialog->FileSizeField()->text(), "");
}

// Free space in the unit that reads best, never rounded up.
TEST_F(TFileDialogResizeTest, FreeSpaceInKilobytesMegabytesGigabytes)
{
    struct TCase {
        std::optional<std::uint64_t> free;
        const char* shown;
    };
    // Below a megabyte whole kilobytes are shown; above it there is one decimal until the number
    // has three digits. Digits are cut, not rounded: 9'949'000 is 9.949 MB and shows 9.9, and
    // 73'899'999'999 shows 73.8 GB, not 73.9. Terabytes are the largest unit, so the huge amount
    // gets spaces between its thousands.
    const TCase cases[] = {
        {999, "0 KB"},
        {999'999, "999 KB"},
        {1'000'000, "1.0 MB"},
        {9'949'000, "9.9 MB"},
        {512'000'000, "512 MB"},
        {999'999'999, "999 MB"},
        {1'234'567'890, "1.2 GB"},
        {73'899'999'999, "73.8 GB"},
        {250'000'000'000, "250 GB"},
        {1'500'000'000'000, "1.5 TB"},
        {5'000'000'000'000'000'123, "5 000 000 TB"},
        {std::nullopt, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.shown);
        freeBase = c.free;
        auto dialog = Open();
        EXPECT_EQ(dialog->FreeSpaceField()->text(), c.shown);
        EXPECT_EQ(foldersAsked.back(), Folder());
    }
    // The widest text fits its field.
    freeBase = 999'999'999'999ull;
    {
        auto dialog = Open();
        const QLabel* field = dialog->FreeSpaceField();
        // One byte short of a terabyte still reads as 999 GB, because the amount is cut before the
        // next unit is reached. The measured text width must fit inside the label's contents.
        EXPECT_EQ(field->text(), "999 GB");
        EXPECT_LE(field->fontMetrics().horizontalAdvance(field->text()), field->contentsRect().width());
    }
    // The real file system answers too.
    SetFreeSpaceOverride({});
    auto dialog = Open();
    // The real amount is unknown here, so the check goes no further than the unit at the end. An
    // empty field, as for an unknown amount, would fail it.
    EXPECT_TRUE(dialog->FreeSpaceField()->text().endsWith("B"));
}

// --- delete ---

TEST_F(TFileDialogResizeTest, DeleteWithoutQuestionWhenSwitchedOff)
{
    // Written before the dialog opens, into the fixture's own settings folder. Without this
    // setting Delete asks first, as DeleteAsksFirst shows.
    ASSERT_TRUE(WriteProfileInt("TFileDialogResize", "ConfirmDelete", 0));
    MakeFile("gone.wav", 500'000);
    MakeFile("kept.wav", 10);
    auto dialog = Open();
    // The two files hold 500'010 bytes, so 10'000'000 - 500'010 = 9'499'990 is free, cut to 9.4
    // MB. After the delete 9'999'990 is left, which reads 9.9 MB: the change proves that the field
    // was refreshed.
    EXPECT_EQ(dialog->FreeSpaceField()->text(), "9.4 MB");
    Click(dialog->FileList(), "gone.wav");
    ClickButton(dialog.get(), 10);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_FALSE(FileExists(dir.File("gone.wav")));
    EXPECT_EQ(Texts(dialog->FileList()), std::vector<std::string>{"kept.wav"});
    EXPECT_EQ(dialog->CurrentPath(), "*.wav");
    EXPECT_EQ(dialog->NameField()->text(), "*.wav");
    EXPECT_EQ(dialog->FreeSpaceField()->text(), "9.9 MB");

    // A second Delete without a new pick names the pattern, and deletes nothing.
    ClickButton(dialog.get(), 10);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Sonival 1.1: Warning #10");
    EXPECT_EQ(boxes.boxes[0].text, "No file \"*.wav\" exists");
    EXPECT_EQ(boxes.boxes[0].style, MB::Ok | MB::IconInformation);
    EXPECT_TRUE(FileExists(dir.File("kept.wav")));
}

TEST_F(TFileDialogResizeTest, DeleteAsksFirst)
{
    MakeFile("song.wav", 3000);
    auto dialog = Open();
    Click(dialog->FileList(), "song.wav");
    const std::string question =
        "Do you want to delete \"song.wav\"?\n\nNote: if you are currently editing this file, you must not delete "
        "it since it, and files it is pasted into will become unreadable!";

    // No keeps the file and only refreshes the free space.
    boxes.answers = {ID::No};
    // The count before the click, so that the check below can demand exactly one new free-space
    // query after the answer No.
    const std::size_t asked = foldersAsked.size();
    ClickButton(dialog.get(), 10);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Sonival 1.1: Question");
    EXPECT_EQ(boxes.boxes[0].text, question);
    EXPECT_EQ(boxes.boxes[0].style, MB::YesNo | MB::IconQuestion);
    EXPECT_TRUE(FileExists(dir.File("song.wav")));
    EXPECT_EQ(dialog->CurrentPath(), "song.wav");
    EXPECT_EQ(foldersAsked.size(), asked + 1);

    boxes.answers = {ID::Yes};
    ClickButton(dialog.get(), 10);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_FALSE(FileExists(dir.File("song.wav")));
    EXPECT_TRUE(Texts(dialog->FileList()).empty());
    EXPECT_EQ(dialog->FileSizeField()->text(), "");
    // The folder holds no counted file now, so the full 10'000'000 bytes are free. At the start,
    // 3000 bytes less would have been cut to 9.9 MB.
    EXPECT_EQ(dialog->FreeSpaceField()->text(), "10.0 MB");
}

TEST_F(TFileDialogResizeTest, DeleteTouchesOnlyAPickedFile)
{
    ASSERT_TRUE(WriteProfileInt("TFileDialogResize", "ConfirmDelete", 0));
    // A file whose name is the pattern itself is not what Delete means before a pick.
    MakeFile("*.wav", 10);
    MakeFile("x.wav", 10);
    auto dialog = Open();
    ClickButton(dialog.get(), 10);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "No file \"*.wav\" exists");
    EXPECT_TRUE(FileExists(dir.File("*.wav")));
    EXPECT_TRUE(FileExists(dir.File("x.wav")));

    // Picked, it is taken as a name, literally.
    Click(dialog->FileList(), "*.wav");
    // The size proves that the click picked the real file of that name; while "*.wav" was just the
    // pattern, Delete found no file to act on.
    EXPECT_EQ(dialog->FileSizeField()->text(), "0 KB");
    ClickButton(dialog.get(), 10);
    EXPECT_FALSE(FileExists(dir.File("*.wav")));
    EXPECT_TRUE(FileExists(dir.File("x.wav")));

    // A failing delete warns, and the lists are refreshed all the same: the
    // picked file was replaced by a folder of the same name in the meantime.
    MakeFile("held.wav", 5);
    // Accepting the pattern lists the folder again, since held.wav was made after the dialog had
    // read it and could not be clicked otherwise.
    TypeName(*dialog, "*.wav");
    ClickButton(dialog.get(), ID::Ok);
    Click(dialog->FileList(), "held.wav");
    std::filesystem::remove(dir.File("held.wav"));
    std::filesystem::create_directory(dir.File("held.wav"));
    ClickButton(dialog.get(), 10);
    // The first of the two boxes is the one from the refused Delete at the start; boxes keep
    // adding up until a test clears them.
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].caption, "Sonival 1.1: Warning #106");
    EXPECT_EQ(boxes.boxes[1].text, "Unable to remove file \"held.wav\"");
    EXPECT_TRUE(IsDirectory(dir.File("held.wav")));
    EXPECT_EQ(dialog->CurrentPath(), "*.wav");
    EXPECT_EQ(Texts(dialog->FileList()), std::vector<std::string>{"x.wav"});
    EXPECT_EQ(Texts(dialog->DirectoryList()), (std::vector<std::string>{"../", "held.wav/"}));
}

// --- rename ---

TEST_F(TFileDialogResizeTest, RenameThroughTheBox)
{
    MakeFile("old.wav", 10);
    auto dialog = Open();
    Click(dialog->FileList(), "old.wav");
    std::vector<TSeenBox> seen;
    // Queued before the click on Rename, which does not return until the box has been answered and
    // closed.
    AnswerRenameBoxes(dialog.get(), {"new.wav"}, seen);
    ClickButton(dialog.get(), 11);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, "Rename File");
    EXPECT_EQ(seen[0].prompt, "Rename \"old.wav\" to:");
    EXPECT_EQ(seen[0].field, "");
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_FALSE(FileExists(dir.File("old.wav")));
    EXPECT_TRUE(FileExists(dir.File("new.wav")));
    EXPECT_EQ(Texts(dialog->FileList()), std::vector<std::string>{"new.wav"});
    // A successful rename drops the pick: the current path is the pattern again and not the new
    // name. After a cancel, below, the picked name stays.
    EXPECT_EQ(dialog->CurrentPath(), "*.wav");

    // Cancel leaves everything as it was.
    Click(dialog->FileList(), "new.wav");
    AnswerRenameBoxes(dialog.get(), {std::nullopt}, seen);
    ClickButton(dialog.get(), 11);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(FileExists(dir.File("new.wav")));
    EXPECT_EQ(dialog->CurrentPath(), "new.wav");
}

TEST_F(TFileDialogResizeTest, RenameRefusesExistingTargetsAndNamesOutsideTheFolder)
{
    // The sizes differ so that a rename that overwrote or swapped the files would show up when the
    // contents are compared.
    MakeFile("a.wav", 100);
    MakeFile("b.wav", 200);
    std::filesystem::create_directory(dir.File("sub"));
    auto dialog = Open();
    Click(dialog->FileList(), "a.wav");
    std::vector<TSeenBox> seen;
    // Each refused name warns and brings the box back empty; the last box is cancelled.
    AnswerRenameBoxes(dialog.get(), {"b.wav", "../a.wav", "sub/a.wav", "*.wav", "", ".."}, seen);
    ClickButton(dialog.get(), 11);
    // Six names are refused, and the box comes back after the last refusal as well. With the
    // script used up, that seventh box is cancelled, so there are seven boxes but six warnings.
    ASSERT_EQ(seen.size(), 7u);
    for (const TSeenBox& box : seen)
        EXPECT_EQ(box.field, "");
    ASSERT_EQ(boxes.boxes.size(), 6u);
    for (const auto& box : boxes.boxes) {
        EXPECT_EQ(box.caption, "Sonival 1.1: Warning #105");
        EXPECT_EQ(box.text, "Unable to rename file \"a.wav\"");
    }
    EXPECT_TRUE(SameBytes(ReadBytes(dir.File("a.wav")), PatternBytes(100)));
    EXPECT_TRUE(SameBytes(ReadBytes(dir.File("b.wav")), PatternBytes(200)));
    // Looks one level above the temporary folder, where "../a.wav" would have put the file.
    EXPECT_FALSE(FileExists(dir.Path() + "/../a.wav"));
    EXPECT_FALSE(FileExists(dir.File("sub/a.wav")));
    EXPECT_EQ(dialog->CurrentPath(), "a.wav");

    // A correction after a refusal goes through.
    boxes.boxes.clear();
    AnswerRenameBoxes(dialog.get(), {"b.wav", "c.wav"}, seen);
    ClickButton(dialog.get(), 11);
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(FileExists(dir.File("c.wav")));
    EXPECT_EQ(Texts(dialog->FileList()), (std::vector<std::string>{"b.wav", "c.wav"}));
}

TEST_F(TFileDialogResizeTest, RenameBeforeAnyPickIsAnError)
{
    MakeFile("a.wav", 10);
    auto dialog = Open();
    std::vector<TSeenBox> seen;
    // Patience 0: the rename box must not appear, so one look is enough and seen has to stay
    // empty.
    AnswerRenameBoxes(dialog.get(), {"never.wav"}, seen, 0);
    ClickButton(dialog.get(), 11);
    EXPECT_TRUE(seen.empty());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // The text is the one Delete gives for the same situation, but Rename reports it as an error
    // with an exclamation icon, where Delete gives a warning with an information icon. The number
    // 10 is also left in the dialog's Status.
    EXPECT_EQ(boxes.boxes[0].caption, "Sonival 1.1: Error #10");
    EXPECT_EQ(boxes.boxes[0].text, "No file \"*.wav\" exists");
    EXPECT_EQ(boxes.boxes[0].style, MB::Ok | MB::IconExclamation);
    EXPECT_EQ(dialog->Status, 10);
    EXPECT_TRUE(FileExists(dir.File("a.wav")));
}

// Delete and Rename act on the name in the name field: the file picked while
// its name stands there, or a file of the folder typed by its plain name.
TEST_F(TFileDialogResizeTest, DeleteAndRenameActOnTheNameInTheField)
{
    ASSERT_TRUE(WriteProfileInt("TFileDialogResize", "ConfirmDelete", 0));
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {"a.wav", 100}, {"b.wav", 200}, {"c.txt", 300}, {"sub/d.wav", 400}};
    struct TCase {
        const char* what;
        // Brings the name field into the state to be tested; the loop then clicks Delete or
        // Rename.
        std::function<void(TFileDialogResize&)> act;
        const char* target; // the file acted on; nullptr: refused, naming the field's text
    };
    // The target follows the text in the field, not the last click: after picking a.wav and typing
    // b.wav, b.wav is meant. A file outside the pattern, like c.txt, is accepted by its plain
    // name, while a folder, a pattern or anything with a path in it is refused, even a full path
    // to a file of this very folder.
    const std::vector<TCase> cases = {
        {"picked", [](TFileDialogResize& d) { Click(d.FileList(), "a.wav"); }, "a.wav"},
        {"picked, then another file typed",
         [](TFileDialogResize& d) {
             Click(d.FileList(), "a.wav");
             TypeName(d, "b.wav");
         },
         "b.wav"},
        {"typed without a pick", [](TFileDialogResize& d) { TypeName(d, "b.wav"); }, "b.wav"},
        {"typed, not matching the pattern", [](TFileDialogResize& d) { TypeName(d, "c.txt"); }, "c.txt"},
        {"picked, then a missing name typed",
         [](TFileDialogResize& d) {
             Click(d.FileList(), "a.wav");
             TypeName(d, "none.wav");
         },
         nullptr},
        {"picked, then the field emptied",
         [](TFileDialogResize& d) {
             Click(d.FileList(), "a.wav");
             d.NameField()->clear();
         },
         nullptr},
        {"picked, then a folder picked",
         [](TFileDialogResize& d) {
             Click(d.FileList(), "a.wav");
             Click(d.DirectoryList(), "sub/");
         },
         nullptr},
        {"picked, then a pattern typed",
         [](TFileDialogResize& d) {
             Click(d.FileList(), "a.wav");
             TypeName(d, "a.*");
         },
         nullptr},
        {"a path into a subfolder", [](TFileDialogResize& d) { TypeName(d, "sub/d.wav"); }, nullptr},
        {"a full path", [this](TFileDialogResize& d) { TypeName(d, Folder() + "/a.wav"); }, nullptr},
        {"a folder", [](TFileDialogResize& d) { TypeName(d, "sub"); }, nullptr},
    };
    for (const bool rename : {false, true}) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(rename ? "rename, " : "delete, ") + c.what);
            // The subfolder has to exist before the files are written, since one of them goes into
            // it. Everything is made afresh for each case because the one before may have removed
            // or renamed a file.
            std::filesystem::create_directory(dir.File("sub"));
            for (const auto& [name, size] : files)
                MakeFile(name, size);
            boxes.boxes.clear();
            auto dialog = Open();
            c.act(*dialog);
            // Read before the button is clicked: the refusal quotes this text, and a successful
            // action puts the pattern back into the field.
            const std::string field = dialog->NameField()->text().toStdString();
            std::vector<TSeenBox> seen;
            if (rename) {
                // Where a refusal is expected no box should come up, so a single look is enough;
                // otherwise the box gets the usual patience.
                AnswerRenameBoxes(dialog.get(), {"renamed.wav"}, seen, c.target ? 100 : 0);
                ClickButton(dialog.get(), 11);
            } else {
                ClickButton(dialog.get(), 10);
            }
            for (const auto& [name, size] : files) {
                SCOPED_TRACE(name);
                // The null check comes first because a refused case has no target to compare with.
                // In that case all four files must survive with their contents unchanged.
                const bool acted = c.target && name == c.target;
                EXPECT_EQ(FileExists(dir.File(name)), !acted);
                if (!acted) {
                    EXPECT_TRUE(SameBytes(ReadBytes(dir.File(name)), PatternBytes(size)));
                }
            }
            if (c.target) {
                EXPECT_TRUE(boxes.boxes.empty());
                if (rename) {
                    ASSERT_EQ(seen.size(), 1u);
                    EXPECT_EQ(seen[0].prompt, std::string("Rename \"") + c.target + "\" to:");
                    EXPECT_TRUE(FileExists(dir.File("renamed.wav")));
                }
            } else {
                EXPECT_TRUE(seen.empty());
                ASSERT_EQ(boxes.boxes.size(), 1u);
                EXPECT_EQ(boxes.boxes[0].caption, rename ? "Sonival 1.1: Error #10" : "Sonival 1.1: Warning #10");
                EXPECT_EQ(boxes.boxes[0].text, "No file \"" + field + "\" exists");
            }
            // The dialog goes before its folder is emptied. The clean-up spares the .ini file,
            // since it holds the ConfirmDelete setting written once at the top for all the cases.
            dialog.reset();
            std::filesystem::remove_all(dir.File("sub"));
            for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
                if (entry.path().extension() != ".ini")
                    std::filesystem::remove(entry.path());
        }
    }
}

// --- saving under a new name ---

// Save As starts on the document's own name, in its own folder: Enter saves
// the document where it came from, never over the first file of the list.
TEST_F(TFileDialogResizeTest, SaveAsStartsOnTheDocumentsOwnName)
{
    const TWaveLayout layout{.channels = 1, .rate = 11025, .bits = 8};
    const TBytes other = WaveFileBytes(layout, PatternBytes(300));
    WriteBytes(dir.File("aaa.wav"), other); // listed first
    WriteBytes(dir.File("mine.wav"), WaveFileBytes(layout, PatternBytes(500)));
    std::filesystem::create_directory(dir.File("sub"));
    TFrame* frame = app.Frame();
    ASSERT_NE(frame, nullptr);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    // A new document starts in the usual folder: where the last dialog listed.
    Open().reset();

    struct TCase {
        const char* what;
        std::string file; // empty: a new document
        bool intoList;    // the focus moves into the file list before Enter
    };
    const TCase cases[] = {
        {"a document of the folder", dir.File("mine.wav"), false},
        {"a document of the folder, Enter in the list", dir.File("mine.wav"), true},
        {"a new document", "", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.boxes.clear();
        // Held weakly, because the window may be destroyed by closing it at the end of the case;
        // the pointer then turns null by itself.
        QPointer<TWaveWindow> window = c.file.empty() ? frame->NewDocument() : frame->OpenFile(c.file);
        ASSERT_FALSE(window.isNull());
        const std::string own = SplitPath(window->Document()->FileName()).name +
                                SplitPath(window->Document()->FileName()).extension;
        // Filled inside the modal loop and checked after it. An ASSERT within the timer's function
        // would leave just that function, so the facts are collected first and the demanding
        // checks are made in the test itself.
        struct {
            bool shown = false;
            std::string name, selected, folder;
            bool nameFocused = false;
            std::vector<std::string> files;
            std::string nameInList;
        } seen;
        // Queued before the Save As command, which blocks while its dialog is up. The references
        // it captures stay valid because the command returns before this case's locals go out of
        // scope.
        QTimer::singleShot(0, window, [&] {
            // If the active modal window is some other one, or there is none, shown stays false
            // and the test fails right after the command returns.
            auto* dialog = qobject_cast<TFileDialogResize*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            seen.shown = true;
            EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
            seen.name = dialog->NameField()->text().toStdString();
            seen.selected = dialog->NameField()->selectedText().toStdString();
            seen.folder = dialog->Directory();
            seen.nameFocused = dialog->focusWidget() == dialog->NameField();
            seen.files = Texts(dialog->FileList());
            if (c.intoList) {
                // The list marks an entry as current when it takes the focus; that picks nothing.
                dialog->FileList()->setFocus(Qt::TabFocusReason);
                seen.nameInList = dialog->NameField()->text().toStdString();
            }
            // Enter goes where the focus is, as it would from the keyboard.
            QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Return);
            if (dialog->isVisible())
                dialog->reject(); // never left hanging
        });
        window->HandleCommand(CM::FileSaveAs);
        ASSERT_TRUE(seen.shown);
        EXPECT_EQ(seen.name, own);
        // The whole name is selected, so the first key typed would replace it, while Enter alone
        // keeps it.
        EXPECT_EQ(seen.selected, own);
        EXPECT_TRUE(seen.nameFocused);
        EXPECT_EQ(seen.folder, Folder());
        // For the new document this also shows that its file does not exist before the save; its
        // name is offered but not listed.
        EXPECT_EQ(seen.files, (std::vector<std::string>{"aaa.wav", "mine.wav"}));
        if (c.intoList) {
            EXPECT_EQ(seen.nameInList, own);
        }
        // The other file is never offered for overwriting, nor touched.
        EXPECT_TRUE(SameBytes(ReadBytes(dir.File("aaa.wav")), other));
        if (c.file.empty()) {
            EXPECT_TRUE(boxes.boxes.empty());
            EXPECT_TRUE(FileExists(dir.File(own)));
            std::filesystem::remove(dir.File(own));
        } else {
            // Saving over its own file keeps the old one as its backup: nothing to ask.
            EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
            EXPECT_TRUE(FileExists(dir.File("mine.bak")));
            // Removed so that the second case with mine.wav has to make its own backup; a leftover
            // one would satisfy the check without a save.
            std::filesystem::remove(dir.File("mine.bak"));
        }
        if (window)
            window->close();
        // Does nothing if closing has already destroyed the window, as the weak pointer is null
        // then.
        delete window.data();
    }
}

// --- size ---

// It opens well beyond its template, so that long names show whole; the
// lists take what it grows by (the files the larger share), the right-hand
// column keeps to the edge.
TEST_F(TFileDialogResizeTest, OpensLargeEnoughForLongNamesAndGrowsItsLists)
{
    const std::string name = "a rather long recording name, take 12 (final mix).wav";
    MakeFile(name, 10);
    auto dialog = Open();
    QListWidget* files = dialog->FileList();
    const QSize least = dialog->minimumSize();
    EXPECT_GE(dialog->width(), least.width() * 3 / 2);
    EXPECT_GE(dialog->height(), least.height() * 3 / 2);
    // The minimum size covers the inside of the dialog; the tracking size is that of the whole
    // window, so the frame's width and height are added.
    EXPECT_EQ(dialog->MinimumTrackingSize(),
              QSize(least.width() + GetNonClientWidth(dialog.get()), least.height() + GetNonClientHeight(dialog.get())));
    // The long name shows whole in its list, which stands clear of the folder list.
    const QRect row = files->visualItemRect(files->item(0));
    EXPECT_LE(row.left() + files->fontMetrics().horizontalAdvance(QString::fromStdString(name)),
              files->viewport()->width());
    EXPECT_LT(files->geometry().right(), dialog->DirectoryList()->geometry().left());

    // Every control inside the dialog, none overlapping the lists.
    const auto inside = [&dialog] {
        // Limited to direct children because a widget's geometry is relative to its parent; deeper
        // ones, such as a list's viewport, would be measured against the wrong origin.
        for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            EXPECT_TRUE(dialog->rect().contains(child->geometry())) << child->metaObject()->className();
    };
    inside();

    dialog->resize(least);
    const QRect filesPlace = files->geometry();
    const QRect foldersPlace = dialog->DirectoryList()->geometry();
    QWidget* ok = DialogItem(dialog.get(), 1);
    const QRect okPlace = ok->geometry();
    dialog->resize(least.width() + 90, least.height() + 40);
    // Of the 90 extra pixels in width the file list takes two thirds, 60. The folder list moves
    // right by those 60 and its right edge by 90, so it grows by 30. Both lists get the full 40 in
    // height, and the OK button keeps its size and moves 90 to the right.
    EXPECT_EQ(files->geometry(), filesPlace.adjusted(0, 0, 60, 40));
    EXPECT_EQ(dialog->DirectoryList()->geometry(), foldersPlace.adjusted(60, 0, 90, 40));
    EXPECT_EQ(ok->geometry(), okPlace.translated(90, 0));
    inside();

    dialog->resize(least.width() - 50, least.height() - 50);
    EXPECT_EQ(dialog->size(), least);
    // Back at the least size the list has exactly its old place, so growing and shrinking leaves
    // no rounding error behind.
    EXPECT_EQ(files->geometry(), filesPlace);
}

// --- ending the dialog ---

TEST_F(TFileDialogResizeTest, OkAnswersTheChosenPath)
{
    MakeFile("one.wav", 10);
    std::filesystem::create_directory(dir.File("sub"));
    struct TCase {
        const char* what;
        std::function<void(TFileDialogResize&)> act;
        int answer;
        std::string path; // relative to the folder; empty: the caller's buffer unchanged
    };
    // "fresh" has no extension and gets .wav, while "take.two" already has one and is kept as
    // typed, also behind a folder name. Neither file exists: the save dialog accepts new names.
    const std::vector<TCase> cases = {
        {"picked and OK",
         [](TFileDialogResize& d) {
             Click(d.FileList(), "one.wav");
             ClickButton(&d, ID::Ok);
         },
         ID::Ok, "one.wav"},
        {"double-click", [](TFileDialogResize& d) { DoubleClick(d.FileList(), "one.wav"); }, ID::Ok, "one.wav"},
        {"typed without extension",
         [](TFileDialogResize& d) {
             TypeName(d, "fresh");
             QTest::keyClick(d.NameField(), Qt::Key_Return);
         },
         ID::Ok, "fresh.wav"},
        {"typed in a subfolder",
         [](TFileDialogResize& d) {
             TypeName(d, "sub/take.two");
             ClickButton(&d, ID::Ok);
         },
         ID::Ok, "sub/take.two"},
        {"cancel",
         [](TFileDialogResize& d) {
             Click(d.FileList(), "one.wav");
             ClickButton(&d, ID::Cancel);
         },
         ID::Cancel, ""},
        {"escape", [](TFileDialogResize& d) { QTest::keyClick(&d, Qt::Key_Escape); }, ID::Cancel, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string buffer = dir.Path() + "/*.wav";
        const std::string before = buffer;
        TFileDialogResize dialog(nullptr, 32513, buffer);
        bool acted = false;
        // Queued before Execute, which shows the dialog and blocks until it ends. The acted flag
        // proves that the steps really ran, so that a dialog ending on its own is not taken for a
        // pass.
        QTimer::singleShot(0, &dialog, [&] {
            acted = true;
            c.act(dialog);
            if (dialog.isVisible())
                dialog.reject(); // never left hanging
        });
        EXPECT_EQ(dialog.Execute(), c.answer);
        EXPECT_TRUE(acted);
        // On OK the caller's buffer gets the full path in the dialog's own spelling of the folder.
        // On cancel or Escape it must be the very string that was passed in, pattern included.
        EXPECT_EQ(buffer, c.path.empty() ? before : Folder() + "/" + c.path);
    }
}

TEST_F(TFileDialogResizeTest, AFolderOrPatternTypedDoesNotEndTheDialog)
{
    std::filesystem::create_directory(dir.File("sub"));
    std::string buffer = dir.Path() + "/*.wav";
    TFileDialogResize dialog(nullptr, 32512, buffer);
    std::string seenFolder;
    QTimer::singleShot(0, &dialog, [&] {
        TypeName(dialog, "sub");
        ClickButton(&dialog, ID::Ok);
        TypeName(dialog, "*.txt");
        ClickButton(&dialog, ID::Ok);
        // Recorded while the dialog is still running. "closed" stands for a dialog that one of the
        // two OK clicks has ended, which makes the comparison below fail with a clear value.
        seenFolder = dialog.isVisible() ? dialog.Directory() : "closed";
        ClickButton(&dialog, ID::Cancel);
    });
    EXPECT_EQ(dialog.Execute(), ID::Cancel);
    EXPECT_EQ(seenFolder, Folder() + "/sub");
    EXPECT_EQ(buffer, dir.Path() + "/*.wav");
}

// The open dialog takes several files at once: picked with Ctrl or Shift,
// their names stand quoted in the field and OK answers every one, in the
// list's order. The save dialog picks one.
TEST_F(TFileDialogResizeTest, OpenTakesSeveralFiles)
{
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"})
        MakeFile(name, 10);
    // Like Click but with modifier keys held, so that Ctrl adds a row to the selection and Shift
    // extends it from the row picked before.
    const auto Pick = [](TFileDialogResize& d, const std::string& name, Qt::KeyboardModifiers keys) {
        QListWidgetItem* item = Find(d.FileList(), name);
        ASSERT_NE(item, nullptr) << name;
        QTest::mouseClick(d.FileList()->viewport(), Qt::LeftButton, keys, d.FileList()->visualItemRect(item).center());
    };
    struct TCase {
        int resource;
        std::function<void(TFileDialogResize&)> pick;
        std::string field;
        std::vector<std::string> chosen;
    };
    // In the first case c.wav is picked before a.wav, yet the field and the answer give a.wav
    // first: list order counts, not click order. A single pick stands without quotes. In the save
    // dialog the Ctrl click does not add a second file, so just a.wav is left.
    const std::vector<TCase> cases = {
        {32512,
         [&](TFileDialogResize& d) {
             Pick(d, "c.wav", {});
             Pick(d, "a.wav", Qt::ControlModifier);
         },
         "\"a.wav\" \"c.wav\"", {"a.wav", "c.wav"}},
        {32512,
         [&](TFileDialogResize& d) {
             Pick(d, "b.wav", {});
             Pick(d, "d.wav", Qt::ShiftModifier);
         },
         "\"b.wav\" \"c.wav\" \"d.wav\"", {"b.wav", "c.wav", "d.wav"}},
        {32512, [&](TFileDialogResize& d) { Pick(d, "b.wav", {}); }, "b.wav", {"b.wav"}},
        {32513,
         [&](TFileDialogResize& d) {
             Pick(d, "c.wav", {});
             Pick(d, "a.wav", Qt::ControlModifier);
         },
         "a.wav", {"a.wav"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.field);
        std::string buffer = dir.Path() + "/*.wav";
        TFileDialogResize dialog(nullptr, c.resource, buffer);
        std::string field;
        QTimer::singleShot(0, &dialog, [&] {
            c.pick(dialog);
            field = dialog.NameField()->text().toStdString();
            ClickButton(&dialog, ID::Ok);
            if (dialog.isVisible())
                dialog.reject(); // never left hanging
        });
        EXPECT_EQ(dialog.Execute(), ID::Ok);
        EXPECT_EQ(field, c.field);
        std::vector<std::string> expected;
        for (const std::string& name : c.chosen)
            expected.push_back(Folder() + "/" + name);
        EXPECT_EQ(dialog.ChosenPaths(), expected);
        // The buffer has room for one path, so with several files it gets the first; the full set
        // comes from ChosenPaths, read after Execute has returned.
        EXPECT_EQ(buffer, expected.front());
    }
}

} // namespace
