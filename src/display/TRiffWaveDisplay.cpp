/*
 * Draws a wave document as one pane per channel and handles selecting, zooming and scrolling in
 * it. Rescan reduces the view's frames to lowest and highest points, FillPoints copies them into
 * View's arrays, and WMRefreshDisplay hands those arrays to the panes, which point into them. Once
 * that picture is painted, a worker is asked for exact points; they return as posted events and
 * overwrite the arrays, unless peakTicket has moved on since. Zooming parks the current View on
 * zoomStack, and outerView marks the unzoomed one, in whose points the scroll bar counts.
 * SetupWindow has to run first: it sets NTotalPoints and makes the panes.
 */
#include "display/TRiffWaveDisplay.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include <sstream>
#include <tuple>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygon>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>

#include "foundation/Profile.h"
#include "foundation/PumpMessages.h"
#include "foundation/Saturate.h"
#include "foundation/TError.h"
#include "wave/TAlias.h"
#include "wave/TBlockList.h"
#include "wave/TBlockListIterator.h"
#include "wave/TChannelNames.h"
#include "wave/TPeakWorker.h"
#include "wave/TRiffWaveEdit.h"

namespace {

using Saturate::Truncate;
constexpr auto Saturate16 = Saturate::To16;
// NumberOfSamples is unsigned and sample numbers are signed, so counts go through this before they
// are turned into times: a count above Int32Max becomes Int32Max instead of a negative frame.
constexpr auto Saturate32 = Saturate::To32;
constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();

// A batch of exact points on its way from the worker.
class TPeakEventData final : public QEvent {
public:
    TPeakEventData(std::uint64_t ticket, TPeakResult&& result)
        : QEvent(TRiffWaveDisplay::PeakEvent()), ticket(ticket), result(std::move(result))
    {
    }
    // The value of peakTicket when the request was submitted. TakeExactPeaks drops the batch if
    // the number has changed since.
    std::uint64_t ticket;
    TPeakResult result;
};

// Work that waits until the picture of a scan is on the screen.
class TAfterPictureEvent final : public QEvent {
public:
    explicit TAfterPictureEvent(std::uint64_t ticket) : QEvent(TRiffWaveDisplay::AfterPictureEvent()), ticket(ticket) {}
    // The value of peakTicket when the event was posted; a later scan or cancel makes it stale,
    // and event() then asks for no exact peaks.
    std::uint64_t ticket;
};

} // namespace

// registerEventType gives out a new number on each call, so the static local keeps the first one.
// The code that posts and the code that compares in event() thus see the same type. The two
// functions below work alike.
QEvent::Type TRiffWaveDisplay::PeakEvent()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

QEvent::Type TRiffWaveDisplay::AfterPictureEvent()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

QEvent::Type TRiffWaveDisplay::RefreshDisplayEvent()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// Reads the settings and prepares pens and the scroll bar, but makes no panes and scans nothing;
// that waits for SetupWindow. A null document is accepted and leaves the view's range as it was
// constructed.
TRiffWaveDisplay::TRiffWaveDisplay(QWidget* parent, TRiffWaveEdit* document, std::int16_t cutoffFrequency)
    : QWidget(parent), document(document), scan(document, cutoffFrequency)
{
    // The setting counts units of 1024 bytes: 4 gives 4 * 1024 - 1 = 4095, and 64 gives 65535,
    // which needs more than a signed 16-bit value.
    dataBufferBytes = std::int32_t{ReadProfileInt(ClassName(), "DataBufferSize", 4, 1, 64)} * 1024 - 1;
    scan.priority = ReadProfileInt(ClassName(), "Priority", 5, 0, 32767);
    View.document = document;
    if (document && document->NumberOfSamples() > 0)
        View.end = document->SampleToTime(Saturate32(document->NumberOfSamples()));
    // outerView owns nothing. It points at View while unzoomed and at the bottom entry of
    // zoomStack while zoomed, so each change between the two has to set it again.
    outerView = &View;

    const QColor highlight = palette().color(QPalette::Highlight);
    penWidth = ReadProfileInt(ClassName(), "PenWidth", 0, 0, 10);
    framePen = QPen(highlight, penWidth, Qt::DotLine);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::ClickFocus);
    scrollLinePercent = ReadProfileInt(ClassName(), "ScrollLinePercent", 5, 1, 100);
    // The line step is the lower bound here, so it has to be read first; a page step then cannot
    // be smaller than a line step.
    scrollPagePercent = ReadProfileInt(ClassName(), "ScrollPagePercent", 90, scrollLinePercent, 100);
    showSelectSamples = ReadProfileInt(ClassName(), "ShowSelectSamples", 0, 0, 32767) != 0;
    showSelectTimes = ReadProfileInt(ClassName(), "ShowSelectTimes", 1, 0, 32767) != 0;
    leftPen = QPen(ParseColorText(ReadProfileString(ClassName(), "LeftChannelPenColor", "{0, 0, 255}"),
                                  QColor(0, 0, 255)),
                   penWidth, Qt::SolidLine);
    if (ChannelCount() >= 2)
        rightPen = QPen(ParseColorText(ReadProfileString(ClassName(), "RightChannelPenColor", "{255, 0, 0}"),
                                       QColor(255, 0, 0)),
                        penWidth, Qt::SolidLine);
    const QColor positionColor = ParseColorText(ReadProfileString(ClassName(), "PositionPenColor", ""), highlight);
    positionPenWidth = ReadProfileInt(ClassName(), "PositionPenWidth", 0, 0, 32767);
    positionPen = QPen(positionColor, positionPenWidth, Qt::SolidLine);

    scrollBar = new QScrollBar(Qt::Horizontal, this);
    scrollBar->setRange(0, 0);
    scrollBar->hide();
    // Arrow and page clicks come through actionTriggered, a dragged thumb through the two signals
    // below. valueChanged is left unconnected, so the setValue in SetScrollPos does not come back
    // as another scroll.
    connect(scrollBar, &QScrollBar::actionTriggered, this, [this](int action) { ScrollBarAction(action); });
    connect(scrollBar, &QScrollBar::sliderMoved, this, [this](int pos) { HorizontalScroll(ThumbTrack, pos); });
    connect(scrollBar, &QScrollBar::sliderReleased, this, [this] { HorizontalScroll(ThumbPosition, 0); });
}

// Reads text such as "{0, 0, 255}" as brace, number, comma, number, comma, number, brace. The four
// characters have to be there but are not compared with anything; text that ends early or has no
// number where one is due gives the fallback.
QColor TRiffWaveDisplay::ParseColorText(const std::string& text, const QColor& fallback)
{
    // Four characters and three integers, blanks skipped before each.
    std::istringstream in(text);
    char open = 0, first = 0, second = 0, close = 0;
    long r = 0, g = 0, b = 0;
    if (!(in >> open >> r >> first >> g >> second >> b >> close))
        return fallback;
    // Keeps the low byte of each number, so 256 becomes 0 and -1 becomes 255, and QColor gets
    // values within its range.
    return QColor(static_cast<int>(r & 0xFF), static_cast<int>(g & 0xFF), static_cast<int>(b & 0xFF));
}

TRiffWaveDisplay::~TRiffWaveDisplay()
{
    // Comes first because the worker's callback uses this object: after the cancel no new batch
    // may be posted to it.
    CancelExactPeaks();
    // Panes first (they point into the views' arrays), then the saved
    // views, then the current one, whose cache releases every record.
    for (TGraph*& p : pane) {
        delete p;
        p = nullptr;
    }
    zoomStack.clear();
    // The entry outerView pointed at went with the stack, so it returns to View before View itself
    // is emptied.
    outerView = &View;
    View = TDisplayView();
}

// Gives NTotalPoints its default and its upper bound, so a pane as wide as the screen can have a
// point for each column. Without a screen 640 stands in.
std::int16_t TRiffWaveDisplay::FullScreenWidth() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return Saturate16(screen ? screen->availableGeometry().width() : 640);
}

// Gives View new storage after its old arrays were moved away, or at setup. NTotalPoints has to be
// set before. The panes do not learn of the new arrays here; WMRefreshDisplay hands them over.
void TRiffWaveDisplay::FreshViewCache()
{
    // Empty point arrays of NTotalPoints per channel and an empty cache list.
    const auto n = static_cast<std::size_t>(NTotalPoints);
    const int channels = ChannelCount();
    // Channels 0 and 1 have members of their own and the rest live in more, so a 5-channel
    // document needs 3 entries. The resize comes before the loop because MinPoints(c) from channel
    // 2 on reaches into them.
    View.more.resize(static_cast<std::size_t>(std::max(channels - 2, 0)));
    for (int c = 0; c < channels; ++c) {
        View.MinPoints(c).assign(n, TGraphPoint{});
        View.MaxPoints(c).assign(n, TGraphPoint{});
    }
    View.GDList = TGraphData::NewList();
}

