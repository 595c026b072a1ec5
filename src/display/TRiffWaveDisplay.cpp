#include "display/TRiffWaveDisplay.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include "foundation/Profile.h"
#include "foundation/PumpMessages.h"
#include "foundation/TError.h"
#include "wave/TBlockList.h"
#include "wave/TBlockListIterator.h"
#include "wave/TRiffWaveEdit.h"

namespace {

// Message 2: "Sorry, Internal failure "%s" ...".
constexpr int InternalFailureMessage = 2;

// One group (the frames read for one point) never needs more: a second of
// 16-bit stereo at 48 kHz is under 200 KB. A wild sample rate cannot make
// the read buffer grow without bound.
constexpr std::int64_t MaxGroupBytes = 4 * 1024 * 1024;

constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();

std::int64_t Truncate(double value)
{
    if (!(value > -9.0e18 && value < 9.0e18))
        return value > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

std::int16_t Saturate16(std::int64_t value)
{
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int16_t>::min(),
                                                              std::numeric_limits<std::int16_t>::max()));
}

std::int32_t Saturate32(std::int64_t value)
{
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(), Int32Max));
}

bool Holds(const TBlockListNode* block, std::int64_t sample)
{
    return block && block->LogicalStartSample <= sample && sample <= block->LogicalEndSample;
}

} // namespace

QEvent::Type TRiffWaveDisplay::RefreshDisplayEvent()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

TRiffWaveDisplay::TRiffWaveDisplay(QWidget* parent, TRiffWaveEdit* document, std::int16_t cutoffFrequency)
    : QWidget(parent), document(document), cutoffFrequency(cutoffFrequency)
{
    dataBufferBytes = std::int32_t{ReadProfileInt(ClassName(), "DataBufferSize", 4, 1, 64)} * 1024 - 1;
    priority = ReadProfileInt(ClassName(), "Priority", 5, 0, 32767);
    View.document = document;
    if (document && document->NumberOfSamples() > 0)
        View.end = document->SampleToTime(Saturate32(document->NumberOfSamples()));
    outerView = &View;
}

TRiffWaveDisplay::~TRiffWaveDisplay()
{
    // Panes first (they point into the views' arrays), then the saved
    // views, then the current one, whose cache releases every record.
    for (TGraph*& p : pane) {
        delete p;
        p = nullptr;
    }
    zoomStack.clear();
    outerView = &View;
    View = TDisplayView();
}

std::int16_t TRiffWaveDisplay::FullScreenWidth() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return Saturate16(screen ? screen->availableGeometry().width() : 640);
}

void TRiffWaveDisplay::SetupWindow()
{
    if (setUp)
        return;
    setUp = true;
    const std::int16_t width = FullScreenWidth();
    NTotalPoints = ReadProfileInt(ClassName(), "NTotalPoints", width, 64, width);
    const auto n = static_cast<std::size_t>(NTotalPoints);
    View.minPoints0.assign(n, TGraphPoint{});
    View.maxPoints0.assign(n, TGraphPoint{});
    if (IsStereo()) {
        View.minPoints1.assign(n, TGraphPoint{});
        View.maxPoints1.assign(n, TGraphPoint{});
    }
    View.GDList = TGraphData::NewList();

    // Pens, paint notification and layout come with the drawing.
    const int channels = IsStereo() ? 2 : 1;
    for (int c = 0; c < channels; ++c) {
        pane[c] = new TGraph(this, 0, NTotalPoints, LowestValue(), HighestValue(), 2);
        pane[c]->SetClampSelection(false);
    }
    PostRefreshDisplay();
}

bool TRiffWaveDisplay::CanClose()
{
    abortScan = true;
    return !scanning;
}

void TRiffWaveDisplay::SetSelectionNotify(TSelectionNotify notify, void* user)
{
    selectionNotify = notify;
    selectionUser = user;
}

void TRiffWaveDisplay::SetLengthNotify(TLengthNotify notify, void* user)
{
    lengthNotify = notify;
    lengthUser = user;
}

void TRiffWaveDisplay::SetPositionNotify(TPositionNotify notify, void* user)
{
    positionNotify = notify;
    positionUser = user;
}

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

TSelectionNotify TRiffWaveDisplay::GetSelectionNotify(void** user) const
{
    if (user)
        *user = selectionUser;
    return selectionNotify;
}

TLengthNotify TRiffWaveDisplay::GetLengthNotify(void** user) const
{
    if (user)
        *user = lengthUser;
    return lengthNotify;
}

