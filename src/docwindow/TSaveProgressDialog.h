#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <QElapsedTimer>
#include <QPointer>

class QProgressDialog;
class QWidget;

// The progress of one save in a document window: nothing while the save is
// short, then, once it has run half a second, a modal bar with Cancel. The
// save asks it at each piece written whether to go on.
class TSaveProgressDialog {
public:
    TSaveProgressDialog(QWidget* parent, const std::string& name, const std::string& caption = {});
    ~TSaveProgressDialog();
    TSaveProgressDialog(const TSaveProgressDialog&) = delete;
    TSaveProgressDialog& operator=(const TSaveProgressDialog&) = delete;

    // done of total bytes written; false once the user has cancelled.
    bool Step(std::int64_t done, std::int64_t total);

    // For tests: milliseconds since the save began, asked at each step in place of the real clock.
    static void SetClock(std::function<std::int64_t()> clock);

    static constexpr std::int64_t ShowAfterMs = 500;

private:
    QWidget* parent;
    std::string name, caption; // caption: the box's title, as the message boxes have it
    QElapsedTimer timer;
    QPointer<QProgressDialog> dialog;
    bool cancelled = false;
};
