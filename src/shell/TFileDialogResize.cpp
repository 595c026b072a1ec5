#include "shell/TFileDialogResize.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QGuiApplication>

#include "foundation/Profile.h"
#include "foundation/TTime.h"
#include "platform/FileServices.h"
#include "platform/gui/TDialogBuilder.h"
#include "platform/gui/TInputDialog.h"
#include "platform/gui/WindowMetrics.h"
#include "resources/StringTable.h"

namespace {

constexpr int DeleteId = 10;
constexpr int RenameId = 11;
constexpr int FreeSpaceId = 12;
constexpr int FileSizeId = 13;
constexpr int DirectoryListId = 4092;
constexpr int FileListId = 4093;
constexpr int DirectoryId = 4094;
constexpr int NameId = 4095;
constexpr int NameLimit = 255; // the longest file name the file systems take
constexpr int FieldLimit = 40;

// Where the last dialog listed, so the next one starts there; the process's
// working folder is left alone.
std::string LastFolder;

// PrintGrouped takes 32 bits here, so a larger count gives up its last three digits and the rest
// is tried again. 5000000007 becomes PrintGrouped(5000000), a space and "007"; without the zero
// padding it would read as a smaller number. The largest 64-bit count needs four such steps.
std::string GroupedCount(std::uint64_t count)
{
    if (count <= std::numeric_limits<std::uint32_t>::max())
        return PrintGrouped(static_cast<std::uint32_t>(count));
    char low[8];
    std::snprintf(low, sizeof low, "%03u", static_cast<unsigned>(count % 1000));
    return GroupedCount(count / 1000) + " " + low;
}

std::string Kilobytes(std::uint64_t bytes)
{
    return GroupedCount(bytes / 1000) + " KB";
}

// Free space as people read it: whole kilobytes below a megabyte, then
// megabytes, gigabytes or terabytes with a tenth below a hundred of them,
// rounded down so that a disk is never shown roomier than it is.
std::string SpaceText(std::uint64_t bytes)
{
    constexpr std::uint64_t Mega = 1'000'000;
    if (bytes < Mega)
        return Kilobytes(bytes);
    const char* units[] = {"MB", "GB", "TB"};
    std::uint64_t unit = Mega;
    int which = 0;
    // Stops at TB, the last unit, so 1000 TB and more stay in TB. 1999999999 bytes give 1999 in
    // MB, so the unit moves on to GB, where the whole part is 1.
    while (which < 2 && bytes / unit >= 1000) {
        unit *= 1000;
        ++which;
    }
    const std::uint64_t whole = bytes / unit;
    if (whole >= 100)
        return GroupedCount(whole) + " " + units[which];
    // Dividing by a tenth of the unit avoids multiplying bytes, which could overflow. The same
    // example gives 19 tenths, shown as "1.9 GB".
    const std::uint64_t tenths = bytes / (unit / 10);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + units[which];
}

void SetField(QLabel* field, const std::string& text)
{
    if (field)
        field->setText(QString::fromStdString(text.substr(0, FieldLimit)));
}

// The item keeps the name's raw bytes beside its visible text: a folder is shown with a slash
// added, and a name that is not valid UTF-8 would not survive the trip through QString. No item
// gives an empty name.
std::string NameOf(const QListWidgetItem* item)
{
    return item ? item->data(Qt::UserRole).toByteArray().toStdString() : std::string();
}

// Names equal but for case are ordered by their bytes, so "A.wav" stands before "a.wav" and the
// order does not depend on how the folder was read.
bool CaseInsensitiveLess(const std::string& a, const std::string& b)
{
    const auto folded = [](const std::string& s) {
        std::string result = s;
        std::transform(result.begin(), result.end(), result.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return result;
    };
    const std::string fa = folded(a), fb = folded(b);
    return fa != fb ? fa < fb : a < b;
}

// A new name for a file in its own folder: a plain name, not a path and not a pattern.
bool IsPlainName(const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || HasWildcards(name))
        return false;
    // The cast matters where char is signed: the bytes of an accented letter in UTF-8 would be
    // negative and count as control characters.
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return c == '/' || static_cast<unsigned char>(c) < 0x20; });
}

std::string Joined(const std::string& folder, const std::string& name)
{
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

// Gives a usable control in either case, so callers need no null test. When the template lacks the
// id it reports the failure and makes a hidden one, which the dialog owns as its parent.
template <class T> T* Control(QDialog* dialog, int id)
{
    if (T* control = DialogItemAs<T>(dialog, id))
        return control;
    InternalFailure(0, "TFileDialogResize: control " + std::to_string(id) + " missing from its template");
    auto* control = new T(dialog);
    control->hide();
    return control;
}

} // namespace

