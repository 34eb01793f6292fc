/*
 * Tahoma is tried in three steps, installed, loaded from Wine's font files, then mapped to
 * substitutes, while Arial is only checked and mapped.
 */
#include "fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

namespace {

bool Installed(const QString& family) {
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

}  // namespace

void InstallFontSubstitutes() {
    // fonts-wine puts its faces outside fontconfig's folders, so Qt only finds
    // them when told.
    if (!Installed(QStringLiteral("Tahoma"))) {
        for (const char* file : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"})
            QFontDatabase::addApplicationFont(QString::fromLatin1(file));
    }
    // Asked again because the files may be absent; Installed fetches the family list anew, so a
    // face just loaded counts and needs no substitute.
    if (!Installed(QStringLiteral("Tahoma")))
        QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                                   {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    if (!Installed(QStringLiteral("Arial")))
        QFont::insertSubstitutions(QStringLiteral("Arial"),
                                   {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")});
}
