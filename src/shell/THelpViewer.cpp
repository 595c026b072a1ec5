/*
 * Builds a modeless window around a text browser and keeps its buttons and title in step with it.
 * Show and followed links set the browser's source; the browser's own history then enables the
 * Back and Forward buttons through its signals. Show can be called again on the same viewer, which
 * loads the new page into the browser already there.
 */
#include "shell/THelpViewer.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

THelpViewer::THelpViewer(QWidget* parent) : QDialog(parent)
{
    setObjectName("HelpViewer");
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    back = new QToolButton(this);
    back->setText(tr("< Back"));
    back->setEnabled(false);
    forward = new QToolButton(this);
    forward->setText(tr("Forward >"));
    forward->setEnabled(false);
    buttons->addWidget(back);
    buttons->addWidget(forward);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    browser = new QTextBrowser(this);
    // Our pages link to each other; anything else goes to the desktop, if it can.
    browser->setOpenLinks(false);
    layout->addWidget(browser, 1);
    connect(browser, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
        // A relative link is resolved against the page on view: from /help/a.html, b.html becomes
        // /help/b.html.
        if (link.isLocalFile() || link.isRelative())
            browser->setSource(browser->source().resolved(link));
        else
            QDesktopServices::openUrl(link);
    });
    connect(back, &QToolButton::clicked, browser, &QTextBrowser::backward);
    connect(forward, &QToolButton::clicked, browser, &QTextBrowser::forward);
    connect(browser, &QTextBrowser::backwardAvailable, back, &QToolButton::setEnabled);
    connect(browser, &QTextBrowser::forwardAvailable, forward, &QToolButton::setEnabled);
    // The title follows the source however it changed, so going back renames the window too.
    connect(browser, &QTextBrowser::sourceChanged, this,
            [this] { setWindowTitle(browser->documentTitle().isEmpty() ? tr("Help") : browser->documentTitle()); });
    resize(720, 560);
}

void THelpViewer::Show(const QUrl& page)
{
    browser->setSource(page);
    show();
    raise();
    activateWindow();
}