// Runs once; later calls return at once. The order matters: NTotalPoints sizes both the view's
// arrays and the panes, and the panes have to exist before they are laid out.
void TRiffWaveDisplay::SetupWindow()
{
    if (setUp)
        return;
    setUp = true;
    const std::int16_t width = FullScreenWidth();
    NTotalPoints = ReadProfileInt(ClassName(), "NTotalPoints", width, 64, width);
    exactPeaks = ReadProfileInt(ClassName(), "ExactPeaks", 1, 0, 1) != 0;
    FreshViewCache();

    const int channels = ChannelCount();
    if (document && channels > 2) {
        // The names are the file's the document was opened from (or last saved over).
        TAlias* source = document->Source();
        const TRiffWave* file = source ? source->Reader(true) : nullptr;
        // The file's own names are taken when its channel count equals the document's, so that
        // name c belongs to pane c; otherwise names are made from the count alone. Documents with
        // one or two channels skip this and keep channelNames empty.
        channelNames = file && file->Channels() == channels ? TChannelNames::ForFile(*file)
                                                            : TChannelNames::Names(channels, 0, {});
    }
    pane.assign(static_cast<std::size_t>(channels), nullptr);
    for (int c = 0; c < channels; ++c) {
        TGraph* p = new TGraph(this, 0, NTotalPoints, LowestValue(), HighestValue(), 2);
        pane[static_cast<std::size_t>(c)] = p;
        p->SetPaintNotify([this](TGraph* g, QPainter& painter, QPaintEvent&) { PaintOverlays(g, painter); });
        p->SetClampSelection(false);
        p->SetPen(GetPen(c));
        // Eight-bit samples are unsigned with their middle at 128, wider ones are signed around 0.
        p->SetCentreLine(IsEightBit() ? 128 : 0);
        // The wheel over a pane is the display's, however the event came.
        p->installEventFilter(this);
    }
    ShowScrollBar(false);
    scrollBar->raise();
    LayoutPanes(0, 0);
    PostRefreshDisplay();
}

// Asks a running scan to stop and refuses the close until Rescan has returned, so the caller has
// to ask again. The abort flag stays set until the next Rescan clears it.
bool TRiffWaveDisplay::CanClose()
{
    scan.abort = true;
    return !scanning;
}

void TRiffWaveDisplay::SetSelectionNotify(TSelectionNotify notify)
{
    selectionNotify = std::move(notify);
}

void TRiffWaveDisplay::SetLengthNotify(TLengthNotify notify)
{
    lengthNotify = std::move(notify);
}

void TRiffWaveDisplay::SetPositionNotify(TPositionNotify notify)
{
    positionNotify = std::move(notify);
}

// While busy is set, mouse input, zooming, scrolling and DocumentChanged return early, so nothing
// replaces the view under a running scan. It is a plain flag and not a count: the first EndBusy
// ends it, however many calls to BeginBusy came before.
void TRiffWaveDisplay::BeginBusy()
{
    busy = true;
    setCursor(Qt::WaitCursor);
}

void TRiffWaveDisplay::EndBusy()
{
    busy = false;
    setCursor(Qt::ArrowCursor);
}

// Both times are ignored and the whole view is marked. Nothing is scanned here: the work is done
// by the next WMRefreshDisplay, which the caller has to bring about.
void TRiffWaveDisplay::InvalidateRange(const TTime&, const TTime&)
{
    CancelExactPeaks();
    // The cache keeps what is still valid; the whole view is put together again.
    forceRescan = true;
}

void TRiffWaveDisplay::DocumentChanged()
{
    if (busy)
        return;
    // Cached records describe the samples as they were before the edit, so they go. Scrolling,
    // which changes no samples, calls InvalidateRange alone and keeps them.
    if (View.GDList)
        View.GDList->Empty();
    scan.pointsValid = 0;
    InvalidateRange(TTime(), TTime::Unbounded);
    WMRefreshDisplay();
}

// Mode 0 gives the panes the full range of the sample format, mode 1 fits them to the data.
// Another value leaves the ranges as they are but is still remembered.
void TRiffWaveDisplay::SetScaleMode(std::int16_t mode)
{
    const std::int16_t low = LowestValue();
    const std::int16_t high = HighestValue();
    if (mode == 0) {
        for (TGraph* p : pane)
            if (p)
                p->SetYRange(low, high);
    } else if (mode == 1) {
        // One range for every pane, the extremes of all channels together, so
        // that a quiet channel looks as quiet beside a loud one. A channel
        // with no data yet, or a flat one, adds nothing; with none left the
        // normal scale stands.
        std::int16_t min = high;
        // The range starts turned inside out, so the first channel with data sets both ends. With
        // channels at -100..100 and -2000..1500, both panes get -2000..1500.
        std::int16_t max = low;
        for (int c = 0; c < static_cast<int>(pane.size()) && c < ChannelCount(); ++c)
            if (View.Min(c) < View.Max(c)) {
                min = std::min(min, View.Min(c));
                max = std::max(max, View.Max(c));
            }
        // Still inside out means that no channel had anything to add.
        if (!(min < max)) {
            min = low;
            max = high;
        }
        for (TGraph* p : pane)
            if (p)
                p->SetYRange(min, max);
    }
    // Remembered because WMRefreshDisplay and TakeExactPeaks call this again with it, which lets a
    // fitted scale follow extremes that changed.
    scaleMode = mode;
}

TTime TRiffWaveDisplay::GetSelectionStart() const
{
    return document ? document->SampleToTime(document->SelectionStart()) : TTime();
}

// The document's selection end is the last selected frame itself, not the one after it; code that
// needs a boundary adds one, as mousePressEvent does.
TTime TRiffWaveDisplay::GetSelectionEnd() const
{
    return document ? document->SampleToTime(document->SelectionEnd()) : TTime();
}

// The document comes first, because NotifySelection and ShowSelection read the selection back from
// it and not from the arguments.
void TRiffWaveDisplay::SetSelection(const TTime& start, const TTime& end)
{
    if (document)
        document->SetSelection(start, end);
    NotifySelection();
    ShowSelection();
}

void TRiffWaveDisplay::ShowSelection()
{
    const int x0 = TimeToPoint(GetSelectionStart());
    const int x1 = TimeToPoint(GetSelectionEnd());
    for (TGraph* p : pane)
        if (p)
            p->SetSelection(x0, x1);
}

// Turns scanned values into graph points whose x is the point's index. The caller makes sure that
// the target arrays hold NTotalPoints entries; a null array makes the call do nothing.
void TRiffWaveDisplay::FillPoints(const std::int16_t* min, const std::int16_t* max, TGraphPoint* lower,
                                  TGraphPoint* upper)
{
    if (!min || !max || !lower || !upper)
        return;
    // Copies just the points added since the last conversion: with 100 converted and 250 valid,
    // points 100 to 249. The counters are left alone here, so the calls for the other channels
    // cover the same points.
    const std::int32_t first = std::max<std::int32_t>(scan.pointsConverted, 0);
    const std::int32_t end = std::min<std::int32_t>(scan.pointsValid, NTotalPoints);
    for (std::int32_t i = first; i < end; ++i) {
        lower[i] = {static_cast<std::int16_t>(i), min[i]};
        upper[i] = {static_cast<std::int16_t>(i), max[i]};
    }
}

// Scans the view's frames into temporary arrays and copies the result into View. A call that comes
// while a scan is running returns at once, so a refresh handled in the middle of a scan shows what
// is there and starts no second one.
void TRiffWaveDisplay::Rescan()
{
    if (scanning)
        return;
    // A close refused further up must not stop every later scan.
    scan.abort = false;
    scanning = true;
    // Exact points still on their way belong to the picture being replaced; taken during the scan
    // they would mix with the new points.
    CancelExactPeaks();
    BeginBusy();

    const double samplesPerPoint = SamplesPerPoint(View);
    const double samplesReadPerPoint = scan.ReadPerPoint(samplesPerPoint);

    const auto n = static_cast<std::size_t>(std::max<std::int16_t>(NTotalPoints, 0));
    const int channels = ChannelCount();
    std::vector<std::vector<std::int16_t>> mins(static_cast<std::size_t>(channels), std::vector<std::int16_t>(n, 0));
    std::vector<std::vector<std::int16_t>> maxs(static_cast<std::size_t>(channels), std::vector<std::int16_t>(n, 0));
    // These hold bare pointers into the local arrays, a way to pass the channels from 2 on to
    // ScanMinMax. They are cleared again right after the scan, before the arrays go out of scope.
    moreMin.clear();
    moreMax.clear();
    for (int c = 2; c < channels; ++c) {
        moreMin.push_back(mins[static_cast<std::size_t>(c)].data());
        moreMax.push_back(maxs[static_cast<std::size_t>(c)].data());
    }
    const bool stereo = channels >= 2;
    ScanMinMax(samplesPerPoint, samplesReadPerPoint, mins[0].data(), maxs[0].data(), stereo ? mins[1].data() : nullptr,
               stereo ? maxs[1].data() : nullptr);
    moreMin.clear();
    moreMax.clear();
    for (int c = 0; c < channels; ++c) {
        const auto k = static_cast<std::size_t>(c);
        // FillPoints writes up to NTotalPoints entries, so a view whose arrays have another size
        // is left alone.
        if (c < 2 + static_cast<int>(View.more.size()) && View.MinPoints(c).size() == n && View.MaxPoints(c).size() == n)
            FillPoints(mins[k].data(), maxs[k].data(), View.MinPoints(c).data(), View.MaxPoints(c).data());
    }

    scanning = false;
    EndBusy();
    if (lengthNotify && document)
        lengthNotify(Saturate32(document->NumberOfSamples()));
    if (!scan.abort)
        AfterPicture();
}

