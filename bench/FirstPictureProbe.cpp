// Starts a program and tells how long it takes until its picture shows: a
// solid rectangle of one colour on the X screen, looked for every 5 ms.
//   first-picture-probe RED GREEN BLUE WIDTH HEIGHT SECONDS PROGRAM [ARGUMENT...]
// Prints the milliseconds from the start to the picture and exits 0, then
// ends the program; exits 1 when SECONDS pass first, 2 on bad arguments.
// scripts/bench-first-picture runs it for Sonival and a peer in turn.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// Some height rows each holding width neighbouring pixels of the colour.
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
    if (argc < 8) {
        std::fprintf(stderr, "usage: first-picture-probe RED GREEN BLUE WIDTH HEIGHT SECONDS PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QRgb colour = qRgb(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]));
    const int width = std::atoi(argv[4]), height = std::atoi(argv[5]);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 2;
    QStringList arguments;
    for (int i = 8; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    const auto start = std::chrono::steady_clock::now();
    program.start(QString::fromLocal8Bit(argv[7]), arguments);
    const auto end = start + std::chrono::seconds(std::atoi(argv[6]));
    int status = 1;
    do {
        const QImage image = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        if (Shows(image, colour, width, height)) {
            const auto now = std::chrono::steady_clock::now();
            std::printf("%.0f\n", std::chrono::duration<double, std::milli>(now - start).count());
            status = 0;
            break;
        }
        QThread::msleep(5);
    } while (std::chrono::steady_clock::now() < end);
    program.terminate();
    if (!program.waitForFinished(5000))
        program.kill();
    program.waitForFinished(5000);
    return status;
}