TPositionNotify TRiffWaveDisplay::GetPositionNotify(void** user) const
{
    if (user)
        *user = positionUser;
    return positionNotify;
}

void TRiffWaveDisplay::InvalidateRange(const TTime&, const TTime&)
{
    // The cache keeps what is still valid; the whole view is put together again.
    forceRescan = true;
}

void TRiffWaveDisplay::DocumentChanged()
{
    if (busy)
        return;
    if (View.GDList)
        View.GDList->Empty();
    pointsValid = 0;
    InvalidateRange(TTime(), TTime::Unbounded);
    WMRefreshDisplay();
}

void TRiffWaveDisplay::SetScaleMode(std::int16_t mode)
{
    const std::int16_t low = LowestValue();
    const std::int16_t high = HighestValue();
    if (mode == 0) {
        for (TGraph* p : pane)
            if (p)
                p->SetYRange(low, high);
    } else if (mode == 1) {
        // A view with no data yet, or a flat one, has no usable range of its own.
        auto fit = [&](TGraph* p, std::int16_t min, std::int16_t max) {
            if (!p)
                return;
            if (min < max)
                p->SetYRange(min, max);
            else
                p->SetYRange(low, high);
        };
        fit(pane[0], View.min0, View.max0);
        if (IsStereo())
            fit(pane[1], View.min1, View.max1);
    }
    scaleMode = mode;
}

void TRiffWaveDisplay::SetSelection(const TTime& start, const TTime& end)
{
    selectionStart = start;
    selectionEnd = end;
    if (selectionNotify)
        selectionNotify(selectionUser, start, end);
    const std::int16_t x0 = TimeToPoint(start);
    const std::int16_t x1 = TimeToPoint(end);
    for (TGraph* p : pane)
        if (p)
            p->SetSelection(x0, x1);
}

void TRiffWaveDisplay::FillPoints(const std::int16_t* min, const std::int16_t* max, TGraphPoint* lower,
                                  TGraphPoint* upper)
{
    if (!min || !max || !lower || !upper)
        return;
    const std::int32_t first = std::max<std::int32_t>(pointsConverted, 0);
    const std::int32_t end = std::min<std::int32_t>(pointsValid, NTotalPoints);
    for (std::int32_t i = first; i < end; ++i) {
        lower[i] = {static_cast<std::int16_t>(i), min[i]};
        upper[i] = {static_cast<std::int16_t>(i), max[i]};
    }
}

void TRiffWaveDisplay::Rescan()
{
    if (scanning)
        return;
    // A close refused further up must not stop every later scan.
    abortScan = false;
    scanning = true;
    BeginBusy();

    const double samplesPerPoint = SamplesPerPoint(View);
    double samplesReadPerPoint = 1;
    if (samplesPerPoint != 1 && cutoffFrequency > 0 && document) {
        // One period of the cutoff frequency.
        samplesReadPerPoint = document->TimeToSample(TTime(0, 1000000 / cutoffFrequency));
        samplesReadPerPoint = std::min(samplesReadPerPoint, samplesPerPoint);
        const std::int64_t frameBytes = std::int64_t{std::max<std::uint16_t>(document->Channels(), 1)} *
                                        (IsEightBit() ? 1 : 2);
        samplesReadPerPoint = std::min(samplesReadPerPoint, double(MaxGroupBytes / frameBytes));
        // A period shorter than a sample still reads one frame per point.
        samplesReadPerPoint = std::max(samplesReadPerPoint, 1.0);
    }

    const auto n = static_cast<std::size_t>(std::max<std::int16_t>(NTotalPoints, 0));
    const bool stereo = IsStereo();
    std::vector<std::int16_t> min0(n, 0), max0(n, 0), min1(stereo ? n : 0, 0), max1(stereo ? n : 0, 0);
    ScanMinMax(samplesPerPoint, samplesReadPerPoint, min0.data(), max0.data(), stereo ? min1.data() : nullptr,
               stereo ? max1.data() : nullptr);
    if (View.minPoints0.size() == n && View.maxPoints0.size() == n)
        FillPoints(min0.data(), max0.data(), View.minPoints0.data(), View.maxPoints0.data());
    if (stereo && View.minPoints1.size() == n && View.maxPoints1.size() == n)
        FillPoints(min1.data(), max1.data(), View.minPoints1.data(), View.maxPoints1.data());

    scanning = false;
    EndBusy();
    if (lengthNotify && document)
        lengthNotify(lengthUser, Saturate32(document->NumberOfSamples()));
}

