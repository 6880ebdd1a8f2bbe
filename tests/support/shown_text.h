#pragma once

// What a label or a tool tip puts on the screen: markup is read the way Qt reads it, so a text
// from outside that took effect as markup reads differently from what was sent.

#include <QLabel>
#include <QString>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace rilo::test {

// A name a hostile peer may choose: a heading, a picture and a link.
inline const QString kMarkupName
    = QStringLiteral("<h1>Big</h1><img src=\"http://127.0.0.1/p.png\"><a href=\"file:///etc\">x</a>");

// The tool tip's text as shown (a tip that looks like markup is read as markup).
inline QString ShownTip(const QString& tip)
{
    return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
}

// The label's text as shown.
inline QString ShownText(const QLabel& label)
{
    const bool rich = label.textFormat() == Qt::RichText
        || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
    return rich ? QTextDocumentFragment::fromHtml(label.text()).toPlainText() : label.text();
}

} // namespace rilo::test
