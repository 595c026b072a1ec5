#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <QElapsedTimer>
#include <QPointer>

class QProgressDialog;
class QWidget;

// The progress of long work in a document window (a save, the peak of a
// long stretch): nothing while the work is short, then, once it has run
// half a second, a modal bar with Cancel. The work asks it at each piece
// done whether to go on.
class TProgressDialog {
public:
    TProgressDialog(QWidget* parent, const std::string& label, const std::string& caption = {});
    ~TProgressDialog();
    TProgressDialog(const TProgressDialog&) = delete;
    TProgressDialog& operator=(const TProgressDialog&) = delete;

    // done of total; false once the user has cancelled.
    bool Step(std::int64_t done, std::int64_t total);

    // For tests: milliseconds since the work began, asked at each step in place of the real clock.
    static void SetClock(std::function<std::int64_t()> clock);

    static constexpr std::int64_t ShowAfterMs = 500;

private:
    QWidget* parent;
    std::string label, caption; // caption: the box's title, as the message boxes have it
    QElapsedTimer timer;
    QPointer<QProgressDialog> dialog;
    bool cancelled = false;
};
