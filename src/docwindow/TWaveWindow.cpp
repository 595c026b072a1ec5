#include "docwindow/TWaveWindow.h"

#include <cstdio>

#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>

#include "display/TRiffWaveDisplayEdit.h"
#include "foundation/Profile.h"
#include "foundation/PumpMessages.h"
#include "platform/TWaveOutput.h"
#include "platform/gui/TDialogBuilder.h"
#include "playback/TRiffWavePlayer.h"
#include "resources/StringTable.h"
#include "wave/TRiffWaveEdit.h"

namespace {

constexpr int BitsBox = 300;
constexpr int RateBox = 301;
constexpr int ChannelsBox = 302;
constexpr int ModeBox = 303;
constexpr int BarShade = 101;
constexpr int DisplayHolder = 100;

// An interval setting: its milliseconds key is read first, and a thousand
// milliseconds or more carry into the seconds.
TTime ReadInterval(const char* secondsKey, const char* millisecondsKey, std::int16_t milliseconds)
{
    const std::int16_t ms = ReadProfileInt("TWaveWindow", millisecondsKey, milliseconds, 0, 32767);
    const std::int16_t s = ReadProfileInt("TWaveWindow", secondsKey, 0, 0, 32767);
    return TTime(s, ms * 1000);
}

// Shows the entry whose text begins with text, or the text itself.
void ShowInBox(QComboBox* box, const QString& text)
{
    if (!box)
        return;
    box->setCurrentIndex(-1);
    for (int i = 0; i < box->count(); ++i) {
        if (box->itemText(i).startsWith(text)) {
            box->setCurrentIndex(i);
            break;
        }
    }
    if (box->currentIndex() < 0)
        box->setEditText(text);
    if (box->lineEdit())
        box->lineEdit()->setCursorPosition(0);
}

QString EntryText(QComboBox* box, int index)
{
    return box && index >= 0 && index < box->count() ? box->itemText(index) : QString();
}

} // namespace

TWaveWindow::TWaveWindow(const char* fileName) : errorReporter(this)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromStdString(fileName ? fileName : ""));
    document = new TRiffWaveEdit(fileName && *fileName ? fileName : nullptr, this, true);
    player = std::make_unique<TRiffWavePlayer>(*document, this);
    view = new TRiffWaveEdit(*document);
    overwrite = ReadProfileInt(ClassName(), "OverWrite", 0, 0, 1);
    const bool failed =
        document->GetErrorNumber() != 0 || view->GetErrorNumber() != 0 || player->GetErrorNumber() != 0;
    Status = failed ? 2 : 0;
}

TWaveWindow::~TWaveWindow()
{
    CloseDocument();
}

void TWaveWindow::CloseDocument()
{
    delete display;
    display = nullptr;
    player.reset();
    TRiffWaveEdit* closing = document;
    document = nullptr;
    view = nullptr;
    // May end both document objects, or leave them to whoever still uses their samples.
    if (closing)
        closing->Close();
}

std::string TWaveWindow::PlayedFileName() const
{
    return document ? document->FileName() : std::string();
}

QComboBox* TWaveWindow::FormatBox(int id) const
{
    return formatBar ? DialogItemAs<QComboBox>(formatBar, id) : nullptr;
}

void TWaveWindow::SetupWindow()
{
    setWindowTitle(QString::fromStdString(document->FileName()));
    client = new QWidget;
    setWidget(client);
    client->installEventFilter(this);

    formatBar = new QDialog(client, Qt::Widget);
    BuildDialog(*formatBar, *DialogTemplate(DLG::FormatBar));
    // A child of the window, not a dialog of its own, and as large as the window.
    formatBar->setParent(client, Qt::Widget);
    formatBar->setMinimumSize(0, 0);
    formatBar->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    formatBar->move(0, 0);
    formatBar->show();
    barShade = DialogItem(formatBar, BarShade);
    for (int id = BitsBox; id <= ModeBox; ++id) {
        if (QComboBox* box = FormatBox(id)) {
            // Read-only fields: the text, with no drop-down button beside it.
            box->setEditable(true);
            box->lineEdit()->setMaxLength(20);
            box->setStyleSheet("QComboBox::drop-down { width: 0px; border: none; } QComboBox { padding-right: 0px; }");
        }
    }
    const struct {
        int box, first, last;
    } entries[] = {{BitsBox, 1000, 1001}, {RateBox, 1002, 1005}, {ChannelsBox, 1006, 1007}, {ModeBox, 1008, 1009}};
    for (const auto& e : entries)
        for (int number = e.first; number <= e.last; ++number)
            FormatBox(e.box)->addItem(QString::fromUtf8(LoadMessageString(number)));
    FormatBox(ModeBox)->setCurrentIndex(0);
    // The window never gets smaller than the format bar.
    client->setMinimumSize(formatBar->size());

    displayHolder = DialogItem(formatBar, DisplayHolder);
    MakeDisplay();

    fastForwardInterval = ReadInterval("FFSampleIntSec", "FFSampleIntMSec", 300);
    fastForwardWidth = ReadInterval("FFSampleWidSec", "FFSampleWidMSec", 100);
    autoRewindInterval = ReadInterval("AutoRewindIntervalSec", "AutoRewindIntervalMSec", 100);
    recorderCommand = ReadProfileString(ClassName(), "RecorderApplication", "DOVE");

    FormatChanged(view->Format(), view->Format());
    document->SetFormatChangedHandler(&FormatChangedThunk, this);
    document->SetNameChangedHandler(&NameChangedThunk, this);
    connect(this, &QMdiSubWindow::windowStateChanged, this, [this](Qt::WindowStates before, Qt::WindowStates now) {
        if ((now & Qt::WindowActive) && !(before & Qt::WindowActive) && display) {
            display->setFocus();
            display->Activated();
        }
    });
    LayOut();
}

