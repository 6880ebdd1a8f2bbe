/*
 * Builds two small panels in code: a bold caption above a list box, and a bold caption above three
 * action labels that start hidden. Both constructors get the caption and the tight vertical layout
 * from the same two helpers, so the panels keep one look.
 */
#include "shell/tool_windows/browse_frames.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

QLabel* BoldCaption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Passing the widget to the constructor installs the layout on it and hands over ownership, so
// callers only add their widgets.
QVBoxLayout* TightColumn(QWidget* widget)
{
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    return layout;
}

} // namespace

TframeListbox::TframeListbox(const QString& caption, QWidget* parent)
    : QWidget(parent)
    , lblCaption(BoldCaption(caption, this))
    , lstBox(new QListWidget(this))
{
    setObjectName(u"frameListbox"_s);
    lblCaption->setObjectName(u"lblCaption"_s);
    lstBox->setObjectName(u"lstBox"_s);
    QVBoxLayout* layout = TightColumn(this);
    layout->addWidget(lblCaption);
    layout->addWidget(lstBox, 1);
}

TframeObjectActions::TframeObjectActions(QWidget* parent)
    : QWidget(parent)
    , lblCaption(BoldCaption(u"可执行的操作:"_s, this))
    , lblRegister(new QLabel(u"注册这个服务"_s, this))
    , lblSearch(new QLabel(u"使用这个服务查找"_s, this))
    , lblConference(new QLabel(u"加入这个会议"_s, this))
{
    setObjectName(u"frameObjectActions"_s);
    lblCaption->setObjectName(u"lblCaption"_s);
    lblRegister->setObjectName(u"lblRegister"_s);
    lblSearch->setObjectName(u"lblSearch"_s);
    lblConference->setObjectName(u"lblConference"_s);
    QVBoxLayout* layout = TightColumn(this);
    layout->addWidget(lblCaption);
    for (QLabel* entry : { lblRegister, lblSearch, lblConference }) {
        entry->setIndent(10);
        layout->addWidget(entry);
    }
    // Child labels would otherwise appear together with the panel. Hidden entries take no room in
    // the layout, so at first only the caption shows.
    HideAll();
}

void TframeObjectActions::HideAll()
{
    lblRegister->hide();
    lblSearch->hide();
    lblConference->hide();
}

} // namespace rilo
