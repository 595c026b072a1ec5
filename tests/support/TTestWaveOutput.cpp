/*
 * Replaces the wave output service for tests: recorded calls build a TCall, settle its result from
 * scripted failures, the handle and the device state, and store it on the way out. A buffer enters
 * queue through Write and leaves it through Finish, which the test calls itself or Reset calls in
 * a loop. Open sets the handle and receiver that later calls and posted events use, and Close
 * normally refuses while queue still holds buffers, so those must be finished or reset first.
 */
#include "support/TTestWaveOutput.h"

// Keeps the service that was installed before, for the destructor to put back. Instances that
// overlap must therefore end in the reverse order of their creation.
TTestWaveOutput::TTestWaveOutput() : previous(SetWaveOutService(this)) {}

TTestWaveOutput::~TTestWaveOutput()
{
    SetWaveOutService(previous);
}

std::vector<std::string> TTestWaveOutput::CallNames() const
{
    std::vector<std::string> names;
    for (const TCall& call : calls)
        names.push_back(call.name);
    return names;
}

namespace {

TTestWaveOutput::TCall NewCall(const char* name, TWaveOutHandle handle = 0, TWaveHeader* header = nullptr)
{
    TTestWaveOutput::TCall call;
    call.name = name;
    call.handle = handle;
    call.header = header;
    return call;
}

} // namespace

// A scripted failure is looked up before the handle is checked, so the scripted code is answered
// even when the device is closed.
bool TTestWaveOutput::Refused(TCall& call) const
{
    if (const auto f = failures.find(call.name); f != failures.end())
        call.result = f->second;
    else if (!Valid(call.handle))
        call.result = WaveOut::InvalidHandle;
    else
        return false;
    return true;
}

// Stores a copy, so result and any late field such as the handle of Open must be filled in before
// this.
int TTestWaveOutput::Record(TCall call)
{
    calls.push_back(call);
    return call.result;
}

// Ignores paused, so a test can finish a buffer of a paused device. Prepared is left set, so the
// same header can be written again without another PrepareHeader.
TWaveHeader* TTestWaveOutput::Finish()
{
    if (queue.empty())
        return nullptr;
    TWaveHeader* header = queue.front();
    queue.pop_front();
    header->flags = (header->flags & ~TWaveHeader::InQueue) | TWaveHeader::Done;
    PostWaveOutEvent(receiver, MM_WOM_DONE, handle, header);
    return header;
}

int TTestWaveOutput::DeviceCount()
{
    // Answers a count rather than a result code, and does not look at failures.
    TCall call = NewCall("DeviceCount");
    call.result = static_cast<int>(devices.size());
    calls.push_back(call);
    return static_cast<int>(devices.size());
}

int TTestWaveOutput::DeviceName(int device, std::string& name)
{
    TCall call = NewCall("DeviceName");
    call.device = device;
    // Looks in failures directly, because Refused would answer InvalidHandle for a call that has
    // no handle. An index past the end depends on the list: device 1 gives NoDriver with no
    // devices and BadDeviceId with one.
    if (const auto f = failures.find(call.name); f != failures.end())
        call.result = f->second;
    else if (device == WaveOut::DefaultDevice && !devices.empty())
        name = devices.front();
    else if (device < 0 || static_cast<std::size_t>(device) >= devices.size())
        call.result = devices.empty() ? WaveOut::NoDriver : WaveOut::BadDeviceId;
    else
        name = devices[static_cast<std::size_t>(device)];
    return Record(call);
}

int TTestWaveOutput::Open(TWaveOutHandle& h, int device, const TWaveFormat& format, QObject* notified)
{
    // Cleared first, so the caller holds 0 after any failed open.
    h = 0;
    TCall call = NewCall("Open");
    call.device = device;
    call.format = format;
    if (const auto f = failures.find(call.name); f != failures.end())
        call.result = f->second;
    else if (devices.empty())
        call.result = WaveOut::NoDriver;
    else if (device < WaveOut::DefaultDevice || device >= static_cast<int>(devices.size()))
        call.result = WaveOut::BadDeviceId;
    else if (open)
        call.result = WaveOut::Allocated;
    if (call.result != WaveOut::NoError)
        return Record(call);
    // Reached only when nothing above objected. Handles are not reused: the first open gives 0x100
    // and the next 0x101, so a handle kept from before a Close fails Valid.
    open = true;
    paused = false;
    handle = h = nextHandle++;
    receiver = notified;
    call.handle = h;
    PostWaveOutEvent(receiver, MM_WOM_OPEN, handle);
    return Record(call);
}