// Starts the way to the exact points: a shown pane's next paint is noticed in eventFilter, which
// posts a TAfterPictureEvent, and event() answers that with RequestExactPeaks. The cancel comes
// before the ticket is used, since it changes the ticket and clears awaitingPicture. An aborted
// scan does not get here.
void TRiffWaveDisplay::AfterPicture()
{
    // Below the repaint the scan asked for (itself posted at low priority),
    // so the exact peaks' reading and the device's opening do not hold back
    // the picture the user waits for.
    CancelExactPeaks();
    // A shown display waits for its panes' next paint; a hidden one paints nothing.
    if (pane[0] && pane[0]->isVisible())
        awaitingPicture = true;
    else
        QCoreApplication::postEvent(this, new TAfterPictureEvent(peakTicket), Qt::LowEventPriority - 1);
}

// The old worker is cancelled while peakWorker still points to it. The display does not own the
// worker; with null, the next request turns to the shared one.
void TRiffWaveDisplay::SetPeakWorker(TPeakWorker* worker)
{
    // Nothing of the old worker's may arrive afterwards.
    CancelExactPeaks();
    peakWorker = worker;
}

// Stops exact points at both places they can be. The worker is told to drop the job, and the new
// ticket disowns batches already in the event queue: an event carrying 7 is ignored once
// peakTicket is 8. The points already in the arrays stay, but the view no longer counts as exact.
void TRiffWaveDisplay::CancelExactPeaks()
{
    ++peakTicket;
    awaitingPicture = false;
    View.exact = false;
    if (peakWorker)
        peakWorker->Cancel(this);
}

// Describes the view to the worker as pieces of source data, one per block that overlaps it. It
// returns without a request when exact peaks are switched off, the arrays do not fit, or a source
// has no summary; the scanned picture then stays.
void TRiffWaveDisplay::RequestExactPeaks()
{
    CancelExactPeaks();
    const auto n = static_cast<std::size_t>(std::max<std::int16_t>(NTotalPoints, 0));
    if (!exactPeaks || !setUp || !document || n == 0 || View.more.size() + 2 < std::size_t(ChannelCount()))
        return;
    for (int c = 0; c < ChannelCount(); ++c)
        if (View.MinPoints(c).size() != n)
            return;
    TBlockList* blocks = document->BlockList();
    if (!blocks)
        return;
    TPeakRequest request;
    std::tie(request.first, request.end) = ViewFrames();
    request.points = NTotalPoints;
    request.framesPerPoint = SamplesPerPoint(View);
    request.channels = ChannelCount();
    request.silence = IsEightBit() ? 127 : 0;
    request.centre = IsEightBit() ? 128 : 0;
    if (request.first < request.end) {
        TBlockListIterator iterator(*blocks);
        // Starts at the block that holds the first visible frame and walks on until a block begins
        // at or after the view's end, so a long document costs no more than the blocks in view.
        for (TBlockListNode* block = iterator.Seek(static_cast<std::int32_t>(request.first));
             block && block->LogicalStartSample < request.end; block = ++iterator) {
            const std::int64_t lo = std::max<std::int64_t>(request.first, block->LogicalStartSample);
            // LogicalEndSample is the block's last frame, hence the + 1 for an end that is not
            // included. The sum is made in 64 bits, so a block that ends at the largest 32-bit
            // frame does not overflow.
            const std::int64_t hi = std::min<std::int64_t>(request.end, std::int64_t{block->LogicalEndSample} + 1);
            if (lo >= hi)
                continue;
            // Cuts the block to the view and moves the physical start by the same amount. For a
            // block of frames 1000 to 1999 stored from 5000 on and a view of 1200 up to 1500, the
            // piece is 300 frames from 5200. A block without Data still adds its piece, with a
            // null summary, so its frames keep their place.
            TPeakPiece piece{nullptr, lo, block->PhysicalStartSample + (lo - block->LogicalStartSample), hi - lo};
            if (block->Data) {
                TAlias* source = block->Source();
                piece.summary = source ? source->Peaks() : nullptr;
                if (block->Gain()) {
                    // Keeps gains lined up with pieces by index, with empty entries for earlier
                    // pieces that have none. If the third piece is the first with a gain, the list
                    // grows to 2 and the gain lands at index 2. This has to come before the piece
                    // itself is added; the list may end up shorter than pieces.
                    request.gains.resize(request.pieces.size());
                    request.gains.push_back(block->Gain());
                }
                // A source without a summary keeps the sampled picture.
                if (!piece.summary)
                    return;
            }
            request.pieces.push_back(std::move(piece));
        }
    }
    if (!peakWorker)
        peakWorker = &TPeakWorker::Shared();
    // Copied into the callback by value, because peakTicket may have moved on by the time a batch
    // arrives.
    const std::uint64_t ticket = peakTicket;
    peakWorker->Submit(this, std::move(request), [this, ticket](TPeakResult&& result) {
        // Only posts: the worker holds its lock, and Cancel waits for it.
        QCoreApplication::postEvent(this, new TPeakEventData(ticket, std::move(result)));
    });
}

// Overwrites scanned points in place with a batch of exact ones. The panes point into these same
// arrays, so they need no new polyline, just a repaint of the columns touched.
void TRiffWaveDisplay::TakeExactPeaks(std::uint64_t ticket, const TPeakResult& result)
{
    if (ticket != peakTicket)
        return;
    const int channels = std::min<int>(ChannelCount(), 2 + static_cast<int>(View.more.size()));
    // The peaks lie point by point with all channels side by side, so the step is the document's
    // full channel count even if the view has arrays for fewer.
    const auto step = static_cast<std::size_t>(ChannelCount());
    const auto n = static_cast<std::int32_t>(View.minPoints0.size());
    std::int32_t i = result.firstPoint;
    // With two channels, firstPoint 300 and 8 peaks, k runs over 0, 2, 4, 6 and fills points 300
    // to 303. Afterwards i is 304, one past the last, and the repaint below covers columns 299 to
    // 304. An incomplete last group is skipped.
    for (std::size_t k = 0; k + step <= result.peaks.size() && i < n && i >= 0; k += step, ++i) {
        const auto at = static_cast<std::size_t>(i);
        const auto x = static_cast<std::int16_t>(i);
        for (int c = 0; c < channels; ++c) {
            auto& lower = View.MinPoints(c);
            auto& upper = View.MaxPoints(c);
            if (at < lower.size() && at < upper.size()) {
                lower[at] = {x, result.peaks[k + static_cast<std::size_t>(c)].min};
                upper[at] = {x, result.peaks[k + static_cast<std::size_t>(c)].max};
            }
        }
    }
    // Scale To Fit follows the exact extremes.
    auto extremes = [this](const std::vector<TGraphPoint>& lower, const std::vector<TGraphPoint>& upper,
                           std::int16_t& min, std::int16_t& max) {
        // Counts just the points the scan has made valid; the zeros behind them would otherwise
        // widen the range. With none valid the old extremes stay.
        const std::size_t valid = std::min<std::size_t>(std::max<std::int16_t>(scan.pointsValid, 0), lower.size());
        if (valid == 0 || upper.size() < valid)
            return;
        // Starts inside out, so the first point sets both ends. The extremes are worked out afresh
        // over all valid points, because a batch replaces values the old ones came from.
        min = HighestValue();
        max = LowestValue();
        for (std::size_t k = 0; k < valid; ++k) {
            min = std::min(min, lower[k].y);
            max = std::max(max, upper[k].y);
        }
    };
    for (int c = 0; c < channels; ++c)
        extremes(View.MinPoints(c), View.MaxPoints(c), View.Min(c), View.Max(c));
    // Set once the last batch has come without a failure. ZoomOut and the thumb drag then use the
    // view's points again without asking for them.
    if (result.done && !result.failed)
        View.exact = true;
    SetScaleMode(scaleMode);
    // Only the batch's columns changed, and the lines joining them to their neighbours.
    for (TGraph* p : pane)
        if (p)
            p->UpdateColumns(result.firstPoint - 1, i, 0);
}

