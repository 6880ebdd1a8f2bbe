#pragma once

// The windows the render tool knows. Each render_*.cpp file of this folder registers the
// windows of one area with RILO_RENDER; the tool renders them offscreen to PNG files.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

namespace rilo {
class TJabberSession;
class TXMLTag;
}

namespace rilo::render {

// Where the pictures of one window go: "<window>-<state>.png" in the output folder.
class TShots {
public:
    TShots(QString folder, QString window);

    // Lays the widget out, shows it offscreen and writes what the user would see. A widget
    // that is not a window yet is shown as one.
    void Shot(const QString& state, QWidget& widget);

    const QStringList& Files() const { return files_; }

private:
    QString folder_;
    QString window_;
    QStringList files_;
};

using TRenderer = std::function<void(TShots&)>;

// Adds a window to the tool; returns true so that a file-scope constant can hold the call.
bool Register(const char* window, TRenderer renderer);

// Loads the user-interface texts (code page 936) unless they are loaded.
void EnsureLanguageStrings();

// The first element of the XML text (null for none), for fixtures written as XML.
std::unique_ptr<TXMLTag> ParseXml(const QString& xml);

// Gives the session the account's profile "main" and makes it the active one; the resource
// only when one is given.
void ActivateAccount(
    TJabberSession& session, const QString& user, const QString& server, const QString& resource = {});

} // namespace rilo::render

#define RILO_RENDER_CONCAT2(a, b) a##b
#define RILO_RENDER_CONCAT(a, b) RILO_RENDER_CONCAT2(a, b)
// RILO_RENDER("toast") { shots.Shot("plain", widget); }
// (A counter, not the line, names the functions: units may be compiled together.)
#define RILO_RENDER(window) RILO_RENDER_AT(window, __COUNTER__)
#define RILO_RENDER_AT(window, id)                                                                 \
    static void RILO_RENDER_CONCAT(RenderWindow_, id)(::rilo::render::TShots & shots);             \
    [[maybe_unused]] static const bool RILO_RENDER_CONCAT(renderRegistered_, id)                   \
        = ::rilo::render::Register(window, RILO_RENDER_CONCAT(RenderWindow_, id));                 \
    static void RILO_RENDER_CONCAT(RenderWindow_, id)([[maybe_unused]] ::rilo::render::TShots & shots)
