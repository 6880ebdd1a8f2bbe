/*
 * Loads, merges and saves XML element trees. MergeUpdateFile reads both files, lets MergeNode fold
 * the children of the update's root into the preferences' root, saves the result and only then
 * deletes the update. The "f" attribute steers the merge, and CopyWithoutFlag keeps it out of the
 * elements that are added.
 */
#include "ui/public_function_xml.h"

#include "core/session_context.h"
#include "core/xml_tag.h"
#include "core/xml_tag_parser.h"
#include "core/xml_utils.h"
#include "text/language_strings.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

const QString kFlag = u"f"_s;

} // namespace

std::unique_ptr<TXMLTag> LoadXmlFile(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return nullptr;
    TXMLTagParser parser;
    parser.ParseFile(path);
    return parser.PopTag();
}

bool SaveXmlFile(const TXMLTag* element, const QString& path, TSessionUi* ui, const TFreeSpaceProbe& probe)
{
    if (!element || path.isEmpty())
        return false;
    const QByteArray bytes = XmlFileBytes(*element);
    if (!HasFreeDiskSpace(path, bytes.size(), probe)) {
        if (ui)
            ui->ShowRiser(LangStr("RiloMain", "103_msg"));
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failure
    // halfway leaves the previous file as it was.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

std::unique_ptr<TXMLTag> CopyWithoutFlag(const TXMLTag& update)
{
    auto copy = std::make_unique<TXMLTag>(update.GetName());
    for (const auto& attribute : update.Attributes()) {
        if (attribute->Name != kFlag)
            copy->SetAttr(attribute->Name, attribute->Value);
    }
    // Tags are copied recursively and text is taken over in its order between them; nodes of other
    // kinds are left out.
    for (const auto& node : update.Nodes()) {
        if (node->IsTag())
            copy->AddNode(CopyWithoutFlag(static_cast<const TXMLTag&>(*node)));
        else if (node->GetNodeType() == xml_node_text)
            copy->AddText(static_cast<const TXMLCData&>(*node).GetData());
    }
    return copy;
}

void MergeNode(TXMLTag& target, const TXMLTag& update)
{
    // The first child of that name stands for the element in everything but an "add", which
    // compares the text of all entries with the name.
    TXMLTag* existing = target.FirstChild(update.GetName());
    if (!existing) {
        target.AddNode(CopyWithoutFlag(update));
        return;
    }
    const QString flag = update.GetAttr(kFlag);
    // With entries A and B in the target, adding B ends at the return below, while adding C
    // appends a third entry.
    if (flag == u"add"_s) {
        const QString text = update.Text();
        for (const TXMLTag* entry : target.ChildTagsNamed(update.GetName())) {
            if (entry->Text() == text)
                return;
        }
        // The copy is whole: its children are not merged into another entry of the list.
        target.AddNode(CopyWithoutFlag(update));
        return;
    }
    if (flag == u"mod"_s) {
        for (const auto& attribute : update.Attributes()) {
            if (attribute->Name != kFlag)
                existing->SetAttr(attribute->Name, attribute->Value);
        }
        // A "mod" without text clears the text.
        existing->ClearText();
        if (const QString text = update.Text(); !text.isEmpty())
            existing->AddText(text);
    }
    // Reached after a "mod" and also for an element with no flag or an unknown one. Such an
    // element changes nothing itself and only leads down to its children.
    for (const TXMLTag* child : update.ChildTags())
        MergeNode(*existing, *child);
}

bool MergeUpdateFile(
    const QString& prefsPath, const QString& updatePath, TSessionUi* ui, const TFreeSpaceProbe& probe)
{
    const std::unique_ptr<TXMLTag> update = LoadXmlFile(updatePath);
    if (!update)
        return false;
    const std::unique_ptr<TXMLTag> prefs = LoadXmlFile(prefsPath);
    if (!prefs)
        return false;
    // An update root without nodes has nothing to save, so its file is removed straight away. The
    // names of the two roots are not compared.
    if (update->Nodes().Count() > 0) {
        for (const TXMLTag* child : update->ChildTags())
            MergeNode(*prefs, *child);
        // An update that did not reach the file is tried again at the next start.
        if (!SaveXmlFile(prefs.get(), prefsPath, ui, probe))
            return false;
    }
    return QFile::remove(updatePath);
}

} // namespace rilo
