// The least a Qt Widgets program does before its first picture: a main
// window with a menu bar and a status line, maximised, whose one widget
// fills itself with the colour the probe looks for. Its launch to first
// picture is the floor under any editor built on the same toolkit.
//   first-picture-floor
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QWidget>

namespace {

class TFilled final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 0, 255)); }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QMainWindow window;
    for (const char* title : {"&File", "&Edit", "&View", "&Help"})
        window.menuBar()->addMenu(title)->addAction("Item");
    window.setCentralWidget(new TFilled);
    window.statusBar()->showMessage("Ready");
    window.showMaximized();
    return application.exec();
}
