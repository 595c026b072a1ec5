#pragma once

#include <cstdint>
#include <utility>

class TCounted;

// The reference count of a counted object. Only a TCounted holds one, so a
// count a block points at always lies in something blocks may count on.
// Reads as a plain number; steps wrap modulo 2^32, as a 32-bit count
// does, without signed overflow.
class TReferenceCount {
public:
    TReferenceCount(const TReferenceCount&) = delete;
    TReferenceCount& operator=(const TReferenceCount&) = delete;

    operator std::int32_t() const { return value; }
    TReferenceCount& operator=(std::int32_t count)
    {
        value = count;
        return *this;
    }
    TReferenceCount& operator+=(std::int64_t delta)
    {
        value = Wrap(std::int64_t{value} + delta);
        return *this;
    }
    TReferenceCount& operator-=(std::int64_t delta) { return *this += -delta; }
    TReferenceCount& operator++() { return *this += 1; }
    TReferenceCount& operator--() { return *this -= 1; }

private:
    friend class TCounted;
    TReferenceCount() = default;

    static std::int32_t Wrap(std::int64_t count)
    {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(count)));
    }

    std::int32_t value = 0;
};

// Anything a block can name and a counting block list can count: a data
// source, or a record of a display's point cache. It carries its own count,
// and knows how it ends once nothing counts it any more.
class TCounted {
public:
    TCounted(const TCounted&) = delete;
    TCounted& operator=(const TCounted&) = delete;

    // Ends this object; called by a release routine once ReferenceCount has
    // reached 0. Nothing may use the object afterwards.
    virtual void LastReferenceGone() = 0;

    TReferenceCount ReferenceCount;

protected:
    TCounted() = default;
    // Ended through LastReferenceGone, never deleted through this base.
    virtual ~TCounted() = default;
};

// The release routine of a counting block list: called with a counted object
// whose count a list has just brought to 0 (TAliasDestructor for documents,
// TGraphData::Release for point caches).
using TReleaseRoutine = void (*)(TCounted*);

// Gives count references back on object; once its count reaches 0 the
// release routine ends it, as a counting list's release does.
inline void DropReferences(TCounted& object, std::int64_t count, TReleaseRoutine release)
{
    object.ReferenceCount -= count;
    if (object.ReferenceCount == 0 && release)
        release(&object);
}

// One reference of our own on a counted object, taken when made and given
// back through the release routine when the handle goes (or is reset), so
// no way out of a function forgets it. Moves, never copies.
class TCountedRef {
public:
    TCountedRef() = default;
    TCountedRef(TCounted* object, TReleaseRoutine release) : object(object), release(release)
    {
        if (object)
            ++object->ReferenceCount;
    }
    TCountedRef(TCountedRef&& other) noexcept
        : object(std::exchange(other.object, nullptr)), release(other.release)
    {
    }
    TCountedRef& operator=(TCountedRef&& other) noexcept
    {
        if (this != &other) {
            Reset();
            object = std::exchange(other.object, nullptr);
            release = other.release;
        }
        return *this;
    }
    TCountedRef(const TCountedRef&) = delete;
    TCountedRef& operator=(const TCountedRef&) = delete;
    ~TCountedRef() { Reset(); }

    TCounted* Get() const { return object; }
    explicit operator bool() const { return object != nullptr; }
    // Gives the reference back now; the object may end here.
    void Reset()
    {
        if (TCounted* held = std::exchange(object, nullptr))
            DropReferences(*held, 1, release);
    }

private:
    TCounted* object = nullptr;
    TReleaseRoutine release = nullptr;
};
