#pragma once

#include <QByteArray>

namespace rilo::callagent {

// The text of an XML attribute value between double quotes: the five special characters
// become entity references, so no value can end the attribute or open an element.
QByteArray EscapeAttribute(const QByteArray& value);

} // namespace rilo::callagent
