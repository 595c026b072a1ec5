#include "shell/TFrame.h"

#include <algorithm>

#include <QCloseEvent>
#include <QFrame>
#include <QKeySequence>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QShortcut>
#include <QVBoxLayout>

#include "docwindow/TWaveWindow.h"
#include "resources/Commands.h"
#include "resources/DialogTemplates.h"
#include "shell/TFileDialogResize.h"
#include "wave/TRiffWaveEdit.h"
#include "resources/MainMenu.h"
#include "shell/TEditorApp.h"

namespace {

TCommandTarget* TargetOf(QMdiSubWindow* window)
{
    if (!window)
        return nullptr;
    if (auto* target = dynamic_cast<TCommandTarget*>(window))
        return target;
    return dynamic_cast<TCommandTarget*>(window->widget());
}

} // namespace

TFrame::TFrame(const std::string& title)
{
    setWindowTitle(QString::fromStdString(title));
    setObjectName("TFrame");

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    client = new QMdiArea(central);
    client->setObjectName("MDIClient");
    layout->addWidget(client, 1);
    // The transport bar's place; the bar itself fills it.
    bar = new QFrame(central);
    bar->setObjectName("TransportBar");
    static_cast<QFrame*>(bar)->setFrameShape(QFrame::StyledPanel);
    bar->setMinimumHeight(48);
    layout->addWidget(bar, 0);
    setCentralWidget(central);

    BuildMenu();
    BuildAccelerators();
    resize(800, 600);
}

TFrame::~TFrame() = default;

void TFrame::BuildMenu()
{
    int position = 0;
    for (const TMenuPopupResource& popupResource : MainMenuResource()) {
        QMenu* popup = menuBar()->addMenu(QString::fromUtf8(popupResource.text));
        popup->setObjectName(QString("popup%1").arg(position));
        popup->menuAction()->setEnabled(!(popupResource.flags & MF::Greyed));
        for (const TMenuItemResource& item : popupResource.items) {
            if (item.flags & MF::Separator) {
                popup->addSeparator();
                continue;
            }
            QAction* action = popup->addAction(QString::fromUtf8(item.text));
            action->setEnabled(!(item.flags & MF::Greyed));
            if (item.flags & MF::Checked) {
                action->setCheckable(true);
                action->setChecked(true);
            }
            const int command = item.command;
            connect(action, &QAction::triggered, this, [this, command] { DispatchCommand(command); });
            items[command] = action;
        }
        popups.push_back(popup);
        ++position;
    }
}

void TFrame::BuildAccelerators()
{
    for (const TAcceleratorResource& accelerator : AcceleratorResource()) {
        auto* shortcut = new QShortcut(QKeySequence(accelerator.key | accelerator.modifiers), this);
        shortcut->setContext(Qt::WindowShortcut);
        const int command = accelerator.command;
        connect(shortcut, &QShortcut::activated, this, [this, command] { DispatchCommand(command); });
        connect(shortcut, &QShortcut::activatedAmbiguously, this, [this, command] { DispatchCommand(command); });
    }
}

QMenu* TFrame::Popup(int position) const
{
    return position >= 0 && position < static_cast<int>(popups.size()) ? popups[position] : nullptr;
}

QAction* TFrame::PopupAction(int position) const
{
    QMenu* popup = Popup(position);
    return popup ? popup->menuAction() : nullptr;
}

QAction* TFrame::MenuItem(int command) const
{
    const auto found = items.find(command);
    return found == items.end() ? nullptr : found->second;
}

TCommandTarget* TFrame::ActiveDocumentWindow() const
{
    return TargetOf(client->activeSubWindow());
}

void TFrame::DispatchCommand(int command)
{
    if (TCommandTarget* document = ActiveDocumentWindow()) {
        if (document->HandleCommand(command))
            return;
    }
    HandleCommand(command);
}

bool TFrame::HandleCommand(int command)
{
    switch (command) {
    case CM::FileNew:
        NewDocument();
        return true;
    case CM::FileOpen: {
        std::string path = "*.wav";
        TFileDialogResize dialog(this, DLG::FileOpen, path);
        if (dialog.Execute() == ID::Ok)
            OpenFile(path);
        return true;
    }
    case CM::Exit:
        close();
        return true;
    case CM::FileClose:
        if (QMdiSubWindow* active = client->activeSubWindow())
            active->close();
        // A closed window may linger until its deletion comes round.
        if (!client->activeSubWindow() || !client->activeSubWindow()->isVisible())
            GreyAllMenus();
        return true;
    case CM::Cascade:
        client->cascadeSubWindows();
        return true;
    case CM::Tile:
    case CM::TileHorizontal:
        client->tileSubWindows();
        return true;
    default:
        return false;
    }
}

TWaveWindow* TFrame::Adopt(TWaveWindow* window)
{
    if (window->Status != 0) {
        delete window;
        return nullptr;
    }
    window->SetupWindow();
    client->addSubWindow(window);
    window->resize(std::max(window->minimumSizeHint().width(), client->width() / 2),
                   std::max(window->minimumSizeHint().height(), client->height() / 2));
    window->show();
    EnableAllMenus();
    if (QAction* close = MenuItem(CM::FileClose))
        close->setEnabled(true);
    return window;
}

TWaveWindow* TFrame::NewDocument()
{
    auto* window = new TWaveWindow(nullptr);
    if (window->Status == 0)
        window->Document()->New();
    return Adopt(window);
}

TWaveWindow* TFrame::OpenFile(const std::string& path)
{
    return Adopt(new TWaveWindow(path.c_str()));
}

bool TFrame::CanCloseChildren()
{
    for (QMdiSubWindow* window : client->subWindowList()) {
        if (TCommandTarget* target = TargetOf(window); target && !target->CanClose())
            return false;
    }
    return true;
}

void TFrame::GreyAllMenus()
{
    for (std::size_t position = 1; position < popups.size(); ++position)
        popups[position]->menuAction()->setEnabled(false);
    if (QAction* help = PopupAction(8))
        help->setEnabled(true);
    menusEnabled = false;
}

void TFrame::EnableAllMenus()
{
    for (std::size_t position = 1; position < popups.size(); ++position)
        popups[position]->menuAction()->setEnabled(true);
    menusEnabled = true;
}

void TFrame::closeEvent(QCloseEvent* event)
{
    auto* application = dynamic_cast<TEditorApp*>(TheApplication);
    if (application && !application->CanClose()) {
        event->ignore();
        return;
    }
    event->accept();
}
