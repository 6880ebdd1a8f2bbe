#pragma once

// The language the windows are shown in, from the preference "locale" ("zh_CN", "zh_TW",
// "en", ...): the program's default locale, and Qt's own texts (the buttons of its dialogs)
// from its translation catalogues when they are installed.

#include <QString>
#include <QStringList>

namespace rilo {

// The folders searched for Qt's catalogues: Qt's own translations folder.
QStringList QtTranslationFolders();

// Makes the language of the locale name the program's; false (nothing changed) when the name
// names no language. A language without a catalogue in the folders still sets the locale.
bool UseFormLanguage(const QString& locale, const QStringList& folders = QtTranslationFolders());

// Qt's own texts in the language of the string table (simplified Chinese, traditional under
// code page 950) whatever the system's locale, until a preference chooses another; the
// program's locale stays the system's.
void UseDialogLanguage(int codePage, const QStringList& folders = QtTranslationFolders());

} // namespace rilo
