// Decodes one image file with the Windows build's Qt and its plugins from the runtime folder
// and prints "<width>x<height>", or the reader's error with exit code 1.
//   image_probe.exe <file>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: image_probe <file>\n");
        return 2;
    }
    QImageReader reader(arguments.at(1));
    const QImage image = reader.read();
    if (image.isNull()) {
        std::fprintf(stderr, "image_probe: %s\n", qUtf8Printable(reader.errorString()));
        return 1;
    }
    std::printf("%dx%d\n", image.width(), image.height());
    return 0;
}
