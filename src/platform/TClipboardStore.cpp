/*
 * Holds the process-wide choice of clipboard, an in-memory store to fall back on, and two random
 * identifiers drawn once per process. The memory store keeps at most one type with its bytes, and
 * its methods that change them call the observer afterwards, so the observer already sees the new
 * contents.
 */
#include "platform/TClipboardStore.h"

#include <random>

namespace {

TMemoryClipboardStore MemoryStore;
// Not owned: an installed store must outlive its time here.
TClipboardStore* Current = nullptr;

} // namespace

void TClipboardStore::ContentsChanged()
{
    // The observer may replace itself while it runs.
    if (const std::function<void()> observer = changed)
        observer();
}

bool TMemoryClipboardStore::Open()
{
    if (refuseOpen)
        return false;
    // Only a record; the other methods do not require it.
    opened = true;
    return true;
}

void TMemoryClipboardStore::Empty()
{
    contents.reset();
    ContentsChanged();
}

bool TMemoryClipboardStore::SetData(const std::string& mimeType, const TBytes& bytes)
{
    // Drops the earlier type along with its bytes.
    contents.emplace(mimeType, bytes);
    ContentsChanged();
    return true;
}

void TMemoryClipboardStore::TakenByAnotherProgram(const std::string& mimeType, const TBytes& bytes)
{
    contents.emplace(mimeType, bytes);
    ContentsChanged();
}

std::optional<TClipboardStore::TBytes> TMemoryClipboardStore::GetData(const std::string& mimeType)
{
    if (!contents || contents->first != mimeType)
        return std::nullopt;
    return contents->second;
}

bool TMemoryClipboardStore::HasData(const std::string& mimeType)
{
    return contents && contents->first == mimeType;
}

TClipboardStore& ClipboardStore()
{
    // Chosen anew on each call, so a reference kept across SetClipboardStore still means the old
    // store.
    return Current ? *Current : MemoryStore;
}

TClipboardStore* SetClipboardStore(TClipboardStore* store)
{
    TClipboardStore* previous = Current;
    Current = store;
    // nullptr when the memory store was in use; passing the result back restores the earlier
    // state.
    return previous;
}

std::uint16_t ProcessInstanceId()
{
    static const std::uint16_t id = [] {
        std::random_device device;
        // Starts at 1, so zero is never drawn.
        std::uniform_int_distribution<unsigned> pick(1, 0xFFFF);
        return static_cast<std::uint16_t>(pick(device));
    }();
    return id;
}

std::array<unsigned char, 16> ProcessInstanceToken()
{
    static const std::array<unsigned char, 16> token = [] {
        std::random_device device;
        std::array<unsigned char, 16> bytes{};
        do {
            for (std::size_t i = 0; i < bytes.size(); i += 4) {
                // One draw fills four bytes, lowest first: 0x04030201 gives 1, 2, 3, 4.
                const unsigned value = device();
                for (std::size_t k = 0; k < 4; ++k)
                    bytes[i + k] = static_cast<unsigned char>(value >> (8 * k));
            }
        } while (bytes == std::array<unsigned char, 16>{});
        return bytes;
    }();
    return token;
}