int TTestWaveOutput::Close(TWaveOutHandle h)
{
    TCall call = NewCall("Close", h);
    if (!Refused(call) && !queue.empty())
        call.result = WaveOut::StillPlaying;
    if (call.result != WaveOut::NoError)
        return Record(call);
    open = false;
    // Posted while receiver is still set. handle keeps its old value, and it is open being false
    // that makes Valid refuse it.
    PostWaveOutEvent(receiver, MM_WOM_CLOSE, handle);
    receiver = nullptr;
    return Record(call);
}

int TTestWaveOutput::PrepareHeader(TWaveOutHandle h, TWaveHeader* header)
{
    TCall call = NewCall("PrepareHeader", h, header);
    if (Refused(call))
        return Record(call);
    if (!header)
        call.result = WaveOut::InvalidParam;
    else if (header->flags & TWaveHeader::InQueue)
        call.result = WaveOut::StillPlaying;
    else
        header->flags |= TWaveHeader::Prepared;
    return Record(call);
}

int TTestWaveOutput::UnprepareHeader(TWaveOutHandle h, TWaveHeader* header)
{
    TCall call = NewCall("UnprepareHeader", h, header);
    if (Refused(call))
        return Record(call);
    if (!header)
        call.result = WaveOut::InvalidParam;
    else if (header->flags & TWaveHeader::InQueue)
        call.result = WaveOut::StillPlaying;
    else
        header->flags &= ~TWaveHeader::Prepared;
    return Record(call);
}

int TTestWaveOutput::Write(TWaveOutHandle h, TWaveHeader* header)
{
    TCall call = NewCall("Write", h, header);
    if (!Refused(call)) {
        if (!header)
            call.result = WaveOut::InvalidParam;
        else if (!(header->flags & TWaveHeader::Prepared))
            call.result = WaveOut::Unprepared;
        else if (header->flags & TWaveHeader::InQueue)
            call.result = WaveOut::StillPlaying;
    }
    if (call.result != WaveOut::NoError)
        return Record(call);
    // Done is cleared so that a buffer written again does not look finished already. Only the
    // pointer is queued, so the header must live until Finish has taken it out.
    header->flags = (header->flags & ~TWaveHeader::Done) | TWaveHeader::InQueue;
    queue.push_back(header);
    return Record(call);
}

int TTestWaveOutput::Pause(TWaveOutHandle h)
{
    TCall call = NewCall("Pause", h);
    if (!Refused(call))
        paused = true;
    return Record(call);
}

int TTestWaveOutput::Restart(TWaveOutHandle h)
{
    TCall call = NewCall("Restart", h);
    if (!Refused(call))
        paused = false;
    return Record(call);
}

int TTestWaveOutput::Reset(TWaveOutHandle h)
{
    TCall call = NewCall("Reset", h);
    // The second test lets the reset run when the code scripted for it is NoError.
    if (Refused(call) && call.result != WaveOut::NoError)
        return Record(call);
    paused = false;
    // Posts one MM_WOM_DONE per queued buffer, oldest first, and stops when Finish answers
    // nullptr.
    while (Finish()) {
    }
    return Record(call);
}

int TTestWaveOutput::GetPosition(TWaveOutHandle h, TWavePosition& answer)
{
    TCall call = NewCall("GetPosition", h);
    // Read before answer is overwritten below, format included, so the record keeps what was asked
    // for.
    call.wantedFormat = answer.format;
    if (!Refused(call))
        answer = position;
    return Record(call);
}

int TTestWaveOutput::GetHeardPosition(TWaveOutHandle h, std::uint64_t& frames)
{
    if (!Valid(h))
        return WaveOut::InvalidHandle;
    // Zero is a real answer, and only negative values mean unsupported. frames is left alone on
    // both failures.
    if (heard < 0)
        return WaveOut::NotSupported;
    frames = static_cast<std::uint64_t>(heard);
    return WaveOut::NoError;
}