void TRiffWaveDisplay::ScanMinMax(double samplesPerPoint, double samplesReadPerPoint, std::int16_t* min0,
                                  std::int16_t* max0, std::int16_t* min1, std::int16_t* max1)
{
    scan.points = NTotalPoints;
    scan.updates = ReadProfileInt(ClassName(), "NUpdates", 1, 1, 100);
    scan.bufferBytes = dataBufferBytes;
    // Channels 0 and 1 as given, the rest from Rescan's arrays.
    TScanArrays arrays;
    arrays.min.push_back(min0);
    arrays.max.push_back(max0);
    // Without a second pair of arrays channel 0 is scanned alone. The channels from 2 on join when
    // there is an array for each of them, so that an index in arrays is the channel's number.
    if (ChannelCount() >= 2 && min1 && max1) {
        arrays.min.push_back(min1);
        arrays.max.push_back(max1);
        if (moreMin.size() + 2 == std::size_t(ChannelCount()) && View.more.size() >= moreMin.size()) {
            arrays.min.insert(arrays.min.end(), moreMin.begin(), moreMin.end());
            arrays.max.insert(arrays.max.end(), moreMax.begin(), moreMax.end());
        }
    }
    const int channels = min0 && max0 ? static_cast<int>(arrays.min.size()) : 0;
    // The view's extremes follow the scan, for Scale To Fit in between.
    auto takeExtremes = [&] {
        for (int c = 0; c < channels; ++c) {
            View.Min(c) = scan.extremes.Min(c);
            View.Max(c) = scan.extremes.Max(c);
        }
    };
    // Called by the scan as it goes on. The extremes are taken each time, the points when the scan
    // says they are ready, and the refresh is posted so that the part done so far can be drawn.
    scan.progress = [&](bool pointsReady) {
        takeExtremes();
        if (!pointsReady)
            return;
        for (int c = 0; c < channels; ++c) {
            const auto k = static_cast<std::size_t>(c);
            if (View.MinPoints(c).size() == std::size_t(NTotalPoints))
                FillPoints(arrays.min[k], arrays.max[k], View.MinPoints(c).data(), View.MaxPoints(c).data());
        }
        PostRefreshDisplay();
    };
    const auto [first, end] = ViewFrames();
    scan.Scan(View.GDList.get(), first, end, samplesPerPoint, samplesReadPerPoint, zoomStack.empty(), arrays);
    // The callback holds references to locals of this call, so it must not outlive it.
    scan.progress = nullptr;
    if (View.GDList)
        takeExtremes();
}

// Takes x in points from the view's start, not in pixels. With 441 frames per point, x = 10 is the
// time 4410 frames after View.start. Without a document it is the view's start.
TTime TRiffWaveDisplay::PointToTime(int x)
{
    if (!document)
        return View.start;
    return View.start + document->SampleToTime(Saturate32(Truncate(x * SamplesPerPoint(View))));
}

int TRiffWaveDisplay::TimeToPoint(const TTime& time)
{
    if (!document)
        return 0;
    // One more than the index of the point that holds the time, within the
    // panes' 16-bit logical range.
    return Saturate16(Truncate(document->TimeToSample(time - View.start) / SamplesPerPoint(View) + 1));
}

// Brings the panes in step with View, scanning first if the view is marked as out of date. It has
// to follow whatever moves or replaces View's arrays, since the panes keep pointers into them. The
// scale comes after the scan because a fitted one needs the new extremes.
void TRiffWaveDisplay::WMRefreshDisplay()
{
    if (needsRescan || forceRescan)
        Rescan();
    const int shown = std::min<int>(static_cast<int>(pane.size()), 2 + static_cast<int>(View.more.size()));
    for (int c = 0; c < shown; ++c) {
        if (TGraph* p = pane[static_cast<std::size_t>(c)]) {
            p->SetPolyline(View.MinPoints(c).data(), scan.pointsValid, 1);
            p->SetPolyline(View.MaxPoints(c).data(), scan.pointsValid, 2);
        }
    }
    SetScaleMode(scaleMode);
    NotifySelection();
    ShowSelection();
    PlaceRegionBands();
    needsRescan = false;
    forceRescan = false;
}

// Puts the refresh off until the event loop runs. Several posts are not merged, but once one has
// scanned and cleared the flags, the next just hands the same points over again.
void TRiffWaveDisplay::PostRefreshDisplay()
{
    QCoreApplication::postEvent(this, new QEvent(RefreshDisplayEvent()));
}

bool TRiffWaveDisplay::event(QEvent* event)
{
    if (event->type() == PeakEvent()) {
        const auto* peaks = static_cast<TPeakEventData*>(event);
        TakeExactPeaks(peaks->ticket, peaks->result);
        return true;
    }
    if (event->type() == AfterPictureEvent()) {
        // A stale ticket means that another scan or a cancel came after this picture, so no peaks
        // are asked for it. The picture was shown all the same, so the step below still counts it
        // as the first.
        if (static_cast<TAfterPictureEvent*>(event)->ticket == peakTicket)
            RequestExactPeaks();
        if (!pictureShown) {
            // Set before the call, so that the handler runs once even if it lets events through.
            pictureShown = true;
            if (firstPictureShown)
                firstPictureShown();
        }
        return true;
    }
    if (event->type() == RefreshDisplayEvent()) {
        WMRefreshDisplay();
        return true;
    }
    return QWidget::event(event);
}

// Null is turned away first, since pane may hold null entries that it would match.
bool TRiffWaveDisplay::IsPane(const QObject* object) const
{
    return object && std::find(pane.begin(), pane.end(), object) != pane.end();
}

// Gives a reference to an empty static string for a channel out of range or when no names were
// loaded, so the reference stays valid in either case.
const std::string& TRiffWaveDisplay::ChannelName(int channel) const
{
    static const std::string none;
    return channel >= 0 && std::size_t(channel) < channelNames.size() ? channelNames[std::size_t(channel)] : none;
}

bool TRiffWaveDisplay::IsEightBit() const
{
    return scan.IsEightBit();
}

std::int16_t TRiffWaveDisplay::LowestValue() const
{
    return scan.LowestValue();
}

std::int16_t TRiffWaveDisplay::HighestValue() const
{
    return scan.HighestValue();
}

// The visible frames as first up to end, end not included. An end beyond the document is cut to
// its length and then to Int32Max, so both fit a signed 32-bit sample number. The result can be
// empty or have end before first, so callers compare the two.
std::pair<std::int64_t, std::int64_t> TRiffWaveDisplay::ViewFrames() const
{
    if (!document)
        return {0, 0};
    const std::int64_t first = std::max(document->TimeToSample(View.start), 0);
    const std::int64_t end = std::min<std::int64_t>(
        std::min(static_cast<std::uint32_t>(document->TimeToSample(View.end)), document->NumberOfSamples()), Int32Max);
    return {first, end};
}

// Frames per point over the view's range, at least 1: 441000 frames on 1000 points give 441, while
// 500 frames give 1 and leave the points from 500 on without data. The floor also keeps the
// divisions by this value away from zero.
double TRiffWaveDisplay::SamplesPerPoint(const TDisplayView& view) const
{
    if (!document || NTotalPoints <= 0)
        return 1;
    // Widened before the subtraction, so two samples far apart do not overflow 32 bits.
    const std::int64_t span =
        std::int64_t{document->TimeToSample(view.end)} - document->TimeToSample(view.start);
    return std::max(double(span) / NTotalPoints, 1.0);
}

TTime TRiffWaveDisplay::DocumentLength() const
{
    return document ? document->SampleToTime(Saturate32(document->NumberOfSamples())) : TTime();
}

// One frame short of DocumentLength: for 1000 frames this is the time of frame 999, that one the
// time of 1000. An empty document is handled first, because the unsigned count minus one would
// wrap round to a huge number.
TTime TRiffWaveDisplay::LastFrameTime() const
{
    if (!document || document->NumberOfSamples() == 0)
        return TTime();
    return document->SampleToTime(Saturate32(document->NumberOfSamples() - 1));
}

void TRiffWaveDisplay::NotifySelection()
{
    if (selectionNotify)
        selectionNotify(GetSelectionStart(), GetSelectionEnd());
}

