// Watches the X screen until a solid rectangle of one colour shows on it:
//   ScreenProbe RED GREEN BLUE WIDTH HEIGHT SECONDS
// Exits 0 once some HEIGHT rows each hold WIDTH neighbouring pixels of the
// colour, 1 when SECONDS pass first (the bound of a failing run, never the
// measure of a passing one), 2 on bad arguments; without a screen Qt ends it.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

bool Shows(const QImage& image, QRgb colour, int width, int height)
{
    int rows = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int run = 0, longest = 0;
        for (int x = 0; x < image.width(); ++x) {
            run = (line[x] & 0xFFFFFF) == (colour & 0xFFFFFF) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        if (longest >= width && ++rows >= height)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: ScreenProbe RED GREEN BLUE WIDTH HEIGHT SECONDS\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QRgb colour = qRgb(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]));
    const int width = std::atoi(argv[4]), height = std::atoi(argv[5]);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[6]));
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 2;
    do {
        const QImage image = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        if (Shows(image, colour, width, height))
            return 0;
        QThread::msleep(250);
    } while (std::chrono::steady_clock::now() < end);
    return 1;
}