void TRiffWaveDisplay::ScanMinMax(double samplesPerPoint, double samplesReadPerPoint, std::int16_t* min0,
                                  std::int16_t* max0, std::int16_t* min1, std::int16_t* max1)
{
    const std::int32_t N = NTotalPoints;
    const bool stereo = IsStereo() && min1 && max1;
    const bool eightBit = IsEightBit();
    const std::int16_t lowest = LowestValue();
    const std::int16_t highest = HighestValue();
    const std::int16_t centre = eightBit ? 128 : 0;
    std::int32_t index = 0;
    // Each scan puts every point together again, so all are converted anew.
    pointsConverted = 0;

    std::int64_t cur = 0;
    std::int64_t endSample = 0;
    if (document && min0 && max0) {
        cur = std::max(document->TimeToSample(View.start), 0);
        endSample = std::min(static_cast<std::uint32_t>(document->TimeToSample(View.end)),
                             document->NumberOfSamples());
        endSample = std::min<std::int64_t>(endSample, Int32Max);
    }

    if (!View.GDList) {
        InternalFailure(InternalFailureMessage, "TRiffWaveDisplayEdit::ScanMinMax()\nView.GDList is null");
        return;
    }
    TBlockListIterator iterator(*View.GDList);
    View.min0 = highest;
    View.max0 = lowest;
    if (stereo) {
        View.min1 = highest;
        View.max1 = lowest;
    }
    const std::int16_t nUpdates = ReadProfileInt(ClassName(), "NUpdates", 1, 1, 100);
    double frac = 0.5;

    while (index < N && cur < endSample) {
        if (abortScan)
            return;
        PumpMessages(priority);
        if (!iterator.Current())
            iterator.First();
        TBlockListNode* blk = iterator.Seek(static_cast<std::int32_t>(cur));

        if (!Holds(blk, cur)) {
            // A gap: a new record from cur to the next cached block or the
            // end of cur's grid cell, whichever comes first.
            std::int64_t blockLength = Truncate(N * samplesPerPoint);
            if (zoomStack.empty())
                blockLength /= nUpdates;
            blockLength = std::clamp<std::int64_t>(blockLength, 1, Int32Max);
            const std::int64_t gridStart = cur / blockLength * blockLength;
            const std::int64_t gridEnd = gridStart + blockLength - 1;
            std::int64_t start = gridStart;
            std::int64_t last = gridEnd;
            if (blk && blk->LogicalStartSample > cur) {
                iterator--;
                const TBlockListNode* prev = iterator.Current();
                start = prev ? std::max<std::int64_t>(std::int64_t{prev->LogicalEndSample} + 1, gridStart) : gridStart;
                last = std::min<std::int64_t>(std::int64_t{blk->LogicalStartSample} - 1, gridEnd);
            } else if (blk) {
                iterator++;
                const TBlockListNode* next = iterator.Current();
                last = next ? std::min<std::int64_t>(std::int64_t{next->LogicalStartSample} - 1, gridEnd) : gridEnd;
                start = std::max<std::int64_t>(std::int64_t{blk->LogicalEndSample} + 1, gridStart);
            }
            last = std::min<std::int64_t>(last, Int32Max);
            const std::int64_t length = last - start + 1;
            if (length <= 0) {
                InternalFailure(InternalFailureMessage, "TRiffWaveDisplay::ScanMinMax()\nblockLength less than zero!");
                return;
            }
            if (ScanRecord(static_cast<std::int32_t>(start), static_cast<std::int32_t>(length), samplesPerPoint,
                           samplesReadPerPoint, frac) == TRecordScan::Stop)
                return;
            // Messages handled during the read may have moved the list's
            // nodes: find the new record's block again.
            blk = iterator.Seek(static_cast<std::int32_t>(cur));
            if (!Holds(blk, cur)) {
                InternalFailure(InternalFailureMessage, "TRiffWaveDisplay::ScanMinMax()\nnew block not found");
                return;
            }
        }

        const TGraphData* rec = TGraphData::Of(*blk);
        if (!rec) {
            InternalFailure(InternalFailureMessage, "TRiffWaveDisplay::ScanMinMax()\nblock without points");
            return;
        }
        const std::int32_t n = rec->n;
        // Points past the document's end are not copied: they take the centre value below.
        const std::int64_t lastUsed = std::min<std::int64_t>(blk->LogicalEndSample, endSample - 1);
        std::int64_t p0 = Truncate(double(cur - blk->LogicalStartSample + blk->PhysicalStartSample) / samplesPerPoint);
        std::int64_t p1 =
            Truncate(double(lastUsed - blk->LogicalStartSample + blk->PhysicalStartSample) / samplesPerPoint);
        p0 = std::clamp<std::int64_t>(p0, 0, n - 1);
        p1 = std::clamp<std::int64_t>(p1, 0, n - 1);
        std::int64_t count = p1 - p0 + 1;
        count = std::min<std::int64_t>(count, N - index);
        count = std::min<std::int64_t>(count, n - p0);
        if (p0 < 0 || count <= 0 || index < 0) {
            InternalFailure(InternalFailureMessage, "TRiffWaveDisplay::ScanMinMax()\nindex less than zero!");
            return;
        }
        if (p0 > n || count > n || index > N) {
            InternalFailure(InternalFailureMessage,
                            "TRiffWaveDisplay::ScanMinMax()\nindex greater than blockTotalPoints!");
            return;
        }
        std::copy_n(rec->minValues0.begin() + p0, count, min0 + index);
        std::copy_n(rec->maxValues0.begin() + p0, count, max0 + index);
        if (stereo && rec->IsStereo()) {
            std::copy_n(rec->minValues1.begin() + p0, count, min1 + index);
            std::copy_n(rec->maxValues1.begin() + p0, count, max1 + index);
        }

        if (zoomStack.empty() && pointsValid < N) {
            // The first picture of the whole document is built up record by record.
            pointsConverted = static_cast<std::int16_t>(index);
            pointsValid = static_cast<std::int16_t>(index + count);
            if (View.minPoints0.size() == std::size_t(N))
                FillPoints(min0, max0, View.minPoints0.data(), View.maxPoints0.data());
            if (stereo && View.minPoints1.size() == std::size_t(N))
                FillPoints(min1, max1, View.minPoints1.data(), View.maxPoints1.data());
            PostRefreshDisplay();
        } else {
            pointsConverted = 0;
            pointsValid = static_cast<std::int16_t>(N);
        }

        cur = std::min<std::int64_t>(blk->LogicalEndSample, endSample) + 1;
        index += static_cast<std::int32_t>(count);
        View.min0 = std::min(View.min0, rec->min0);
        View.max0 = std::max(View.max0, rec->max0);
        if (stereo) {
            View.min1 = std::min(View.min1, rec->min1);
            View.max1 = std::max(View.max1, rec->max1);
        }
    }

    for (std::int32_t i = index; i < N; ++i) {
        min0[i] = max0[i] = centre;
        if (stereo)
            min1[i] = max1[i] = centre;
    }
    pointsValid = static_cast<std::int16_t>(N);
}