TFileDialogResize::TFileDialogResize(QWidget* parent, int resourceId, std::string& path)
    : QDialog(parent), callerPath(path), error(this),
      confirmDelete(ReadProfileInt(ClassName(), "ConfirmDelete", 1, 0, 32767) != 0)
{
    Build(resourceId);
    SetUp(path, nullptr);
}

TFileDialogResize::TFileDialogResize(QWidget* parent, int resourceId, std::string& path, const std::string& pattern)
    : QDialog(parent), callerPath(path), error(this),
      confirmDelete(ReadProfileInt(ClassName(), "ConfirmDelete", 1, 0, 32767) != 0)
{
    Build(resourceId);
    SetUp(path, &pattern);
}

void TFileDialogResize::Build(int resourceId)
{
    setObjectName(ClassName());
    const TDialogTemplate* dialogTemplate = DialogTemplate(resourceId);
    if (resourceId != DLG::FileOpen && resourceId != DLG::FileSave) {
        InternalFailure(0, "TFileDialogResize: no file dialog template " + std::to_string(resourceId));
        dialogTemplate = DialogTemplate(DLG::FileOpen);
    }
    if (dialogTemplate)
        BuildDialog(*this, *dialogTemplate);

    fileList = Control<QListWidget>(this, FileListId);
    directoryList = Control<QListWidget>(this, DirectoryListId);
    nameField = Control<QLineEdit>(this, NameId);
    directoryField = Control<QLabel>(this, DirectoryId);
    okButton = Control<QPushButton>(this, ID::Ok);
    if (resourceId != DLG::FileSave)
        fileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // This dialog fills its lists in its own order: the way up first.
    fileList->setSortingEnabled(false);
    directoryList->setSortingEnabled(false);
    nameField->setMaxLength(std::numeric_limits<int>::max());

    // The template's size is the least; the dialog opens larger, so that
    // names of a usual length are not cut off.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        templatePlaces.emplace_back(child, child->geometry());
    const QSize least = size();
    initialWidth = static_cast<std::int16_t>(std::min(least.width(), 32767));
    initialHeight = static_cast<std::int16_t>(std::min(least.height(), 32767));
    setMinimumSize(initialWidth, initialHeight);
    QSize start(least.width() * 9 / 5, least.height() * 2);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        start = start.boundedTo(screen->availableGeometry().size() * 9 / 10);
    resize(start.expandedTo(least));
    LayOut(size());

    connect(okButton, &QPushButton::clicked, this, &TFileDialogResize::Ok);
    connect(Control<QPushButton>(this, ID::Cancel), &QPushButton::clicked, this, &QDialog::reject);
    connect(Control<QPushButton>(this, DeleteId), &QPushButton::clicked, this, &TFileDialogResize::Delete);
    connect(Control<QPushButton>(this, RenameId), &QPushButton::clicked, this, &TFileDialogResize::Rename);
    connect(nameField, &QLineEdit::textChanged, this, &TFileDialogResize::NameChanged);
    // An entry is picked when it is selected (a click, a key), not when the
    // list merely takes the focus and marks its first entry as current.
    const auto selected = [](const QListWidget* list) {
        const QList<QListWidgetItem*> items = list->selectedItems();
        return items.isEmpty() ? nullptr : items.front();
    };
    connect(fileList, &QListWidget::itemSelectionChanged, this, [this, selected] {
        const QList<QListWidgetItem*> items = fileList->selectedItems();
        if (items.size() > 1)
            FilesPicked(items);
        else
            FilePicked(selected(fileList));
    });
    connect(directoryList, &QListWidget::itemSelectionChanged, this,
            [this, selected] { FolderPicked(selected(directoryList)); });
    // A click on the entry picked before takes it again, after typing.
    connect(fileList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (item && item->isSelected() && fileList->selectedItems().size() == 1)
            FilePicked(item);
    });
    connect(directoryList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (item && item->isSelected())
            FolderPicked(item);
    });
    connect(fileList, &QListWidget::itemActivated, this, &TFileDialogResize::FileActivated);
    connect(directoryList, &QListWidget::itemActivated, this, &TFileDialogResize::FolderActivated);
}

TFileDialogResize::~TFileDialogResize() = default;

