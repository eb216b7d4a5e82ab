// Renders an SVG into a square PNG; the build makes the application icon with it.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() != 4) {
        std::fprintf(stderr, "usage: plugwell-render-icon SOURCE.svg TARGET.png SIZE\n");
        return 2;
    }
    QSvgRenderer renderer(arguments.at(1));
    const int size = arguments.at(3).toInt();
    if (!renderer.isValid() || size <= 0) {
        std::fprintf(stderr, "plugwell-render-icon: cannot render %s\n", qPrintable(arguments.at(1)));
        return 1;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
    }
    if (!image.save(arguments.at(2), "PNG")) {
        std::fprintf(stderr, "plugwell-render-icon: cannot write %s\n", qPrintable(arguments.at(2)));
        return 1;
    }
    return 0;
}