void TWaveWindow::MakeDisplay()
{
    const std::int16_t cutoff = ReadProfileInt(ClassName(), "CutoffFrequency", 200, 0, 32767);
    display = new TRiffWaveDisplayEdit(displayHolder, view, cutoff);
    display->SetupWindow();
    display->SetScaleMode(ReadProfileInt(ClassName(), "ScaleToFit", 1, 0, 32767) != 0 ? 1 : 0);
    display->show();
}

void TWaveWindow::LayOut()
{
    if (!client || !formatBar)
        return;
    const int w = client->width();
    const int h = client->height();
    if (!displayHolder) {
        InternalFailure(2, "TWaveWindow::WMSize()");
        return;
    }
    const int barHeight = barShade ? barShade->height() : 0;
    displayHolder->setGeometry(0, barHeight, w, std::max(0, h - barHeight));
    if (display)
        display->setGeometry(0, 0, w, std::max(0, h - barHeight));
    formatBar->setGeometry(0, 0, w, h);
}

bool TWaveWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == client && event->type() == QEvent::Resize)
        LayOut();
    return QMdiSubWindow::eventFilter(watched, event);
}

void TWaveWindow::FormatChanged(const TWaveFormat& newFormat, const TWaveFormat& previous)
{
    if (!formatBar)
        return;
    const int bits = newFormat.wBitsPerSample / 8 - 1;
    ShowInBox(FormatBox(BitsBox), EntryText(FormatBox(BitsBox), bits));
    // A rate without its own entry shows the nearest entry below it, or
    // itself in kHz below the lowest.
    const int rate = static_cast<int>(newFormat.nSamplesPerSec / 11025) - 1;
    if (rate >= 0 && newFormat.nSamplesPerSec <= 0x7FFFFFFF) {
        ShowInBox(FormatBox(RateBox), EntryText(FormatBox(RateBox), std::min(rate, FormatBox(RateBox)->count() - 1)));
    } else {
        char text[32];
        std::snprintf(text, sizeof text, "%g KHz", newFormat.nSamplesPerSec / 1000.0);
        ShowInBox(FormatBox(RateBox), QString::fromUtf8(text));
    }
    ShowInBox(FormatBox(ChannelsBox), EntryText(FormatBox(ChannelsBox), std::clamp(newFormat.nChannels - 1, 0, 1)));
    if (newFormat.nChannels == previous.nChannels || !display)
        return;

    // One pane per channel: the display is made again, keeping what others set on it.
    if (display->hasFocus())
        setFocus();
    void* selectionUser = nullptr;
    void* lengthUser = nullptr;
    void* positionUser = nullptr;
    const TSelectionNotify selection = display->GetSelectionNotify(&selectionUser);
    const TLengthNotify length = display->GetLengthNotify(&lengthUser);
    const TPositionNotify position = display->GetPositionNotify(&positionUser);
    const std::int16_t scaleMode = display->GetScaleMode();
    display->deleteLater();
    display->hide();
    display = nullptr;
    MakeDisplay();
    display->SetSelectionNotify(selection, selectionUser);
    display->SetLengthNotify(length, lengthUser);
    display->SetPositionNotify(position, positionUser);
    display->SetScaleMode(scaleMode);
    PumpMessages(1);
    LayOut();
}

void TWaveWindow::FormatChangedThunk(void* owner, const TWaveFormat& newFormat, const TWaveFormat& previous)
{
    static_cast<TWaveWindow*>(owner)->FormatChanged(newFormat, previous);
}

void TWaveWindow::NameChangedThunk(void* owner, const std::string& fileName)
{
    static_cast<TWaveWindow*>(owner)->setWindowTitle(QString::fromStdString(fileName));
}

bool TWaveWindow::HandleCommand(int command)
{
    return display && display->HandleCommand(command);
}

bool TWaveWindow::event(QEvent* e)
{
    if (player && e->type() == TWaveOutEvent::TypeOf(MM_WOM_DONE)) {
        player->Continue(*static_cast<TWaveOutEvent*>(e));
        return true;
    }
    if (e->type() == TWaveOutEvent::TypeOf(MM_WOM_CLOSE)) {
        playing = false;
        return true;
    }
    if (e->type() == TWaveOutEvent::TypeOf(MM_WOM_OPEN))
        return true;
    return QMdiSubWindow::event(e);
}

void TWaveWindow::closeEvent(QCloseEvent* e)
{
    QMdiSubWindow::closeEvent(e);
    if (e->isAccepted())
        CloseDocument();
}
