/*
 * Reads an XML text in one pass into a tree of elements, whose attributes and children are linked
 * lists in document order. readXml skips what may stand before the root, then readElement takes a
 * start tag and hands over to readContent, which calls readElement again for a child. One Reader
 * passes through all of them with the position, the line and the first error; a false or null
 * result means the error is set and is passed straight up. Names, texts and nodes live in the
 * host's arena, so a failed read frees nothing. xmlAttribute and xmlChild search the tree.
 */
#include "xml.h"

#include "hostCore.h"
#include "lines.h"

namespace {

struct Reader {
    // The next character not yet read; a null character ends the text.
    const WCHAR* at;
    // Counted from 1 by step alone, so code that moves the position directly may do so only over
    // markers without a line feed.
    int line;
    const WCHAR* error;
};

// Keeps the first message and ignores later ones, so the line named is where reading first went
// wrong. Always false, so that a bool reader can return it directly.
bool fail(Reader& reader, const WCHAR* what) {
    if (reader.error == nullptr) {
        Line line;
        startLine(line, L"line ");
        addNumber(line, reader.line);
        add(line, L": ");
        add(line, what);
        // The message is built in a local Line, so it is copied, terminator included, to outlive
        // this call.
        WCHAR* kept = static_cast<WCHAR*>(hostAllocate((line.length + 1) * 2));
        for (int i = 0; i <= line.length; i++)
            kept[i] = line.text[i];
        reader.error = kept;
    }
    return false;
}

// Must not be called at the terminating null, which it would step over.
void step(Reader& reader) {
    if (*reader.at == '\n')
        reader.line++;
    reader.at++;
}

// A text that ends early differs at its null, so nothing past the end is read.
bool startsWith(const WCHAR* at, const WCHAR* text) {
    for (; *text; at++, text++) {
        if (*at != *text)
            return false;
    }
    return true;
}

bool isBlank(WCHAR c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void skipBlanks(Reader& reader) {
    while (isBlank(*reader.at))
        step(reader);
}

// Everything from 0x80 up is taken without looking closer. A colon is an ordinary character here:
// a prefix stays part of the name and is compared with it.
bool isNameStart(WCHAR c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

bool isNameChar(WCHAR c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Text grown piece by piece in the host's arena.
struct Growing {
    // Null until the first character is added, which trimmed and readElement have to allow for.
    WCHAR* text;
    int length;
    // Counts the terminator as well.
    int room;
};

void grow(Growing& growing, WCHAR c) {
    // Room goes 64, 128, 256 and so on: 63 characters and the terminator fill the first block, and
    // the 64th character moves the text to the next. The old block stays in the arena.
    if (growing.length + 1 >= growing.room) {
        int room = growing.room < 64 ? 64 : growing.room * 2;
        WCHAR* bigger = static_cast<WCHAR*>(hostAllocate(room * 2));
        for (int i = 0; i < growing.length; i++)
            bigger[i] = growing.text[i];
        growing.text = bigger;
        growing.room = room;
    }
    growing.text[growing.length++] = c;
    growing.text[growing.length] = 0;
}

const WCHAR* readName(Reader& reader) {
    // With one character certain, the name returned is never null, so null can stand for failure.
    if (!isNameStart(*reader.at)) {
        fail(reader, L"a name was expected");
        return nullptr;
    }
    Growing name{nullptr, 0, 0};
    while (isNameChar(*reader.at)) {
        grow(name, *reader.at);
        step(reader);
    }
    return name.text;
}

// After &: amp; lt; gt; quot; apos; #NN; #xNN;
bool readEntity(Reader& reader, Growing& into) {
    // The semicolon is part of the match, so &ampx is not taken for &amp;.
    const WCHAR* const names[] = {L"amp;", L"lt;", L"gt;", L"quot;", L"apos;"};
    const WCHAR chars[] = {'&', '<', '>', '"', '\''};
    for (int i = 0; i < 5; i++) {
        if (startsWith(reader.at, names[i])) {
            reader.at += textLength(names[i]);
            grow(into, chars[i]);
            return true;
        }
    }
    if (*reader.at != '#')
        return fail(reader, L"an unknown entity");
    step(reader);
    bool hex = *reader.at == 'x';
    if (hex)
        step(reader);
    unsigned code = 0;
    int digits = 0;
    // Stopping once code is past 0x10FFFF keeps the multiplication from overflowing, however many
    // digits follow. For &#x41; code goes 4, then 4 * 16 + 1 = 65, the letter A.
    for (;; step(reader), digits++) {
        WCHAR c = *reader.at;
        int value = c >= '0' && c <= '9' ? c - '0' : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : hex && c >= 'A' && c <= 'F'                                 ? c - 'A' + 10
                                                                                : -1;
        if (value < 0 || code > 0x10FFFF)
            break;
        code = code * (hex ? 16 : 10) + value;
    }
    // Zero would end the text early, and 0xD800 to 0xDFFF are halves of surrogate pairs, not
    // characters.
    if (digits == 0 || *reader.at != ';' || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
        return fail(reader, L"a character reference that names no character");
    step(reader);
    // Above 0xFFFF a character takes two units: 0x1F600 leaves 0xF600, which gives 0xD83D and
    // 0xDE00.
    if (code >= 0x10000) {
        code -= 0x10000;
        grow(into, static_cast<WCHAR>(0xD800 + (code >> 10)));
        grow(into, static_cast<WCHAR>(0xDC00 + (code & 0x3FF)));
    } else {
        grow(into, static_cast<WCHAR>(code));
    }
    return true;
}

// Up to and past the end marker; false when the text ends first.
bool skipPast(Reader& reader, const WCHAR* end, const WCHAR* what) {
    // Goes by step rather than jumping, so that line feeds inside a comment are counted.
    while (*reader.at != 0 && !startsWith(reader.at, end))
        step(reader);
    if (*reader.at == 0)
        return fail(reader, what);
    reader.at += textLength(end);
    return true;
}

// Comments, processing instructions and blanks, where markup may stand.
bool skipMisc(Reader& reader) {
    for (;;) {
        skipBlanks(reader);
        // Tested before <!, which a comment also begins with.
        if (startsWith(reader.at, L"<!--")) {
            if (!skipPast(reader, L"-->", L"a comment that is never closed"))
                return false;
        } else if (startsWith(reader.at, L"<?")) {
            if (!skipPast(reader, L"?>", L"a processing instruction that is never closed"))
                return false;
        } else if (startsWith(reader.at, L"<!")) {
            return fail(reader, L"a declaration the reader does not take (DOCTYPE)");
        } else {
            return true;
        }
    }
}

// Null when the element held no text, "" when it held blanks alone. It cuts the end in place and
// returns a pointer into the same block.
const WCHAR* trimmed(const Growing& text) {
    if (text.text == nullptr)
        return nullptr;
    int start = 0;
    int end = text.length;
    while (start < end && isBlank(text.text[start]))
        start++;
    while (end > start && isBlank(text.text[end - 1]))
        end--;
    text.text[end] = 0;
    return text.text + start;
}

XmlElement* readElement(Reader& reader, int depth);

// Starts just past the start tag and ends just past the matching end tag. Text on both sides of a
// child is joined: a<b/>c gives ac.
bool readContent(Reader& reader, XmlElement* element, int depth) {
    Growing text{nullptr, 0, 0};
    // Points at the link the next child goes into, first children and then the last child's next,
    // so appending needs no walk and keeps the order.
    XmlElement** last = &element->children;
    for (;;) {
        WCHAR c = *reader.at;
        if (c == 0)
            return fail(reader, L"the text ends inside an element");
        if (startsWith(reader.at, L"</")) {
            reader.at += 2;
            const WCHAR* name = readName(reader);
            if (name == nullptr)
                return false;
            if (!sameText(name, element->name))
                return fail(reader, L"an end tag of another element");
            skipBlanks(reader);
            if (*reader.at != '>')
                return fail(reader, L"an end tag that is never closed");
            step(reader);
            element->text = trimmed(text);
            return true;
        }
        // Has to come before the <! test below, since skipMisc would refuse it as a declaration.
        // Inside the section < and & are plain text.
        if (startsWith(reader.at, L"<![CDATA[")) {
            reader.at += 9;
            while (*reader.at != 0 && !startsWith(reader.at, L"]]>")) {
                grow(text, *reader.at);
                step(reader);
            }
            if (*reader.at == 0)
                return fail(reader, L"a CDATA section that is never closed");
            reader.at += 3;
        } else if (startsWith(reader.at, L"<!--") || startsWith(reader.at, L"<?") || startsWith(reader.at, L"<!")) {
            if (!skipMisc(reader))
                return false;
        } else if (c == '<') {
            XmlElement* child = readElement(reader, depth + 1);
            if (child == nullptr)
                return false;
            *last = child;
            last = &child->next;
        } else if (c == '&') {
            step(reader);
            if (!readEntity(reader, text))
                return false;
        } else {
            grow(text, c);
            step(reader);
        }
    }
}

// Called with the position at <. Null means failure, with the error already set.
XmlElement* readElement(Reader& reader, int depth) {
    // Bounds the recursion between readElement and readContent, and so the stack. The root is at
    // 0, so 65 levels are read.
    if (depth > 64) {
        fail(reader, L"elements nested deeper than the reader goes");
        return nullptr;
    }
    step(reader);  // <
    XmlElement* element = static_cast<XmlElement*>(hostAllocate(sizeof(XmlElement)));
    *element = XmlElement{nullptr, nullptr, nullptr, nullptr, nullptr, reader.line};
    element->name = readName(reader);
    if (element->name == nullptr)
        return nullptr;
    XmlAttribute** last = &element->attributes;
    for (;;) {
        // Noted before the blanks are skipped, because an attribute needs one in front of it while
        // > and /> do not: x="1"y="2" is refused.
        bool blank = isBlank(*reader.at);
        skipBlanks(reader);
        if (startsWith(reader.at, L"/>")) {
            reader.at += 2;
            return element;
        }
        if (*reader.at == '>') {
            step(reader);
            return readContent(reader, element, depth) ? element : nullptr;
        }
        if (!blank) {
            fail(reader, L"an attribute must follow a blank");
            return nullptr;
        }
        const WCHAR* name = readName(reader);
        if (name == nullptr)
            return nullptr;
        // The list is complete and ends in null after each attribute, so the search works on the
        // half-read element.
        if (xmlAttribute(element, name) != nullptr) {
            fail(reader, L"an attribute given twice");
            return nullptr;
        }
        skipBlanks(reader);
        if (*reader.at != '=') {
            fail(reader, L"an attribute without a value");
            return nullptr;
        }
        step(reader);
        skipBlanks(reader);
        WCHAR quote = *reader.at;
        if (quote != '"' && quote != '\'') {
            fail(reader, L"an attribute value without quotes");
            return nullptr;
        }
        step(reader);
        Growing value{nullptr, 0, 0};
        // Makes the block exist and then counts it as empty, so x="" gives "" and not null, which
        // xmlAttribute returns for a missing attribute.
        grow(value, 0);
        value.length = 0;
        while (*reader.at != quote) {
            if (*reader.at == 0 || *reader.at == '<') {
                fail(reader, L"an attribute value that is never closed");
                return nullptr;
            }
            // A referenced character goes in as it is: &#10; stays a line feed, while a line feed
            // typed in the value becomes a space.
            if (*reader.at == '&') {
                step(reader);
                if (!readEntity(reader, value))
                    return nullptr;
            } else {
                // Blanks in a value read as spaces.
                grow(value, isBlank(*reader.at) ? ' ' : *reader.at);
                step(reader);
            }
        }
        step(reader);
        XmlAttribute* attribute = static_cast<XmlAttribute*>(hostAllocate(sizeof(XmlAttribute)));
        *attribute = XmlAttribute{name, value.text, nullptr};
        *last = attribute;
        last = &attribute->next;
    }
}

}  // namespace

// On success the error is set to null; otherwise it holds the message and the result is null.
XmlElement* readXml(const WCHAR* text, const WCHAR** error) {
    Reader reader{text, 1, nullptr};
    XmlElement* root = nullptr;
    if (skipMisc(reader)) {
        if (*reader.at != '<')
            fail(reader, L"no root element");
        else
            root = readElement(reader, 0);
    }
    // If skipMisc fails here, root is still set; the test of the error at the end makes the result
    // null.
    if (root != nullptr && skipMisc(reader) && *reader.at != 0) {
        fail(reader, L"more than the root element");
        root = nullptr;
    }
    *error = reader.error;
    return reader.error == nullptr ? root : nullptr;
}

const WCHAR* xmlAttribute(const XmlElement* element, const WCHAR* name) {
    for (const XmlAttribute* a = element->attributes; a != nullptr; a = a->next) {
        if (sameText(a->name, name))
            return a->value;
    }
    return nullptr;
}

// Null for after finds the first match, and passing the last match finds the next. It must be a
// child of the same element, since the search then follows its next links alone.
XmlElement* xmlChild(const XmlElement* element, const WCHAR* name, const XmlElement* after) {
    for (XmlElement* child = after != nullptr ? after->next : element->children; child != nullptr;
         child = child->next) {
        if (sameText(child->name, name))
            return child;
    }
    return nullptr;
}