// The result tells whether the command was one of these, not whether anything moved; an unzoomed
// display ignores the scroll and still answers true. Down means later in time, as the key mapping
// in keyPressEvent shows.
bool TRiffWaveDisplay::HandleCommand(int command)
{
    switch (command) {
    case CM_SCROLLLINEDOWN:
        HorizontalScroll(LineDown, 0);
        return true;
    case CM_SCROLLLINEUP:
        HorizontalScroll(LineUp, 0);
        return true;
    case CM_SCROLLPAGEDOWN:
        HorizontalScroll(PageDown, 0);
        return true;
    case CM_SCROLLPAGEUP:
        HorizontalScroll(PageUp, 0);
        return true;
    default:
        return false;
    }
}

// ---- Layout and scroll bar ----

QSize TRiffWaveDisplay::ClientSize() const
{
    int h = height();
    // isHidden tells whether the bar itself was hidden. isVisible would also be false while the
    // window is not yet shown, and the panes would then be laid out over the bar.
    if (scrollBar && !scrollBar->isHidden())
        h -= scrollBar->sizeHint().height();
    return {width(), std::max(h, 0)};
}

// A width or height of 0 stands for the present client size, so LayoutPanes(0, 0) lays out again
// after the scroll bar came or went.
void TRiffWaveDisplay::LayoutPanes(int width, int height)
{
    const QSize client = ClientSize();
    if (width == 0)
        width = client.width();
    if (height == 0)
        height = client.height();
    if (pane.size() == 1) {
        if (pane[0])
            pane[0]->resize(width, height);
        return;
    }
    // Equal shares from the top; the rows left over stay below the last.
    // However small the share, the panes never overlap.
    const int count = static_cast<int>(pane.size());
    // A height of 500 for 3 panes gives 166 rows each, with 2 left over at the bottom.
    const int share = std::max(height / count, 0);
    for (int c = 0; c < count; ++c)
        if (TGraph* p = pane[static_cast<std::size_t>(c)])
            p->setGeometry(0, c * share, width, share);
}

// The bar is placed even while hidden, so it stands right when shown. No scan is needed: the
// number of points was fixed at setup, and the panes map them to their new size.
void TRiffWaveDisplay::resizeEvent(QResizeEvent* event)
{
    if (scrollBar) {
        const int barHeight = scrollBar->sizeHint().height();
        scrollBar->setGeometry(0, std::max(height() - barHeight, 0), width(), barHeight);
    }
    const QSize client = ClientSize();
    if (client.width() != 0)
        LayoutPanes(client.width(), client.height());
    QWidget::resizeEvent(event);
}

// Showing or hiding the bar changes the height left for the panes, so callers follow up with
// LayoutPanes. The bar counts in points, from 0 to NTotalPoints.
void TRiffWaveDisplay::ShowScrollBar(bool show)
{
    if (!scrollBar)
        return;
    scrollBar->setRange(0, show ? NTotalPoints : 0);
    scrollBar->setPageStep(ThumbPageStep());
    scrollBar->setVisible(show);
    const int barHeight = scrollBar->sizeHint().height();
    scrollBar->setGeometry(0, std::max(height() - barHeight, 0), width(), barHeight);
}

void TRiffWaveDisplay::SetScrollPos(std::int32_t pos)
{
    scrollPos = static_cast<std::int16_t>(std::clamp<std::int32_t>(pos, 0, std::max<std::int16_t>(NTotalPoints, 0)));
    if (scrollBar) {
        scrollBar->setPageStep(ThumbPageStep());
        scrollBar->setValue(scrollPos);
    }
}

int TRiffWaveDisplay::ThumbPageStep() const
{
    // The bar's thumb is pageStep / (range + pageStep) of its groove; a view
    // showing w of the document's n frames takes the share w / n when
    // pageStep is range × w / (n − w). The thumb's left edge then stands
    // where the view starts.
    const std::int64_t range = std::max<std::int16_t>(NTotalPoints, 1);
    const std::int64_t n = document ? document->NumberOfSamples() : 0;
    // While the thumb is dragged the zoomed view waits on the stack.
    const TDisplayView& shown = IsThumbDragging() && !zoomStack.empty() ? *zoomStack.back() : View;
    const std::int64_t w = document ? std::int64_t{document->TimeToSample(shown.end)} -
                                          document->TimeToSample(shown.start)
                                    : 0;
    // A quarter of the largest int leaves room for Qt to add the range to the page step without
    // overflow. It stands for a thumb that fills the groove.
    constexpr std::int64_t largest = std::numeric_limits<int>::max() / 4;
    if (n <= 0 || w <= 0)
        return 1;
    if (w >= n)
        return static_cast<int>(largest);
    // Adding half the divisor rounds to the nearest. With a range of 1000 and a view of 250000 out
    // of 1000000 frames this is 1000 * 250000 / 750000 = 333, and 333 / 1333 is the quarter
    // wanted.
    return static_cast<int>(std::clamp<std::int64_t>((range * w + (n - w) / 2) / (n - w), 1, largest));
}

// Qt sends this signal after it has moved the slider position but before the value follows.
// Setting the position back to scrollPos at the end therefore discards Qt's own step and leaves
// the place HorizontalScroll worked out.
void TRiffWaveDisplay::ScrollBarAction(int action)
{
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        HorizontalScroll(LineDown, 0);
        break;
    case QAbstractSlider::SliderSingleStepSub:
        HorizontalScroll(LineUp, 0);
        break;
    case QAbstractSlider::SliderPageStepAdd:
        HorizontalScroll(PageDown, 0);
        break;
    case QAbstractSlider::SliderPageStepSub:
        HorizontalScroll(PageUp, 0);
        break;
    case QAbstractSlider::SliderMove:
        // A dragged thumb reports through sliderMoved and sliderReleased.
        if (scrollBar->isSliderDown())
            return;
        break;
    default:
        break;
    }
    // The bar moves only where the display puts it.
    scrollBar->setSliderPosition(scrollPos);
}

// ---- Measuring ----

std::pair<TTime, TTime> TRiffWaveDisplay::BeginOuterView()
{
    // PointToTime and TimeToPoint measure against View, so lending it the outer range makes them
    // count in points of the whole document. Just start and end are exchanged, and the pair
    // returned has to go back through EndOuterView. Unzoomed, nothing changes.
    std::pair<TTime, TTime> saved{View.start, View.end};
    if (outerView && outerView != &View) {
        View.start = outerView->start;
        View.end = outerView->end;
    }
    return saved;
}

void TRiffWaveDisplay::EndOuterView(const std::pair<TTime, TTime>& saved)
{
    View.start = saved.first;
    View.end = saved.second;
}

// The bar's place for a view, the reverse of ViewAtScrollPos. In outer points with n = 1000, a
// view 250 wide starting at 300 gives 300 + 300 * 250 / 750 = 400, and one starting at 750, the
// last that fits, gives 1000. TimeToPoint's extra point is left out of these numbers.
std::int16_t TRiffWaveDisplay::ScrollPosOfView(const TDisplayView& view)
{
    if (!document || NTotalPoints <= 0)
        return 0;
    // Copied first: the view may be View itself, which the outer range replaces.
    const TTime viewStart = view.start;
    const TTime viewEnd = view.end;
    const auto saved = BeginOuterView();
    TTime d = viewEnd - viewStart;
    const TTime total = DocumentLength();
    if (d > total)
        d = total;
    const std::int32_t w = TimeToPoint(d);
    const std::int32_t s = TimeToPoint(viewStart);
    const std::int32_t n = NTotalPoints;
    std::int64_t pos = s;
    // A view as wide as the range would divide by zero; its place is then its start.
    if (w != n)
        pos = s + std::int64_t{s} * w / (n - w);
    EndOuterView(saved);
    // A view as long as the document measures one point past the end: the
    // bar cannot stand outside its range.
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(pos, 0, n));
}

// Turns a place on the bar into a range of the given length: at 400 of 1000, with a length worth
// 250 points, the view starts at 400 - 250 * 400 / 1000 = 300. The result carries the range and
// the document but no points.
TDisplayView TRiffWaveDisplay::ViewAtScrollPos(std::int16_t pos, const TTime& length)
{
    TDisplayView view;
    view.document = document;
    if (!document || NTotalPoints <= 0)
        return view;
    const auto saved = BeginOuterView();
    view.start = PointToTime(pos) - length * pos / NTotalPoints;
    if (view.start < TTime())
        view.start = TTime();
    const TTime total = DocumentLength();
    view.end = view.start + (total < length ? total : length);
    EndOuterView(saved);
    return view;
}

void TRiffWaveDisplay::RefreshAtOnce()
{
    AtOnce([this] { WMRefreshDisplay(); });
}