void TFileDialogResize::SetUp(const std::string& initialPath, const std::string* namePattern)
{
    std::string folder;
    std::string last = initialPath;
    // An existing folder is taken whole even without a trailing slash, so its last part does not
    // become a name or a pattern.
    if (!initialPath.empty() && IsDirectory(initialPath)) {
        folder = initialPath;
        last.clear();
    } else if (const std::size_t slash = initialPath.rfind('/'); slash != std::string::npos) {
        folder = initialPath.substr(0, slash + 1);
        last = initialPath.substr(slash + 1);
    }
    const std::string name = namePattern ? last : std::string();
    std::string pattern = namePattern ? *namePattern : last;
    if (pattern.empty())
        pattern = "*.*";
    const std::string start = LastFolder.empty() ? CurrentFolder() : LastFolder;
    if (!ChangeFolder(folder.empty() ? start : folder)) {
        // A pattern may be what failed; a file to start on keeps its pattern in the usual folder.
        if (!namePattern)
            pattern = "*.*";
        if (!ChangeFolder(start) && !ChangeFolder(CurrentFolder()))
            ChangeFolder("/");
    }
    filePattern = pattern;
    currentPath = filePattern;
    // Comes before the name is set, because ReList clears picked and puts the pattern into the
    // name field.
    ReList();
    if (!name.empty()) {
        currentPath = name;
        // The name counts as picked though it may not exist yet, so Ok takes it literally,
        // wildcards included.
        picked = true;
        SetNameText(name);
    }
    // The name field has the focus, whatever the template's order: typing
    // replaces its text, and Enter takes it, never a file of the list.
    nameField->selectAll();
    nameField->setFocus();

    freeSpaceField = Control<QLabel>(this, FreeSpaceId);
    fileSizeField = Control<QLabel>(this, FileSizeId);
    UpdateFreeSpace();
    UpdateFileSize();
}

int TFileDialogResize::Execute()
{
    finished = false;
    chosenPaths.clear();
    return exec() == QDialog::Accepted && finished ? ID::Ok : ID::Cancel;
}

std::string TFileDialogResize::PathOf(const std::string& name) const
{
    return name.starts_with('/') ? name : Joined(directory, name);
}

// Sets directory and LastFolder only on success, so after a failure the caller still has the
// folder it was showing. The lists are not refilled; that takes a ReList.
bool TFileDialogResize::ChangeFolder(const std::string& folder)
{
    const auto canonical = CanonicalFolder(folder);
    if (!canonical)
        return false;
    directory = *canonical;
    LastFolder = directory;
    return true;
}

// Callers set currentPath to filePattern first, since the last line here refreshes the file size
// from it. While listing is set, the selection signals from clearing and filling are ignored.
void TFileDialogResize::ReList()
{
    listing = true;
    fileList->clear();
    directoryList->clear();
    std::vector<std::string> files;
    std::vector<std::string> folders;
    if (const auto entries = ListFolder(directory)) {
        for (const TFolderEntry& entry : *entries) {
            if (entry.directory)
                folders.push_back(entry.name);
            else if (entry.regular && MatchesPattern(entry.name, filePattern))
                files.push_back(entry.name);
        }
    }
    std::sort(files.begin(), files.end(), CaseInsensitiveLess);
    std::sort(folders.begin(), folders.end(), CaseInsensitiveLess);
    if (directory != "/")
        folders.insert(folders.begin(), "..");
    for (const std::string& name : files) {
        auto* item = new QListWidgetItem(QString::fromStdString(name), fileList);
        item->setData(Qt::UserRole, QByteArray::fromStdString(name));
    }
    for (const std::string& name : folders) {
        auto* item = new QListWidgetItem(QString::fromStdString(name + "/"), directoryList);
        item->setData(Qt::UserRole, QByteArray::fromStdString(name));
    }
    fileList->setCurrentRow(-1);
    directoryList->setCurrentRow(-1);
    directoryField->setText(QString::fromStdString(directory));
    directoryField->setToolTip(directoryField->text());
    picked = false;
    listing = false;
    SetNameText(filePattern);
}

void TFileDialogResize::SetNameText(const std::string& text)
{
    {
        // setText signals only a real change, so its signal is blocked and NameChanged is called
        // by hand: once each time, even when the text stays the same but the file behind it
        // changed.
        const QSignalBlocker blocker(nameField);
        nameField->setText(QString::fromStdString(text));
    }
    NameChanged();
}

void TFileDialogResize::NameChanged()
{
    okButton->setEnabled(!nameField->text().isEmpty());
    if (fileSizeField)
        UpdateFileSize();
}

bool TFileDialogResize::CurrentIsName() const
{
    // The pattern names no file, even where a file of that very name exists.
    return picked || !HasWildcards(currentPath);
}

