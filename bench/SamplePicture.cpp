// kolvara-sample-picture OUT.jpg [WIDTH HEIGHT]: writes a photo-like JPEG
// (sky, sun, hills, fine noise) for demonstrations and benchmarks.
#include <QGuiApplication>
#include <QImage>
#include <cmath>
#include <cstdio>
#include <random>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT.jpg [WIDTH HEIGHT]\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // A size counts only when both numbers are given: with WIDTH alone argc is 3, and the picture
    // stays 4000 by 3000.
    const int w = argc >= 4 ? std::atoi(argv[2]) : 4000;
    const int h = argc >= 4 ? std::atoi(argv[3]) : 3000;
    QImage image(w, h, QImage::Format_RGB32);
    // The fixed seed repeats the same noise on every run, so pictures of one size stay comparable.
    std::mt19937 random(12345);
    std::normal_distribution<double> noise(0.0, 6.0);
    const double sunX = 0.7 * w, sunY = 0.25 * h, sunR = 0.08 * std::min(w, h);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const double fy = double(y) / h;
        for (int x = 0; x < w; ++x) {
            const double fx = double(x) / w;
            // Sky from deep blue to pale orange near the horizon.
            double r = 40 + 200 * fy, g = 90 + 110 * fy, b = 200 - 60 * fy;
            const double d = std::hypot(x - sunX, y - sunY);
            // Glow is 1 at the sun's centre and fades with distance. At 4000 by 3000 sunR is 240,
            // so 720 pixels out it is about 0.37 and adds some 44 to red.
            const double glow = std::exp(-d / (3 * sunR));
            r += 120 * glow;
            g += 90 * glow;
            b += 20 * glow;
            if (d < sunR) r = 255, g = 240, b = 200;
            // Two ranges of hills with a textured surface.
            const double hill1 =
                0.62 + 0.08 * std::sin(fx * 7.0) + 0.03 * std::sin(fx * 23.0 + 1.0);
            const double hill2 =
                0.78 + 0.05 * std::sin(fx * 11.0 + 2.0) + 0.02 * std::sin(fx * 41.0);
            // fy grows downwards, and the nearer range is tested first because the two can
            // overlap: hill1 reaches down to 0.73 while hill2 can rise to 0.71.
            if (fy > hill2) {
                const double t = std::sin(x * 0.05) * std::sin(y * 0.07);
                r = 50 + 30 * t, g = 110 + 40 * t + 60 * (fy - hill2), b = 40;
            } else if (fy > hill1) {
                r = 90 + 40 * (fy - hill1), g = 120, b = 110 + 30 * std::sin(x * 0.01);
            }
            // Each channel draws its own noise, which gives coloured grain rather than grey.
            r += noise(random), g += noise(random), b += noise(random);
            auto clamp = [](double v) {
                return int(std::lround(std::fmin(255.0, std::fmax(0.0, v))));
            };
            // Clamping must come before packing, since qRgb keeps only the low eight bits: red 255
            // plus noise of 4 would wrap to 3.
            row[x] = qRgb(clamp(r), clamp(g), clamp(b));
        }
    }
    if (!image.save(QString::fromLocal8Bit(argv[1]), "JPEG", 90)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
