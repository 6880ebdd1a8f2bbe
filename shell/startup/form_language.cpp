#include "shell/startup/form_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// The one catalogue installed on the application; a later choice replaces it.
QPointer<QTranslator> installed;

// Qt's catalogue of the language in place of the one before; none when no folder has one.
void InstallCatalogue(const QLocale& language, const QStringList& folders)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed.data();
    }
    auto* translator = new QTranslator(application);
    for (const QString& folder : folders) {
        if (translator->load(language, u"qtbase"_s, u"_"_s, folder)) {
            QCoreApplication::installTranslator(translator);
            installed = translator;
            return;
        }
    }
    delete translator;
}

} // namespace

QStringList QtTranslationFolders()
{
    return { QLibraryInfo::path(QLibraryInfo::TranslationsPath) };
}

bool UseFormLanguage(const QString& locale, const QStringList& folders)
{
    const QString& name = locale;
    const QLocale language(name);
    // QLocale turns a name it cannot read into "C".
    if (language.language() == QLocale::C && name != u"C"_s) {
        qWarning("the preference \"locale\" names no language: %s", qPrintable(locale));
        return false;
    }
    QLocale::setDefault(language);
    InstallCatalogue(language, folders);
    return true;
}

void UseDialogLanguage(int codePage, const QStringList& folders)
{
    InstallCatalogue(codePage == 950 ? QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan)
                                     : QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China),
        folders);
}

} // namespace rilo