void TFileDialogResize::UpdateFileSize()
{
    const auto size = CurrentIsName() ? FileSize(PathOf(currentPath)) : std::nullopt;
    SetField(fileSizeField, size ? Kilobytes(*size) : std::string());
}

void TFileDialogResize::UpdateFreeSpace()
{
    const auto free = FreeSpace(directory);
    SetField(freeSpaceField, free ? SpaceText(*free) : std::string());
}

void TFileDialogResize::FilePicked(QListWidgetItem* item)
{
    if (listing || !item)
        return;
    {
        // The other list lets go, so that picking there again is noticed.
        const QSignalBlocker blocker(directoryList);
        directoryList->setCurrentRow(-1);
    }
    currentPath = NameOf(item);
    picked = true;
    severalPicked.clear();
    SetNameText(currentPath);
}

void TFileDialogResize::FilesPicked(QList<QListWidgetItem*> items)
{
    if (listing)
        return;
    {
        const QSignalBlocker blocker(directoryList);
        directoryList->setCurrentRow(-1);
    }
    // In the list's order, whatever order they were picked in.
    std::sort(items.begin(), items.end(),
              [this](QListWidgetItem* a, QListWidgetItem* b) { return fileList->row(a) < fileList->row(b); });
    severalPicked.clear();
    std::string shown;
    for (QListWidgetItem* item : items) {
        severalPicked.push_back(NameOf(item));
        shown += (shown.empty() ? "\"" : " \"") + severalPicked.back() + "\"";
    }
    currentPath = shown;
    picked = true;
    SetNameText(currentPath);
}

std::optional<std::string> TFileDialogResize::NamedFile() const
{
    const QString text = nameField->text();
    // Compared as QString, since that is all the field can hold, but the raw bytes are returned,
    // so a name that is not valid UTF-8 still reaches its file.
    if (picked && text == QString::fromStdString(currentPath))
        return currentPath;
    const std::string name = text.toStdString();
    const std::string path = Joined(directory, name);
    // Typed text must be a plain name in the listed folder, which keeps Delete and Rename from
    // acting on paths elsewhere or on folders.
    if (IsPlainName(name) && FileExists(path) && !IsDirectory(path))
        return name;
    return std::nullopt;
}

void TFileDialogResize::FileActivated(QListWidgetItem* item)
{
    // Enter on an entry only marked as current is the dialog's OK, on the name field.
    if (listing || !item || !item->isSelected())
        return;
    if (NameOf(item) != currentPath || !picked)
        FilePicked(item);
    Ok();
}

void TFileDialogResize::FolderPicked(QListWidgetItem* item)
{
    if (listing || !item)
        return;
    {
        const QSignalBlocker blocker(fileList);
        fileList->setCurrentRow(-1);
    }
    currentPath = NameOf(item) + "/" + filePattern;
    picked = false;
    SetNameText(currentPath);
}

void TFileDialogResize::FolderActivated(QListWidgetItem* item)
{
    if (listing || !item || !item->isSelected())
        return;
    if (!ChangeFolder(PathOf(NameOf(item)))) {
        QApplication::beep();
        return;
    }
    currentPath = filePattern;
    ReList();
    UpdateFreeSpace();
}

void TFileDialogResize::Ok()
{
    if (finished)
        return;
    const QString text = nameField->text();
    if (text.isEmpty())
        return;
    if (picked && !severalPicked.empty() && text == QString::fromStdString(currentPath)) {
        for (const std::string& name : severalPicked)
            chosenPaths.push_back(PathOf(name));
        Finish(chosenPaths.front());
        return;
    }
    // A name picked from the list is taken as it is, whatever characters it holds.
    if (picked && text == QString::fromStdString(currentPath)) {
        Finish(PathOf(currentPath));
        return;
    }
    const std::string full = PathOf(text.toStdString());
    const std::size_t slash = full.rfind('/');
    const std::string folderPart = full.substr(0, slash + 1);
    std::string last = full.substr(slash + 1);
    if (HasWildcards(last)) {
        // A new pattern, perhaps in another folder.
        if (HasWildcards(folderPart) || !ChangeFolder(folderPart)) {
            QApplication::beep();
            return;
        }
        filePattern = last;
        currentPath = filePattern;
        ReList();
        UpdateFreeSpace();
        return;
    }
    if (IsDirectory(full)) {
        ChangeFolder(full);
        currentPath = filePattern;
        ReList();
        UpdateFreeSpace();
        return;
    }
    const auto folder = CanonicalFolder(folderPart);
    if (last.empty() || !folder) {
        QApplication::beep();
        return;
    }
    // A name without an extension takes the pattern's.
    const std::string extension = SplitPath(filePattern).extension;
    if (SplitPath(last).extension.empty() && !extension.empty() && !HasWildcards(extension))
        last += extension;
    LastFolder = *folder;
    Finish(Joined(*folder, last));
}