// The marker comes last, because its column depends on the view's new range. Callers pass the
// member position itself, which works since MoveMarker reads the time before it stores the new
// one.
void TRiffWaveDisplay::RedrawAtOnce(const TTime& position)
{
    InvalidateRange(TTime(), TTime::Unbounded);
    RefreshAtOnce();
    AtOnce([&] { SetPosition(position); });
}

// ---- Zoom ----

void TRiffWaveDisplay::ZoomIn()
{
    if (busy || !setUp || IsThumbDragging())
        return;
    // View is moved out whole, points and cache included, so zooming out needs no new scan for it.
    // What is left in View is filled in again below, before anything is drawn.
    zoomStack.push_back(std::make_unique<TDisplayView>(std::move(View)));
    // The first view put on the stack is the unzoomed one. The entries are held by pointer, so
    // outerView stays valid when the stack grows.
    if (zoomStack.size() == 1)
        outerView = zoomStack.front().get();
    ShowScrollBar(true);

    const TTime a = zoomRange ? zoomRange->first : GetSelectionStart();
    TTime b = zoomRange ? zoomRange->second : GetSelectionEnd();
    // A zoomed view is never shorter than one sample per point.
    if (document && document->TimeToSample(b - a) < NTotalPoints)
        b = a + document->SampleToTime(NTotalPoints);

    const TTime remembered = position;
    View.start = outerView->start;
    View.end = outerView->end;
    // Until the new scan has extremes of its own, a fitted scale goes by those of the outer view.
    View.min0 = outerView->min0;
    View.max0 = outerView->max0;
    View.min1 = outerView->min1;
    View.max1 = outerView->max1;
    View.more.resize(outerView->more.size());
    for (std::size_t k = 0; k < View.more.size(); ++k) {
        View.more[k].min = outerView->more[k].min;
        View.more[k].max = outerView->more[k].max;
    }
    View.document = document;
    TDisplayView range;
    range.start = a;
    range.end = b;
    SetScrollPos(ScrollPosOfView(range));
    View.start = a;
    View.end = b;
    // The page step set by ShowScrollBar was worked out before View had its new range, so it is
    // set again.
    if (scrollBar)
        scrollBar->setPageStep(ThumbPageStep());
    SetPosition(remembered);

    // Until the refresh below, the panes still point into the saved view's arrays, which live on
    // in the stack. WMRefreshDisplay then scans the new range and hands over the new arrays.
    FreshViewCache();
    needsRescan = true;
    LayoutPanes(0, 0);
    WMRefreshDisplay();
}

// Goes back one level on the stack. When nothing is zoomed it just places the marker again and
// refreshes.
void TRiffWaveDisplay::ZoomOut()
{
    if (busy || IsThumbDragging())
        return;
    CancelExactPeaks();
    const TTime remembered = position;
    if (IsZoomed()) {
        // The panes point into the arrays about to go; the refresh below
        // hands them the restored ones.
        for (TGraph* p : pane)
            if (p) {
                p->SetPolyline(nullptr, 0, 1);
                p->SetPolyline(nullptr, 0, 2);
            }
        View = TDisplayView();
        View.document = document;
        // Worked out while the saved view is still on the stack: outerView may point at that very
        // entry, and the next line empties it.
        SetScrollPos(ScrollPosOfView(*zoomStack.back()));
        View = std::move(*zoomStack.back());
        zoomStack.pop_back();
        if (zoomStack.empty()) {
            // The entry outerView pointed at is gone, so it has to return to View before anything
            // measures with it.
            outerView = &View;
            ShowScrollBar(false);
        } else if (scrollBar) {
            scrollBar->setPageStep(ThumbPageStep());
        }
    }
    SetPosition(remembered);
    LayoutPanes(0, 0);
    WMRefreshDisplay();
    // The restored view needs no scan, and without one AfterPicture is not reached, so points that
    // are not yet exact are asked for here.
    if (!View.exact)
        RequestExactPeaks();
}

// ---- Horizontal scrolling ----

void TRiffWaveDisplay::EndThumbDrag()
{
    // During a drag the stack holds at least the outer view's emptied entry and the zoomed view on
    // top; with fewer there is nothing to give back.
    if (zoomStack.size() < 2)
        return;
    *outerView = std::move(View);
    // The order mirrors the start of the drag: the borrowed outer view has gone back to its entry
    // first, and the zoomed one can now take its place in View.
    View = std::move(*zoomStack.back());
    zoomStack.pop_back();
}

// Moves a zoomed view by a step or follows the thumb; unzoomed it does nothing. A drag is a run of
// ThumbTrack calls ended by one ThumbPosition, with firstThumbTrack true outside it. pos matters
// for ThumbTrack alone, since the release uses the last place tracked.
void TRiffWaveDisplay::HorizontalScroll(int code, int pos)
{
    if (busy || !IsZoomed() || !document)
        return;
    const std::int16_t n = NTotalPoints;
    switch (code) {
    case ThumbTrack: {
        if (firstThumbTrack) {
            // The whole document is shown while the thumb moves: the zoomed
            // view waits on the stack, View borrows the outer view's points.
            // Points on their way to the zoomed view fit neither.
            CancelExactPeaks();
            zoomStack.push_back(std::make_unique<TDisplayView>(std::move(View)));
            View = std::move(*outerView);
            ShowSelection();
            // Exact points are kept; others are put together again from the cache.
            if (!View.exact)
                InvalidateRange(TTime(), TTime::Unbounded);
            RefreshAtOnce();
            AtOnce([&] {
                repaint();
                SetPosition(position);
            });
        }
        // The top of the stack is the zoomed view put aside above; it gives the length the frame
        // has to show.
        const TDisplayView& top = *zoomStack.back();
        const TTime length = top.end - top.start;
        scrollPos = static_cast<std::int16_t>(std::clamp(pos, 0, int{n}));
        const TDisplayView v = ViewAtScrollPos(scrollPos, length);
        // Each move draws a frame over the whole document's picture and scans nothing, so the
        // thumb can move freely. The zoomed range is scanned once, on release.
        DrawScrollFrame(v.start, v.start + length);
        firstThumbTrack = false;
        break;
    }
    case ThumbPosition: {
        if (firstThumbTrack) {
            // A release with no drag before it moves nothing.
            if (scrollBar)
                scrollBar->setValue(scrollPos);
            return;
        }
        SetScrollPos(scrollPos);
        // The length is read and the new start measured while View still shows the whole document.
        // After EndThumbDrag it is the zoomed view again, which then gets the new range.
        const TTime length = zoomStack.back()->end - zoomStack.back()->start;
        const TDisplayView v = ViewAtScrollPos(scrollPos, length);
        EndThumbDrag();
        View.start = v.start;
        View.end = v.start + length;
        frameShown = false;
        RedrawAtOnce(position);
        firstThumbTrack = true;
        break;
    }
    case LineDown:
    case LineUp:
    case PageDown:
    case PageUp: {
        if (IsThumbDragging())
            return;
        TTime length = View.end - View.start;
        const bool line = code == LineDown || code == LineUp;
        const bool up = code == LineUp || code == PageUp;
        const TTime signedLength = up ? -length : length;
        // The step is a share of the visible length: for a view of 10 seconds, 5 percent moves it
        // by half a second and 90 percent by 9, which keeps the last second in sight. Going up,
        // the length is negated first.
        const TTime step = signedLength * (line ? scrollLinePercent : scrollPagePercent) / 100;
        const TTime total = DocumentLength();
        const TTime t = View.start + step;
        // At either end the view stops at the document's edge and keeps its length, unless the
        // document is shorter than that.
        if (t < TTime()) {
            View.start = TTime();
            View.end = total < length ? total : length;
        } else if (View.end + step > total) {
            View.end = total;
            View.start = total - length;
            if (View.start < TTime())
                View.start = TTime();
        } else {
            View.start = View.start + step;
            View.end = View.end + step;
        }
        SetScrollPos(ScrollPosOfView(View));
        RedrawAtOnce(position);
        break;
    }
    default:
        break;
    }
}

void TRiffWaveDisplay::DrawScrollFrame(const TTime& start, const TTime& end)
{
    const int x0 = TimeToPoint(start);
    int x1 = TimeToPoint(end);
    // A range narrower than a point still gets a frame one point wide, within the 16-bit range of
    // the panes.
    if (x0 == x1)
        x1 = std::min<int>(x0 + 1, std::numeric_limits<std::int16_t>::max());
    frameX0 = x0;
    frameX1 = x1;
    frameShown = true;
    for (TGraph* p : pane)
        if (p)
            p->update();
}

// ---- Selection, marker, labels ----

void TRiffWaveDisplay::SelectAll()
{
    PostRefreshDisplay();
    // The selection's end is its last frame.
    SetSelection(TTime(), LastFrameTime());
}

