#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The system clipboard as the engine sees it: opened for the span of one
// operation, emptied, given data of one type, asked for data of one type.
class TClipboardStore {
public:
    using TBytes = std::vector<unsigned char>;

    virtual ~TClipboardStore() = default;
    // False while the clipboard cannot be had.
    [[nodiscard]] virtual bool Open() = 0;
    virtual void Close() = 0;
    // Drops whatever the clipboard holds, other programs' data included.
    virtual void Empty() = 0;
    // Replaces the clipboard's contents with data of this type.
    [[nodiscard]] virtual bool SetData(const std::string& mimeType, const TBytes& bytes) = 0;
    virtual std::optional<TBytes> GetData(const std::string& mimeType) = 0;
    // Whether the clipboard holds data of this type, without fetching it.
    virtual bool HasData(const std::string& mimeType) = 0;

    // Called on the user-interface thread each time the contents are
    // replaced, whether by this program or another; one observer at a time.
    void SetObserver(std::function<void()> observer) { changed = std::move(observer); }

protected:
    void ContentsChanged();

private:
    std::function<void()> changed;
};

// A clipboard that lives in this process only: the store until the
// application installs the system's, and the one engine tests use.
class TMemoryClipboardStore final : public TClipboardStore {
public:
    bool Open() override;
    void Close() override { opened = false; }
    void Empty() override;
    bool SetData(const std::string& mimeType, const TBytes& bytes) override;
    std::optional<TBytes> GetData(const std::string& mimeType) override;
    bool HasData(const std::string& mimeType) override;

    // Another program puts its data on the clipboard, and the observer hears of it.
    void TakenByAnotherProgram(const std::string& mimeType, const TBytes& bytes);

    // Test controls: refuse to open, and what is held (changed here without a word).
    bool refuseOpen = false;
    bool opened = false;
    std::optional<std::pair<std::string, TBytes>> contents;
};

TClipboardStore& ClipboardStore();
// Installs a store (nullptr restores the in-process one) and returns the previous one.
TClipboardStore* SetClipboardStore(TClipboardStore* store);

// A random non-zero number that tells this running program from others,
// the same for the whole life of the process.
std::uint16_t ProcessInstanceId();
// 128 random bits, never all zero, that no other running program has: what
// tells our clipboard records from others', where the 16-bit id may not.
std::array<unsigned char, 16> ProcessInstanceToken();
