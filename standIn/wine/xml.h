// A small XML reader for the host's bundle descriptions (PackageContents.xml):
// elements, attributes, text, comments, processing instructions and CDATA,
// the five named entities and character references. No DOCTYPE, no
// namespaces beyond names with colons.
#pragma once

#include "win32.h"

struct XmlAttribute {
    const WCHAR* name;
    const WCHAR* value;
    XmlAttribute* next;
};

struct XmlElement {
    const WCHAR* name;
    XmlAttribute* attributes;
    XmlElement* children;
    XmlElement* next;
    const WCHAR* text;  // its own text, entities replaced, blanks around it taken away
    int line;
};

// The root element of the text; null when the text is no well-formed XML
// of that kind, and then error says why and where ("line 3: ...").
XmlElement* readXml(const WCHAR* text, const WCHAR** error);
// An attribute's value, null when the element has none of that name.
const WCHAR* xmlAttribute(const XmlElement* element, const WCHAR* name);
// The first child of that name after after (null: the first of all); null for none.
XmlElement* xmlChild(const XmlElement* element, const WCHAR* name, const XmlElement* after);