// The marker's left column, moved back by half the pen's width: position 500 with a width of 3
// gives 499. The clamp holds it inside the pane, so a position outside the view shows at the
// nearer edge.
int TRiffWaveDisplay::MarkerX() const
{
    return std::clamp(positionX - positionPenWidth / 2, 0, std::max(NTotalPoints - 2, 0));
}

// Moves the marker and tells the listener. MoveMarker does the first without the second.
void TRiffWaveDisplay::SetPosition(const TTime& time)
{
    MoveMarker(time);
    if (positionNotify)
        positionNotify(time);
}

void TRiffWaveDisplay::MoveMarker(const TTime& time)
{
    const double spp = SamplesPerPoint(View);
    previousPositionX = positionX;
    // Taken before positionX changes, because MarkerX works from it and the old columns have to be
    // repainted.
    const int previousMarkerX = MarkerX();
    if (document) {
        const double p = document->TimeToSample(time - View.start) / spp;
        // The last point that can hold a frame: 441000 frames at 441 per point give 999. A
        // position at or past the end is held there.
        const double last = double(document->NumberOfSamples()) / spp - 1;
        positionX = Saturate16(Truncate(std::min(p, last)));
    }
    previousPosition = position;
    const TTime total = DocumentLength();
    position = time < total ? time : total;
    // The marker's old columns and its new ones, with its edges.
    if (MarkerX() != previousMarkerX) {
        // Covers the pen's width and the background column PaintOverlays puts on either side. If
        // the marker stays in its column nothing is repainted, which keeps small moves cheap.
        const int margin = std::max<int>(positionPen.width(), 1) + 1;
        for (TGraph* p : pane) {
            if (p) {
                p->UpdateColumns(previousMarkerX, previousMarkerX, margin);
                p->UpdateColumns(MarkerX(), MarkerX(), margin);
            }
        }
    }
}

// With movedOnly false the labels switch between shown and hidden, so the calls from press and
// release have to come in pairs. With true, just their text and place change.
void TRiffWaveDisplay::ShowSelectionLabels(bool movedOnly)
{
    if (!pane[0])
        return;
    const auto [lo, hi] = pane[0]->GetSelection();
    const auto [y0, y1] = pane[0]->GetYRange();
    const std::int32_t left = std::max<std::int32_t>(lo, 0);
    const std::int32_t right = std::min<std::int32_t>(hi, NTotalPoints);
    const QPoint a = pane[0]->LogicalToDevice({left, y1});
    const QPoint b = pane[0]->LogicalToDevice({right, y0});

    const TTime startTime = PointToTime(Saturate16(left));
    const TTime endTime = PointToTime(Saturate16(right));
    std::string startText, endText;
    // Times win when both settings are on; with neither, the texts stay empty and DrawLabel draws
    // nothing.
    if (showSelectTimes) {
        startText = startTime.ToString();
        endText = endTime.ToString();
    } else if (showSelectSamples && document) {
        startText = PrintGrouped(static_cast<std::uint32_t>(std::max(document->TimeToSample(startTime), 0)));
        endText = PrintGrouped(static_cast<std::uint32_t>(std::max(document->TimeToSample(endTime), 0)));
    }
    startLabel = startText.substr(0, 19);
    endLabel = endText.substr(0, 19);
    startLabelAt = a;
    endLabelAt = b;
    // Shown by the press, gone with the release, following the band between.
    if (!movedOnly)
        labelsShown = !labelsShown;
    pane[0]->update();
}

int TRiffWaveDisplay::PaneX(const QMouseEvent* event) const
{
    // The panes pass their events on in their own coordinates, and every
    // pane starts at x 0: the x is pane[0]'s either way.
    const int x = event->position().toPoint().x();
    // The last column stands short of the view's end by up to a point; a
    // pointer there (at the screen's edge, when maximised) means past it.
    const int width = pane[0] ? pane[0]->width() : 0;
    // In a pane 800 wide, x = 799 becomes 800, while 850, outside the pane, stays 850.
    return width > 1 && x >= width - 1 ? std::max(x, width) : x;
}

void TRiffWaveDisplay::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || busy || selecting || !pane[0]) {
        event->accept();
        return;
    }
    selecting = true;
    const int x = PaneX(event);
    if (event->modifiers() & Qt::ShiftModifier) {
        const TTime start = GetSelectionStart();
        const TTime end = GetSelectionEnd();
        // The selection's ends go from times to points to pixels, so they can be compared with the
        // pointer's x.
        const int a = pane[0]->LogicalToDevice({TimeToPoint(start), 0}).x();
        const int b = pane[0]->LogicalToDevice({TimeToPoint(end), 0}).x();
        // The nearer end moves; on a tie the end does.
        const bool startNearer = std::abs(x - a) < std::abs(x - b);
        const int anchor = startNearer ? b : a;
        const int moving = startNearer ? a : b;
        shiftSelecting = true;
        // Held as a boundary between frames: before the start's frame, or past the end's.
        shiftAnchor = start;
        // With frames 100 to 199 selected, moving the start holds the boundary 200, since the end
        // is an included frame; moving the end holds 100.
        if (startNearer)
            shiftAnchor = document ? document->SampleToTime(document->SelectionEnd() + 1) : end;
        for (TGraph* p : pane)
            if (p) {
                // Starting at the fixed end and extending to the other rebuilds the present band,
                // so later moves drag the right end.
                p->BeginSelect(anchor);
                p->ExtendSelect(moving);
            }
    } else {
        shiftSelecting = false;
        for (TGraph* p : pane)
            if (p)
                p->BeginSelect(x);
    }
    ShowSelectionLabels(false);
    NotifySelection();
    event->accept();
}

bool TRiffWaveDisplay::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && awaitingPicture && IsPane(watched)) {
        // Handled once this paint and its flush to the screen are done.
        awaitingPicture = false;
        QCoreApplication::postEvent(this, new TAfterPictureEvent(peakTicket), Qt::LowEventPriority - 1);
    }
    if (event->type() == QEvent::Wheel && IsPane(watched)) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Panes start at x 0 of the display, so their x is the display's.
        wheelEvent(wheel);
        // Reports the event as handled, so the pane does not pass the same turn on to its parent,
        // where it would count twice.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TRiffWaveDisplay::wheelEvent(QWheelEvent* event)
{
    event->accept();
    if (busy || selecting || !setUp || IsThumbDragging())
        return;
    // Shift+wheel may come as a sideways turn.
    const QPoint delta = event->angleDelta();
    // Fine wheels and touchpads send less than a notch at a time, so the turns are added up. Two
    // turns of 80 make 160: one notch of 120 is used and 40 kept for next time. The division
    // rounds toward zero, so turning back works the same way.
    wheelTurn += delta.y() != 0 ? delta.y() : delta.x();
    const int notches = wheelTurn / QWheelEvent::DefaultDeltasPerStep;
    wheelTurn -= notches * QWheelEvent::DefaultDeltasPerStep;
    const bool zoom = event->modifiers() & Qt::ControlModifier;
    for (int k = 0; k < std::abs(notches); ++k) {
        if (zoom && notches > 0)
            ZoomInAround(event->position().toPoint().x());
        else if (zoom)
            ZoomOut();
        else if (IsZoomed())
            HorizontalScroll(notches > 0 ? LineUp : LineDown, 0);
    }
}

void TRiffWaveDisplay::ZoomInAround(int x)
{
    if (!document || !pane[0] || NTotalPoints <= 0)
        return;
    const std::int64_t first = document->TimeToSample(View.start);
    const std::int64_t span = std::int64_t{document->TimeToSample(View.end)} - first;
    // Half the visible span, but not below one frame per point. If that is no shorter than the
    // present span, there is nothing left to zoom.
    const std::int64_t half = std::max<std::int64_t>(span / 2, NTotalPoints);
    if (half >= span)
        return;
    const int point = std::clamp(pane[0]->DeviceToLogical({x, 0}).x(), 0, int{NTotalPoints});
    const std::int64_t at = first + Truncate(point * SamplesPerPoint(View));
    const std::int64_t length = document->NumberOfSamples();
    // Keeps the frame under the pointer at the same share of the view. With a span of 100000 from
    // frame 0 and the pointer at 40000, the new half of 50000 starts at 40000 - 20000 = 20000, and
    // the pointer is 40 percent in, as before. The clamp then keeps the range inside the document.
    std::int64_t a = at - (at - first) * half / span;
    a = std::clamp<std::int64_t>(a, 0, std::max<std::int64_t>(length - half, 0));
    ZoomInTo(document->SampleToTime(Saturate32(a)), document->SampleToTime(Saturate32(a + half)));
}

// Lends ZoomIn a range in place of the selection. The pointer refers to a local, so it is cleared
// again before returning, also when ZoomIn refuses.
void TRiffWaveDisplay::ZoomInTo(const TTime& start, const TTime& end)
{
    const std::pair<TTime, TTime> range{start, end};
    zoomRange = &range;
    ZoomIn();
    zoomRange = nullptr;
}

