#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QDialog>

#include "foundation/TApplicationBase.h"
#include "foundation/TError.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

// The file dialog for opening and saving: a file list filtered by a name
// pattern, a folder list with the way up, a name field, the free space and
// the picked file's size, Delete and Rename. It opens larger than its
// template so that long names show whole; made larger, its lists grow
// across and down and the buttons keep to the right edge. It never gets
// smaller than its template.
class TFileDialogResize : public QDialog, public TWindowBase {
    Q_OBJECT

public:
    // resourceId: 32512 (open) or 32513 (save). path holds the initial
    // pattern, possibly with a folder, and receives the chosen full path.
    TFileDialogResize(QWidget* parent, int resourceId, std::string& path);
    // Starts on a file rather than a pattern: path names it, with its folder
    // or without (then the usual folder is listed), and the list shows
    // pattern. The file's bare name stands in the name field, selected, as
    // if picked: OK takes it as it is, typing replaces it.
    TFileDialogResize(QWidget* parent, int resourceId, std::string& path, const std::string& pattern);
    ~TFileDialogResize() override;

    TApplicationBase* Application() const override { return TheApplication; }
    const char* ClassName() const { return "TFileDialogResize"; }

    // Runs modally: OK (1) with the full path in the caller's buffer, or Cancel (2).
    int Execute();
    // After OK: every file chosen, with its folder. The open dialog takes
    // several from its list (Ctrl or Shift with a click); the caller's
    // buffer then holds the first.
    const std::vector<std::string>& ChosenPaths() const { return chosenPaths; }

    const std::string& Directory() const { return directory; }
    const std::string& Pattern() const { return filePattern; }
    const std::string& CurrentPath() const { return currentPath; }
    QListWidget* FileList() const { return fileList; }
    QListWidget* DirectoryList() const { return directoryList; }
    QLineEdit* NameField() const { return nameField; }
    QLabel* FreeSpaceField() const { return freeSpaceField; }
    QLabel* FileSizeField() const { return fileSizeField; }
    // The smallest outer size the user can give the dialog; empty until it was first sized.
    QSize MinimumTrackingSize() const;

    void UpdateFreeSpace();
    void Delete();
    void Rename();
    // What OK does: a pattern or a folder lists again, a file name ends the dialog.
    void Ok();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Build(int resourceId);
    // Places the controls for the dialog's size, from where the template put them.
    void LayOut(QSize size);
    // namePattern: null when initialPath is a pattern, else what to list beside the named file.
    void SetUp(const std::string& initialPath, const std::string* namePattern);
    bool ChangeFolder(const std::string& folder);
    // Lists the folder again and puts the pattern back into the name field.
    void ReList();
    void UpdateFileSize();
    void FilePicked(QListWidgetItem* item);
    // Several picked at once: their names stand in the field, each in quotes.
    void FilesPicked(QList<QListWidgetItem*> items);
    void FileActivated(QListWidgetItem* item);
    void FolderPicked(QListWidgetItem* item);
    void FolderActivated(QListWidgetItem* item);
    void NameChanged();
    void SetNameText(const std::string& text);
    // Whether the current path names a file rather than the pattern.
    bool CurrentIsName() const;
    // The file Delete and Rename act on: the name in the name field, when it
    // is the name picked (taken as it is) or the plain name of a file in the
    // listed folder; nullopt otherwise.
    std::optional<std::string> NamedFile() const;
    void Finish(const std::string& path);
    std::string PathOf(const std::string& name) const;

    std::string& callerPath;
    std::int16_t initialWidth = -1;
    std::int16_t initialHeight = -1;
    // Every control with its place in the template's size.
    std::vector<std::pair<QWidget*, QRect>> templatePlaces;
    TError error;
    bool confirmDelete;
    QLabel* freeSpaceField = nullptr;
    QLabel* fileSizeField = nullptr;

    std::string directory;     // the listed folder, absolute
    std::string filePattern; // the name pattern listed
    std::string currentPath;   // the name last picked from the file list, else the pattern
    bool picked = false; // the current path came from the file list, or is the file started on
    std::vector<std::string> severalPicked; // the names, when more than one is picked
    std::vector<std::string> chosenPaths;
    bool listing = false;
    bool finished = false;
    QListWidget* fileList = nullptr;
    QListWidget* directoryList = nullptr;
    QLineEdit* nameField = nullptr;
    QLabel* directoryField = nullptr;
    QPushButton* okButton = nullptr;
};