TRiffWaveDisplay::TRecordScan TRiffWaveDisplay::ScanRecord(std::int32_t start, std::int32_t length,
                                                           double samplesPerPoint, double samplesReadPerPoint,
                                                           double& frac)
{
    const bool stereo = IsStereo();
    const bool eightBit = IsEightBit();
    const std::int16_t lowest = LowestValue();
    const std::int16_t highest = HighestValue();

    // The fraction carried from record to record keeps the total number of
    // points in step with the samples.
    const double pts = length / samplesPerPoint;
    const std::int32_t n = std::max<std::int32_t>(Saturate32(Truncate(pts + frac)), 1);
    frac = frac + pts - n;

    TGraphData* rec = TGraphData::New(n, stereo, lowest, highest);
    View.GDList->Insert(TBlockList(rec->MakeBlock(start, length)), start, false, 1);

    const std::int64_t channels = std::max<std::uint16_t>(document->Channels(), 1);
    const std::int64_t sampleBytes = eightBit ? 1 : 2;
    const std::int64_t frameBytes = channels * sampleBytes;
    document->Seek(document->SampleToTime(start));
    document->SetFastForward(document->SampleToTime(Saturate32(Truncate(samplesPerPoint))),
                             document->SampleToTime(Saturate32(Truncate(samplesReadPerPoint))));
    const std::int64_t readCount = std::max<std::int64_t>(Truncate(samplesReadPerPoint), 1);
    const std::int64_t groupBytes = readCount * frameBytes;
    // At least one group, even when a group is larger than the buffer setting.
    const std::int64_t groups = std::max<std::int64_t>(dataBufferBytes / groupBytes, 1);
    std::vector<unsigned char> buffer(static_cast<std::size_t>(groupBytes * groups));

    auto sample = [eightBit](const unsigned char* at) -> std::int16_t {
        if (eightBit)
            return at[0];
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(at[0] | (at[1] << 8)));
    };

    std::int32_t gIndex = 0;
    while (gIndex < n) {
        if (abortScan) {
            // A half-read record must not stay in the cache.
            View.GDList->Delete(start, start + (length - 1), false);
            return TRecordScan::Stop;
        }
        PumpMessages(priority);
        // Only as many groups as this record still needs.
        const std::int64_t request = groupBytes * std::min<std::int64_t>(groups, n - gIndex);
        std::int64_t got = document->Read(buffer.data(), static_cast<std::int32_t>(request));
        if (got <= 0)
            break;
        got = std::min(got, request);
        for (std::int64_t offset = 0; gIndex < n && offset + frameBytes <= got; offset += groupBytes) {
            // A group cut short by the end of the data counts the frames it has.
            const std::int64_t frames = std::min(readCount, (got - offset) / frameBytes);
            const unsigned char* at = buffer.data() + offset;
            std::int16_t lo0 = highest, hi0 = lowest, lo1 = highest, hi1 = lowest;
            for (std::int64_t f = 0; f < frames; ++f, at += frameBytes) {
                const std::int16_t v0 = sample(at);
                lo0 = std::min(lo0, v0);
                hi0 = std::max(hi0, v0);
                if (stereo) {
                    const std::int16_t v1 = sample(at + sampleBytes);
                    lo1 = std::min(lo1, v1);
                    hi1 = std::max(hi1, v1);
                }
            }
            const auto g = static_cast<std::size_t>(gIndex);
            rec->minValues0[g] = lo0;
            rec->maxValues0[g] = hi0;
            rec->min0 = std::min(rec->min0, lo0);
            rec->max0 = std::max(rec->max0, hi0);
            if (stereo) {
                rec->minValues1[g] = lo1;
                rec->maxValues1[g] = hi1;
                rec->min1 = std::min(rec->min1, lo1);
                rec->max1 = std::max(rec->max1, hi1);
            }
            ++gIndex;
        }
    }

    // Points the data did not reach show silence.
    const std::int16_t silence = eightBit ? 127 : 0;
    for (std::int32_t g = gIndex; g < n; ++g) {
        const auto i = static_cast<std::size_t>(g);
        rec->minValues0[i] = rec->maxValues0[i] = silence;
        if (stereo)
            rec->minValues1[i] = rec->maxValues1[i] = silence;
    }
    return TRecordScan::Done;
}