void TRiffWaveDisplay::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (busy || !selecting)
        return;
    const int x = PaneX(event);
    // Just the panes' band follows the pointer; the document's selection is not set until the
    // release.
    for (TGraph* p : pane)
        if (p)
            p->ExtendSelect(x);
    ShowSelectionLabels(true);
    NotifySelection();
}

void TRiffWaveDisplay::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || busy || !selecting)
        return;
    selecting = false;
    ShowSelectionLabels(false);
    const int x = PaneX(event);
    for (TGraph* p : pane)
        if (p) {
            p->SetShowSelection(true);
            p->EndSelect(x);
        }
    const auto [lo, hi] = pane[0]->GetSelection();
    // Both ends stay inside the document, whichever side the pointer left by.
    const TTime total = DocumentLength();
    const auto inside = [&](TTime t) {
        if (t < TTime())
            return TTime();
        return total < t ? total : t;
    };
    TTime start, end;
    if (shiftSelecting) {
        // Read back from the pane the far end would move by a point, since a
        // time maps to one more than the point that holds it.
        const TTime anchor = inside(shiftAnchor);
        // Read from the pointer and not from the band, which holds both ends in one order
        // whichever of them moves. The two are put in order below, so the moving end may cross the
        // anchor.
        const TTime moving = inside(PointToTime(Saturate16(pane[0]->DeviceToLogical({x, 0}).x())));
        start = moving < anchor ? moving : anchor;
        end = moving < anchor ? anchor : moving;
        shiftSelecting = false;
    } else {
        start = inside(PointToTime(Saturate16(lo)));
        end = inside(PointToTime(Saturate16(hi)));
    }
    // The range from time a to time b holds the frames from a up to b, b's
    // own not included; a click (a = b) is the place a. Past the end it
    // stops at the last frame, and only a place may stand after it.
    if (document) {
        // A band from frame 4410 to 8820 is stored as 4410 to 8819. The document is set directly:
        // the display's own SetSelection would also call ShowSelection, whose rounding to points
        // could shift the band.
        const std::int32_t first = document->TimeToSample(start);
        const std::int32_t after = document->TimeToSample(end);
        document->SetSelection(start, after > first ? document->SampleToTime(after - 1) : start);
    }
    // The panes keep the band the drag left.
    SetPosition(GetSelectionStart());
    NotifySelection();
    if (IsZoomed())
        SetScrollPos(ScrollPosOfView(View));
}

// Repeats selection, length and position to the listeners, so that they hold this display's values
// once its window becomes the active one.
void TRiffWaveDisplay::Activated()
{
    NotifySelection();
    if (lengthNotify && document)
        lengthNotify(Saturate32(document->NumberOfSamples()));
    if (positionNotify)
        positionNotify(position);
}

// The four scroll keys are accepted even when an unzoomed display has nothing to scroll. Other
// keys go to QWidget, which lets them pass on to the parent.
void TRiffWaveDisplay::keyPressEvent(QKeyEvent* event)
{
    int command = 0;
    switch (event->key()) {
    case Qt::Key_Right:
        command = CM_SCROLLLINEDOWN;
        break;
    case Qt::Key_Left:
        command = CM_SCROLLLINEUP;
        break;
    case Qt::Key_PageDown:
        command = CM_SCROLLPAGEDOWN;
        break;
    case Qt::Key_PageUp:
        command = CM_SCROLLPAGEUP;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    HandleCommand(command);
    event->accept();
}

void TRiffWaveDisplay::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Activated();
}

// ---- Overlays ----

namespace {

// A label's glyphs invert what is under them; drawn again they would restore it.
void DrawLabel(QPainter& painter, const QFont& font, const std::string& text, QPoint at)
{
    if (text.empty())
        return;
    const QFontMetrics metrics(font);
    // Ten times the widest glyph is the room a label has; what reaches beyond is cut off.
    QImage glyphs(std::max(10 * metrics.maxWidth(), 1), std::max(metrics.height(), 1),
                  QImage::Format_ARGB32_Premultiplied);
    glyphs.fill(Qt::transparent);
    {
        QPainter ink(&glyphs);
        ink.setFont(font);
        // White has all colour bits set, so the exclusive or below inverts the picture under the
        // glyphs, and the transparent rest leaves it as it is. The painter keeps this mode
        // afterwards, so the caller has to restore it.
        ink.setPen(Qt::white);
        ink.drawText(QPoint(0, metrics.ascent()), QString::fromStdString(text));
    }
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.drawImage(at, glyphs);
}

} // namespace

// Runs at the end of a pane's paint and draws from the back forward: marker lines, scroll frame,
// position marker, channel name, selection labels. The painter is saved and restored around it,
// since the modes and pens change on the way.
void TRiffWaveDisplay::PaintOverlays(TGraph* target, QPainter& painter)
{
    painter.save();
    // Device coordinates through the pane's own integer mapping, so the
    // overlays meet the polylines pixel for pixel.
    painter.resetTransform();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    const auto [yMin, yMax] = target->GetYRange();
    const int bottom = std::max(target->height() - 1, 0);
    const auto deviceX = [&](std::int32_t x) { return target->LogicalToDevice({x, yMax}).x(); };
    const auto deviceY = [&](std::int32_t y) { return std::clamp(target->LogicalToDevice({0, y}).y(), 0, bottom); };
    const int top = deviceY(yMax);
    const int low = deviceY(yMin);
    PaintMarkerLines(target, painter);

    // This mode gives the pen's colour on white and its inverse on black, so the frame stays
    // visible on both.
    painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    if (frameShown) {
        QPen pen = framePen;
        pen.setCosmetic(true);
        painter.setPen(pen);
        const int x0 = deviceX(frameX0);
        const int x1 = deviceX(frameX1);
        // Three sides, open at the bottom: up at the start, along the top and down at the end.
        painter.drawPolyline(QPolygon({QPoint(x0, low), QPoint(x0, top), QPoint(x1, top), QPoint(x1, low)}));
    }
    {
        // Solid, with a column of the background either side: plain over the
        // picture and over the selection's band alike.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        const int w = std::max(positionPen.width(), 1);
        // Centres the line on its column: a width of 3 begins one column to the left, a width of 1
        // or 2 on the column itself.
        const int x = deviceX(MarkerX()) - (w - 1) / 2;
        const int h = low - top + 1;
        const QColor edge = target->palette().color(QPalette::Base);
        painter.fillRect(QRect(x - 1, top, 1, h), edge);
        painter.fillRect(QRect(x + w, top, 1, h), edge);
        painter.fillRect(QRect(x, top, w, h), positionPen.color());
    }
    PaintChannelName(target, painter);
    if (target == pane[0] && labelsShown) {
        QFont font = target->font();
        // Smoothed glyph edges would be partly inverted and leave odd colours, so the labels are
        // drawn with hard ones.
        font.setStyleStrategy(QFont::NoAntialias);
        const QFontMetrics metrics(font);
        DrawLabel(painter, font, startLabel, startLabelAt);
        // Ends the label near the selection's right edge. The width is an estimate from the
        // average character, not a measurement of the text.
        const int endWidth = static_cast<int>(endLabel.size()) * metrics.averageCharWidth();
        DrawLabel(painter, font, endLabel, QPoint(endLabelAt.x() - endWidth, endLabelAt.y() - metrics.height()));
    }
    painter.restore();
}

void TRiffWaveDisplay::PaintChannelName(TGraph* target, QPainter& painter)
{
    if (!ShowsChannelNames())
        return;
    const auto at = std::find(pane.begin(), pane.end(), target);
    if (at == pane.end())
        return;
    const std::string& name = ChannelName(static_cast<int>(at - pane.begin()));
    if (name.empty())
        return;
    QFont font = target->font();
    // Four fifths of the pane's font but at least 6 points: 9 gives 7.2, and 7 gives 6 instead of
    // 5.6. A font sized in pixels reports -1 and gets 6 as well.
    font.setPointSizeF(std::max(font.pointSizeF() * 0.8, 6.0));
    const QFontMetrics metrics(font);
    const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    // On a patch of the background, so it reads over the waveform; not on
    // a pane too low to hold it.
    // Clear of the play marker standing at the start.
    const QRect box(4, 1, metrics.horizontalAdvance(text) + 4, metrics.height());
    if (target->height() < box.height() + 2 || !target->PaintingRect().intersects(box))
        return;
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QColor patch = target->palette().color(QPalette::Base);
    patch.setAlpha(200);
    painter.fillRect(box, patch);
    painter.setFont(font);
    painter.setPen(target->palette().color(QPalette::Text));
    painter.drawText(box.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
}
