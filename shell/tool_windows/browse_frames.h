#pragma once

#include <QLabel>
#include <QListWidget>
#include <QWidget>

namespace rilo {

// A caption above a list of texts; the service browser shows an entity's namespaces in it.
class TframeListbox : public QWidget {
public:
    explicit TframeListbox(const QString& caption, QWidget* parent = nullptr);

    QLabel* lblCaption;
    QListWidget* lstBox;
};

// What can be done with an entity: an entry for each thing it offers, shown only then.
class TframeObjectActions : public QWidget {
public:
    explicit TframeObjectActions(QWidget* parent = nullptr);

    // Hides every entry.
    void HideAll();

    QLabel* lblCaption;
    QLabel* lblRegister;
    QLabel* lblSearch;
    QLabel* lblConference;
};

} // namespace rilo
