/*
 * Runs the server as a console program: parses the options, starts listening, prints the address
 * and enters the Qt event loop. The exit code is 2 for bad options and 1 when the server cannot
 * start.
 */
#include "dev_cloud_options.h"
#include "dev_cloud_server.h"

#include <QGuiApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    // Painting needs a GUI application but no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // Has to happen before QGuiApplication is constructed, which loads the platform plugin; a
        // value already in the environment wins.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("dev_cloud"));

    devcloud::DevCloudOptions options;
    QString error;
    QString help;
    if (!options.parse(QGuiApplication::arguments(), &error, &help)) {
        // A failed parse that carries help text counts as success.
        if (!help.isEmpty()) {
            QTextStream(stdout) << help;
            return 0;
        }
        QTextStream(stderr) << "dev_cloud: " << error << "\nTry dev_cloud --help.\n";
        return 2;
    }
    devcloud::DevCloudServer server(options);
    if (!server.start(&error)) {
        QTextStream(stderr) << "dev_cloud: " << error << '\n';
        return 1;
    }
    QTextStream(stdout) << "dev_cloud: serving " << server.baseUrl() << " (state in " << options.stateDir << ")"
                        << Qt::endl;
    return app.exec();
}
