#pragma once

#include <QDir>
#include <QString>

namespace rilo::test {

// Makes the folder the working folder for the life of the object and then puts the old one
// back, also when a failed assertion ends the test early.
class ScopedCurrentFolder {
public:
    explicit ScopedCurrentFolder(const QString& folder)
        : saved_(QDir::currentPath())
        , entered_(QDir::setCurrent(folder))
    {
    }
    ~ScopedCurrentFolder() { QDir::setCurrent(saved_); }
    ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
    ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

    // Whether the folder became the working folder.
    bool Entered() const { return entered_; }

private:
    QString saved_;
    bool entered_;
};

} // namespace rilo::test
