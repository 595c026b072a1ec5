#pragma once

#include <QDialog>
#include <QUrl>

class QTextBrowser;
class QToolButton;

// The help pages in a window of the program's own, for desktops where no
// browser opens them: links followed, back and forward, the page's title
// as the window's. One viewer serves every help command.
class THelpViewer final : public QDialog {
    Q_OBJECT

public:
    explicit THelpViewer(QWidget* parent);

    // Shows the page and brings the window up.
    void Show(const QUrl& page);

    QTextBrowser* Browser() const { return browser; }
    QToolButton* BackButton() const { return back; }
    QToolButton* ForwardButton() const { return forward; }

private:
    QTextBrowser* browser;
    QToolButton* back;
    QToolButton* forward;
};
