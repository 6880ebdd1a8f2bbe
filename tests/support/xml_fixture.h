#pragma once

#include "core/xml_tag.h"
#include "core/xml_tag_parser.h"

#include <QString>
#include <QXmlStreamReader>

#include <memory>
#include <stdexcept>

namespace rilo::test {

// Builds an element tree from XML text with Qt's reader, so tests of the tree and the path
// matcher can state their input as XML without relying on the project's own parser.
// Namespace declarations stay ordinary attributes, as the program keeps them.
inline std::unique_ptr<TXMLTag> XmlFixture(const QString& xml)
{
    QXmlStreamReader reader(xml);
    reader.setNamespaceProcessing(false);
    std::unique_ptr<TXMLTag> root;
    TXMLTag* current = nullptr;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            TXMLTag* tag;
            if (!current) {
                root = std::make_unique<TXMLTag>(reader.qualifiedName().toString());
                tag = root.get();
            } else {
                tag = current->AddChild(reader.qualifiedName().toString());
            }
            for (const auto& attr : reader.attributes())
                tag->SetAttr(attr.qualifiedName().toString(), attr.value().toString());
            for (const auto& decl : reader.namespaceDeclarations()) {
                const QString name = decl.prefix().isEmpty() ? QStringLiteral("xmlns")
                                                             : QStringLiteral("xmlns:") + decl.prefix().toString();
                tag->SetAttr(name, decl.namespaceUri().toString());
            }
            current = tag;
            break;
        }
        case QXmlStreamReader::EndElement:
            current = current->Parent();
            break;
        case QXmlStreamReader::Characters:
            if (current)
                current->AddText(reader.text().toString());
            break;
        default:
            break;
        }
    }
    if (reader.hasError() || !root)
        throw std::runtime_error("bad fixture XML: " + reader.errorString().toStdString());
    return root;
}

// The element the project's own parser makes of the text (null when it makes none).
inline std::unique_ptr<TXMLTag> ParsedXml(const QString& xml)
{
    TXMLTagParser parser;
    parser.ParseString(xml, QString());
    return parser.PopTag();
}

} // namespace rilo::test
