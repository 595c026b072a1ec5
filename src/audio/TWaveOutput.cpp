#include "audio/TWaveOutput.h"

#include <QCoreApplication>
#include <QObject>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace {

// Qt hands out a new number at every registration, so these must be filled in once and then
// shared.
struct TEventTypes {
    QEvent::Type open = static_cast<QEvent::Type>(QEvent::registerEventType());
    QEvent::Type close = static_cast<QEvent::Type>(QEvent::registerEventType());
    QEvent::Type done = static_cast<QEvent::Type>(QEvent::registerEventType());
};

// Built on first use; a static local is initialised once even when several device threads arrive
// together.
const TEventTypes& EventTypes()
{
    static const TEventTypes types;
    return types;
}

} // namespace

TWaveOutEvent::TWaveOutEvent(int message, TWaveOutHandle handle, TWaveHeader* header)
    : QEvent(TypeOf(message)), message(message), handle(handle), header(header)
{
#if defined(__SANITIZE_THREAD__)
    // Pairs with the acquire in Received on the event's own address, which orders the
    // constructor's writes before the reader's reads.
    __tsan_release(this);
#endif
}

TWaveOutEvent::~TWaveOutEvent()
{
    Received();
}

void TWaveOutEvent::Received() const
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<TWaveOutEvent*>(this));
#endif
}

QEvent::Type TWaveOutEvent::TypeOf(int message)
{
    switch (message) {
    case MM_WOM_OPEN:
        return EventTypes().open;
    case MM_WOM_CLOSE:
        return EventTypes().close;
    case MM_WOM_DONE:
        return EventTypes().done;
    default:
        return QEvent::None;
    }
}

void PostWaveOutEvent(QObject* receiver, int message, TWaveOutHandle handle, TWaveHeader* header)
{
    // Without a receiver nothing is allocated. Otherwise Qt's queue owns the event and deletes it
    // after delivery, so it has to come from new.
    if (receiver)
        QCoreApplication::postEvent(receiver, new TWaveOutEvent(message, handle, header));
}

std::string WaveOutErrorText(int result)
{
    switch (result) {
    case WaveOut::NoError:
        return "The output device reported no error.";
    case WaveOut::Failed:
        return "The output device failed.";
    case WaveOut::BadDeviceId:
        return "There is no output device with that number.";
    case WaveOut::NotEnabled:
        return "The sound system could not be started.";
    case WaveOut::Allocated:
        return "The output device is already in use.";
    case WaveOut::InvalidHandle:
        return "The output device is not open.";
    case WaveOut::NoDriver:
        return "There is no sound output device on this system.";
    case WaveOut::NoMemory:
        return "The output device cannot queue more buffers.";
    case WaveOut::NotSupported:
        return "The output device does not support this operation.";
    case WaveOut::InvalidParam:
        return "A buffer given to the output device is not valid.";
    case WaveOut::BadFormat:
        return "The output device cannot play this wave format.";
    case WaveOut::StillPlaying:
        return "The output device is still playing buffers.";
    case WaveOut::Unprepared:
        return "A buffer was given to the output device without being prepared.";
    default:
        return "Unknown output device error " + std::to_string(result) + ".";
    }
}

int TWaveOutService::DeviceChannels(int)
{
    return 2;
}

int TWaveOutService::GetHeardPosition(TWaveOutHandle, std::uint64_t&)
{
    return WaveOut::NotSupported;
}

int TWaveOutService::OpenAhead(int, const TWaveFormat&)
{
    return WaveOut::NotSupported;
}

std::string TWaveOutService::ErrorText(int result)
{
    return WaveOutErrorText(result);
}
