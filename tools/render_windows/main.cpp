// Renders every window of the client in its main states to PNG files, offscreen, so that
// anyone can look at what the client shows without a desktop.
//
//   render_windows OUTPUT-FOLDER [WINDOW...]
//   render_windows --check OUTPUT-FOLDER   (renders all; fails when a window wrote no picture)

#include "render_registry.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QWidget>

#include <cstdio>
#include <exception>
#include <map>

namespace rilo::render {
std::map<QString, TRenderer>& Renderers();
}

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    QStringList arguments = QApplication::arguments().mid(1);
    const bool check = !arguments.isEmpty() && arguments.first() == u"--check";
    if (check)
        arguments.removeFirst();
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: render_windows [--check] OUTPUT-FOLDER [WINDOW...]\n");
        return 2;
    }
    const QString folder = arguments.takeFirst();
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "render_windows: cannot make %s\n", qPrintable(folder));
        return 1;
    }

    int failures = 0;
    for (const auto& [window, renderer] : rilo::render::Renderers()) {
        if (!arguments.isEmpty() && !arguments.contains(window))
            continue;
        rilo::render::TShots shots(folder, window);
        try {
            renderer(shots);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "render_windows: %s: %s\n", qPrintable(window), error.what());
            ++failures;
            continue;
        }
        if (shots.Files().isEmpty()) {
            std::fprintf(stderr, "render_windows: %s wrote no picture\n", qPrintable(window));
            ++failures;
        }
        for (const QString& file : shots.Files()) {
            if (check && QImage(file).isNull()) {
                std::fprintf(stderr, "render_windows: %s is no picture\n", qPrintable(file));
                ++failures;
            }
            std::printf("%s\n", qPrintable(file));
        }
        // Windows a renderer left open go before the next one starts.
        for (QWidget* widget : QApplication::topLevelWidgets())
            widget->deleteLater();
        QApplication::processEvents();
    }
    return failures == 0 ? 0 : 1;
}