void TFileDialogResize::Finish(const std::string& path)
{
    callerPath = path;
    if (chosenPaths.empty())
        chosenPaths.push_back(path);
    finished = true;
    accept();
}

void TFileDialogResize::Delete()
{
    const std::optional<std::string> name = NamedFile();
    if (!name || !FileExists(PathOf(*name))) {
        error.Warning(10, name ? *name : nameField->text().toStdString());
        return;
    }
    const std::string path = PathOf(*name);
    if (confirmDelete && error.Question(108, *name, MB::YesNo) != ID::Yes) {
        UpdateFreeSpace();
        return;
    }
    if (DeleteFile(path) != 0)
        error.Warning(106, *name);
    currentPath = filePattern;
    ReList();
    UpdateFreeSpace();
}

// Asks again after a failed attempt until the rename works or the user cancels. The file is looked
// up afresh each round, as it may have gone meanwhile.
void TFileDialogResize::Rename()
{
    for (;;) {
        const std::optional<std::string> name = NamedFile();
        if (!name || !FileExists(PathOf(*name))) {
            error.Error(10, name ? *name : nameField->text().toStdString());
            return;
        }
        const std::string path = PathOf(*name);
        const char* caption = LoadMessageString(200);
        const char* pattern = LoadMessageString(201);
        const std::string prompt = FormatMessage(pattern ? pattern : "%s", *name, {}, {}, 1023);
        std::string newName;
        TInputDialog box(this, caption ? std::string(caption).substr(0, 255) : std::string(), prompt, newName,
                         NameLimit, DLG::InputBox);
        if (box.Execute() != ID::Ok)
            return;
        // The file stays in its folder: the new name is a plain name, and an existing file is never replaced.
        if (!IsPlainName(newName) || RenameFileNoReplace(path, SplitPath(path).directory + newName) != 0) {
            error.Warning(105, *name);
            continue;
        }
        currentPath = filePattern;
        ReList();
        return;
    }
}

void TFileDialogResize::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    LayOut(event->size());
}

// Places each control from its template geometry, not its present one, so repeated resizing adds
// up no rounding. With 90 extra pixels the file list grows by 60, and the folder list moves right
// by 60 and grows by 30, so its right edge moves by the full 90.
void TFileDialogResize::LayOut(QSize size)
{
    if (initialWidth < 0 || !fileList || !directoryList)
        return;
    QRect files, folders;
    for (const auto& [widget, place] : templatePlaces) {
        if (widget == fileList)
            files = place;
        else if (widget == directoryList)
            folders = place;
    }
    // The lists take the extra height and share the extra width; what
    // stands right of them keeps to the edge, and the fields across the top widen.
    const int extra = std::max(0, size.width() - initialWidth);
    // Files take the larger share: their names are what the dialog is for.
    const int half = extra * 2 / 3;
    const int rightColumn = folders.right() + 1;
    const int taller = std::max(0, size.height() - initialHeight);
    for (const auto& [widget, place] : templatePlaces) {
        QRect to = place;
        if (widget == fileList) {
            to.setWidth(place.width() + half);
            to.setHeight(place.height() + taller);
        } else if (widget == directoryList) {
            to.translate(half, 0);
            to.setWidth(place.width() + extra - half);
            to.setHeight(place.height() + taller);
        } else if (place.left() >= rightColumn) {
            to.translate(extra, 0);
        } else if (place.bottom() < files.top() && std::abs(place.left() - folders.left()) <= 4 &&
                   place.top() >= files.top() - place.height() - 2) {
            // The folder list's heading.
            to.translate(half, 0);
        } else if (place.bottom() < files.top() && place.left() >= folders.left()) {
            // Tested after the heading, which can meet this condition too and would then move away
            // from its list.
            to.translate(extra, 0);
        } else if (place.bottom() < files.top() && place.right() >= folders.left()) {
            // Starts left of the folder list and reaches over it, so it widens instead of moving.
            to.setWidth(place.width() + extra);
        }
        widget->setGeometry(to);
    }
}

QSize TFileDialogResize::MinimumTrackingSize() const
{
    // An invalid size until Build has measured the template; after that the template's size is
    // widened by the window frame, which the layout does not count.
    if (initialWidth < 0)
        return {};
    return {initialWidth + GetNonClientWidth(this), initialHeight + GetNonClientHeight(this)};
}