TTime TRiffWaveDisplay::PointToTime(std::int16_t x)
{
    if (!document)
        return View.start;
    return View.start + document->SampleToTime(Saturate32(Truncate(x * SamplesPerPoint(View))));
}

std::int16_t TRiffWaveDisplay::TimeToPoint(const TTime& time)
{
    if (!document)
        return 0;
    // One more than the index of the point that holds the time.
    return Saturate16(Truncate(document->TimeToSample(time - View.start) / SamplesPerPoint(View) + 1));
}

void TRiffWaveDisplay::WMRefreshDisplay()
{
    if (needsRescan || forceRescan)
        Rescan();
    if (pane[0]) {
        pane[0]->SetPolyline(View.minPoints0.data(), pointsValid, 1);
        pane[0]->SetPolyline(View.maxPoints0.data(), pointsValid, 2);
    }
    if (pane[1] && IsStereo()) {
        pane[1]->SetPolyline(View.minPoints1.data(), pointsValid, 1);
        pane[1]->SetPolyline(View.maxPoints1.data(), pointsValid, 2);
    }
    SetScaleMode(scaleMode);
    SetSelection(selectionStart, selectionEnd);
    needsRescan = false;
    forceRescan = false;
}

void TRiffWaveDisplay::PostRefreshDisplay()
{
    QCoreApplication::postEvent(this, new QEvent(RefreshDisplayEvent()));
}

bool TRiffWaveDisplay::event(QEvent* event)
{
    if (event->type() == RefreshDisplayEvent()) {
        WMRefreshDisplay();
        return true;
    }
    return QWidget::event(event);
}

bool TRiffWaveDisplay::IsStereo() const
{
    return document && document->Channels() == 2;
}

bool TRiffWaveDisplay::IsEightBit() const
{
    return document && document->BitsPerSample() == 8;
}

std::int16_t TRiffWaveDisplay::LowestValue() const
{
    return IsEightBit() ? 0 : -32768;
}

std::int16_t TRiffWaveDisplay::HighestValue() const
{
    return IsEightBit() ? 255 : 32767;
}

double TRiffWaveDisplay::SamplesPerPoint(const TDisplayView& view) const
{
    if (!document || NTotalPoints <= 0)
        return 1;
    const std::int64_t span =
        std::int64_t{document->TimeToSample(view.end)} - document->TimeToSample(view.start);
    return std::max(double(span) / NTotalPoints, 1.0);
}
