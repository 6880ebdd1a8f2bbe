/*
 * Measures and cuts text by its size in the system code page, converting one character at a time
 * so that the byte count grows with the cut position.
 */
#include "conversations/code_page_text.h"

#include "platform/system_text.h"

namespace rilo {

int CodePageLength(const QString& text)
{
    return static_cast<int>(WideToAnsi(text).size());
}

QString LeftCodePageBytes(const QString& text, int maxBytes)
{
    int used = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        // One character: a surrogate pair stays whole.
        const qsizetype size = text.at(end).isHighSurrogate() && end + 1 < text.size() ? 2 : 1;
        const int bytes = CodePageLength(text.mid(end, size));
        // With maxBytes 3 under 936, two Chinese characters need 2 + 2 bytes, so only the first is
        // kept.
        if (used + bytes > maxBytes)
            break;
        used += bytes;
        end += size;
    }
    return text.left(end);
}

} // namespace rilo
