// The built-in functions of strings, and of strings with holes.
#include "builtin.h"
#include "lispArguments.h"

#include "../cRuntime.h"

// Known parts and unknown ones make a string with holes: "Version 1.0 ‹menucmd›".
static Value* strcat(Value* arguments) {
    // Two passes over the arguments: the first checks them and adds up the lengths, the second
    // copies the characters into one buffer of that size. No arguments give an empty string.
    int size = 0;
    const Value* unknown = nullptr;
    for (Value* item = arguments; item != nullptr; item = item->rest) {
        // Only the first unknown part is kept, to pass on to the result; later ones add their
        // characters but need no string check.
        if (isUnknown(item->first) && unknown == nullptr)
            unknown = item->first;
        else if (!isUnknown(item->first) && !needString(item->first))
            return nullptr;
        size += textLength(charactersOf(item->first));
    }
    WCHAR* text = newText(size);
    int at = 0;
    for (Value* item = arguments; item != nullptr; item = item->rest) {
        for (const WCHAR* c = charactersOf(item->first); *c; c++)
            text[at++] = *c;
    }
    // at equals size here, so newText has to leave room for one character more than it is asked
    // for.
    text[at] = 0;
    // A single unknown part makes the whole result unknown, with the joined characters as the text
    // it shows.
    if (unknown != nullptr)
        return unknownText(text, unknown, true);
    Value* value = makeValue(kString);
    value->string = text;
    return value;
}

// Adds up the lengths of all its arguments: (strlen "ab" "cde") is 5, and (strlen) is 0.
static Value* strlen(Value* arguments) {
    int size = 0;
    for (Value* item = arguments; item != nullptr; item = item->rest) {
        if (!needString(item->first))
            return nullptr;
        size += textLength(item->first->string);
    }
    return makeInteger(size);
}

// How many characters of a string with holes come before its first hole.
static int knownStart(const Value* value) {
    int length = 0;
    // 0x2039 is ‹, the character that opens a hole. For "24.‹getvar›" the count is 3; without a
    // hole it is the whole length.
    while (value->shown[length] != 0 && value->shown[length] != 0x2039)
        length++;
    return length;
}

// Declared ahead because substrWithHoles passes every text that isn't unknown on to it.
static Value* substr(Value* arguments);

// Of a string with holes, what lies before the first hole is known:
// (substr "24.‹getvar›" 1 3) is "24.", and (substr "24.‹getvar›" 2) is
// "4.‹getvar›", a string with holes again.
static Value* substrWithHoles(Value* arguments) {
    // An unknown start or count leaves nothing to cut by, so the whole result becomes unknown,
    // with the cause of that argument.
    for (Value* item = arguments->rest; item != nullptr; item = item->rest) {
        if (isUnknown(item->first))
            return unknownValue(item->first->cause);
    }
    Value* text = arguments->first;
    // A wholly unknown text comes back as it is, and an ordinary one takes the normal way through
    // substr. Below this line the text has at least one hole.
    if (!isHoledString(text))
        return isUnknown(text) ? text : substr(arguments);
    if (!needInteger(second(arguments)) || (hasThird(arguments) && !needInteger(third(arguments))))
        return nullptr;
    int start = second(arguments)->number;
    // -1 stands for a count that was not given; a negative count from the caller is refused
    // further down, so the two don't mix.
    int count = hasThird(arguments) ? third(arguments)->number : -1;
    int known = knownStart(text);
    if (start < 1 || (hasThird(arguments) && count < 0)) {
        failWith(start < 1 ? L"bad argument value: positive " : L"bad argument value: non-negative ",
                 start < 1 ? second(arguments) : third(arguments));
        return nullptr;
    }
    // The piece ends before the first hole, so it is an ordinary string. For "24.‹getvar›" with
    // start 1 and count 3, 0 + 3 is not above the known 3.
    if (count >= 0 && start - 1 + count <= known)
        return makeString(copyText(text->shown + start - 1, count));
    Line shown;
    startLine(shown, L"");
    // What is known from the start up to the hole: with start 2 and 3 known characters, 3 - 2 + 1
    // gives the two of "4.". A start at or past the hole adds nothing.
    if (start - 1 < known)
        add(shown, copyText(text->shown + start - 1, known - start + 1));
    // One new hole with the same cause stands for everything from the first hole on. Text behind
    // that hole is not carried over, and the count no longer plays a part.
    add(shown, unknownValue(text->cause)->shown);
    return unknownText(shown.text, text, true);
}

// Positions count from 1, unlike those of the vl-string functions below: (substr "hello" 2 3) is
// "ell".
static Value* substr(Value* arguments) {
    if (!needString(arguments->first) || !needInteger(second(arguments)) ||
        (hasThird(arguments) && !needInteger(third(arguments))))
        return nullptr;
    const WCHAR* text = arguments->first->string;
    int size = textLength(text);
    int start = second(arguments)->number;
    if (start < 1) {
        failWith(L"bad argument value: positive ", second(arguments));
        return nullptr;
    }
    int count = hasThird(arguments) ? third(arguments)->number : size;
    if (count < 0) {
        failWith(L"bad argument value: non-negative ", third(arguments));
        return nullptr;
    }
    // A start past the end is no error but gives an empty string. It also keeps the length
    // computed below at 1 or more.
    if (start > size)
        return makeString(L"");
    // A count beyond the end is cut to what is left: of 5 characters from position 4 at most 5 - 4
    // + 1 = 2. Comparing against the rest avoids adding start and count, which could overflow.
    if (count > size - start + 1)
        count = size - start + 1;
    Value* value = makeValue(kString);
    value->string = copyText(text + start - 1, count);
    return value;
}

static Value* strcase(Value* arguments) {
    if (!needString(arguments->first))
        return nullptr;
    // A missing or nil second argument means upper case. Lower case changes only A to Z; upper
    // case leaves the choice of letters to upperCase.
    bool lower = arguments->rest != nullptr && isTrue(second(arguments));
    const WCHAR* text = arguments->first->string;
    int size = textLength(text);
    WCHAR* changed = newText(size);
    // Runs up to and including size, so the terminating zero is copied by the same loop. This
    // relies on upperCase leaving 0 alone.
    for (int i = 0; i <= size; i++) {
        WCHAR c = text[i];
        if (lower && c >= 'A' && c <= 'Z')
            c = static_cast<WCHAR>(c - 'A' + 'a');
        changed[i] = lower ? c : upperCase(c);
    }
    Value* value = makeValue(kString);
    value->string = changed;
    return value;
}

static Value* itoa(Value* arguments) {
    if (!needInteger(arguments->first))
        return nullptr;
    Line line;
    startLine(line, L"");
    addNumber(line, arguments->first->number);
    return copyLine(line);
}

// The longest start of the text that reads as a number, as atoi and atof take it.
static Value* leadingNumber(const WCHAR* text) {
    while (*text == ' ' || *text == '\t')
        text++;
    // The candidate ends at the first space, then loses one character at a time from its end until
    // readNumber accepts it. For "12abc" the tries are 12abc, 12ab, 12a and 12.
    const WCHAR* end = text;
    while (*end != 0 && *end != ' ')
        end++;
    // readNumber fills in this value and may make it a real, which is why atoi looks at the kind
    // again.
    Value* number = makeValue(kInteger);
    for (; end > text; end--) {
        if (readNumber(text, end, number))
            return number;
    }
    // Text without a number at its start, or with nothing in it, counts as 0.
    return makeInteger(0);
}

static Value* atoi(Value* arguments) {
    if (!needString(arguments->first))
        return nullptr;
    Value* number = leadingNumber(arguments->first->string);
    if (number->kind == kInteger)
        return number;
    double x = number->real;
    // A real is cut toward zero, so "12.9" gives 12. One that doesn't fit an int gives 0, since
    // the cast would be undefined.
    return makeInteger(x >= 2147483648.0 || x < -2147483648.0 ? 0 : static_cast<int>(x));
}

static Value* atof(Value* arguments) {
    if (!needString(arguments->first))
        return nullptr;
    // realOf widens an integer, so the result is real even for text such as "7".
    return makeReal(realOf(leadingNumber(arguments->first->string)));
}

// (rtos number [mode [precision]]) and (angtos angle [mode [precision]]):
// the number, then mode and precision where given and not nil, in place of
// the defaults they hold; mode from leastMode to mostMode, precision 0 to 8.
static bool readFormat(Value* arguments, int leastMode, int mostMode, const WCHAR* outOfRange, int* mode,
                       int* precision) {
    if (!needNumber(arguments->first))
        return false;
    if (arguments->rest != nullptr && second(arguments) != nullptr) {
        if (!needInteger(second(arguments)))
            return false;
        *mode = second(arguments)->number;
    }
    if (hasThird(arguments) && third(arguments) != nullptr) {
        if (!needInteger(third(arguments)))
            return false;
        *precision = third(arguments)->number;
    }
    // Checked after both are read, so the defaults pass through the same limits. angtos uses the
    // mode as an index into its tables and depends on this range.
    if (*mode < leastMode || *mode > mostMode || *precision < 0 || *precision > 8) {
        fail(outOfRange);
        return false;
    }
    return true;
}

// (rtos number [mode [precision]]): without them, the units and precision of
// a new drawing, decimal (2) with 4 places; architectural, engineering and
// fractional units are not modelled.
static Value* rtos(Value* arguments) {
    int mode = 2;
    int precision = 4;
    if (!readFormat(arguments, 1, 5, L"bad argument value: rtos mode or precision", &mode, &precision))
        return nullptr;
    Line line;
    startLine(line, L"");
    if (mode == 1) {
        addScientific(line, realOf(arguments->first), precision);
    } else if (mode == 2) {
        addDecimal(line, realOf(arguments->first), precision);
    } else {
        // Modes 3 to 5 end here: the call is reported and the result is an unknown value, which
        // strcat and substr can still work with.
        notModelledNamed(L"RTOS", L"rtos in engineering, architectural or fractional units");
        return unknownValue(L"rtos");
    }
    return copyLine(line);
}

static Value* chr(Value* arguments) {
    if (!needInteger(arguments->first))
        return nullptr;
    // The number is cut to the width of a WCHAR without a range check: 65 gives "A", and 0 gives
    // an empty string, since zero ends the text.
    WCHAR text[2] = {static_cast<WCHAR>(arguments->first->number), 0};
    return makeString(text);
}

// An empty string gives 0, because its first character is the terminator.
static Value* ascii(Value* arguments) {
    return needString(arguments->first) ? makeInteger(arguments->first->string[0]) : nullptr;
}

static bool isDigitCharacter(WCHAR c) {
    return c >= '0' && c <= '9';
}

// Every character above 127 counts as a letter, so in wcmatch an é matches @ and does not match
// the dot.
static bool isLetter(WCHAR c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c > 127;
}

// One character against a class [...] from at; gives where the class ends.
static bool inClass(WCHAR c, const WCHAR* at, const WCHAR* end, const WCHAR** after) {
    bool negated = at < end && *at == '~';
    if (negated)
        at++;
    bool found = false;
    bool first = true;
    // A ] in first place, right after [ or [~, is a member and doesn't close the class, so []a]
    // holds ] and a. A class that is never closed runs to the end of the pattern.
    for (; at < end && (*at != ']' || first); at++, first = false) {
        WCHAR low = *at;
        // A range needs a character on both sides. A - just before the closing ] is an ordinary
        // member: [a-] holds a and -.
        if (at + 2 < end && at[1] == '-' && at[2] != ']') {
            if (c >= low && c <= at[2])
                found = true;
            // Together with the loop's own step this passes all three characters of the range.
            at += 2;
        } else if (c == low) {
            found = true;
        }
    }
    *after = at < end ? at + 1 : at;
    // Negation flips the answer: found and not negated, or not found and negated.
    return found != negated;
}

// wcmatch's patterns: # a digit, @ a letter, . neither, * any run, ? any
// character, [...] and [~...] classes, ` takes the next literally.
static bool matches(const WCHAR* text, const WCHAR* at, const WCHAR* end) {
    // Walks pattern and text together, one pattern element at a time. A failed element ends the
    // attempt at once; only * makes further tries, through recursion.
    for (; at < end; at++) {
        switch (*at) {
        case '*':
            // Tries the rest of the pattern at each place of the text, from here up to and
            // including the terminator, so * may also match nothing. Every further * nests another
            // such search, which makes patterns with many of them slow on long texts.
            for (const WCHAR* from = text;; from++) {
                if (matches(from, at + 1, end))
                    return true;
                if (*from == 0)
                    return false;
            }
        case '?':
            // The pointer moves past the terminator only when the match fails right there, so the
            // text is never read beyond its end. The cases for # and @ work the same way, as 0 is
            // neither digit nor letter.
            if (*text++ == 0)
                return false;
            break;
        case '#':
            if (!isDigitCharacter(*text++))
                return false;
            break;
        case '@':
            if (!isLetter(*text++))
                return false;
            break;
        case '.':
            if (*text == 0 || isLetter(*text) || isDigitCharacter(*text))
                return false;
            text++;
            break;
        case '[': {
            const WCHAR* after;
            // The terminator has to be ruled out first: a negated class such as [~a] would
            // otherwise accept it as a character.
            if (*text == 0 || !inClass(*text++, at + 1, end, &after))
                return false;
            // after points behind the closing ]; one less, because the loop adds one.
            at = after - 1;
            break;
        }
        case '`':
            // Steps to the quoted character, which is then compared literally. A ` at the very end
            // has nothing to quote and stands for itself.
            if (at + 1 < end)
                at++;
            [[fallthrough]];
        default:
            if (*text++ != *at)
                return false;
        }
    }
    // The pattern must cover the whole text: "ab" does not match "abc", while "ab*" does.
    return *text == 0;
}

static Value* wcmatch(Value* arguments) {
    if (!needString(arguments->first) || !needString(second(arguments)))
        return nullptr;
    const WCHAR* pattern = second(arguments)->string;
    // Alternatives apart by commas, a ~ before one negates it.
    for (const WCHAR* start = pattern;;) {
        const WCHAR* end = start;
        // Finds the end of this alternative. A ` takes the next character along, so in "a`,b" the
        // comma doesn't split.
        while (*end != 0 && *end != ',') {
            if (*end == '`' && end[1] != 0)
                end++;
            end++;
        }
        // A ~ with nothing after it is not a negation but a plain character.
        bool negated = *start == '~' && start + 1 < end;
        // One fulfilled alternative is enough. For "b1" and "a*,~*#" the first doesn't match; the
        // second does match *# but is negated, so the result is nil.
        if (matches(arguments->first->string, start + (negated ? 1 : 0), end) != negated)
            return trueValue();
        if (*end == 0)
            return nullptr;
        start = end + 1;
    }
}

// Makes a string value of length characters from text, which need not end there, so callers can
// cut a piece out of the middle.
static Value* stringOf(const WCHAR* text, int length) {
    Value* value = makeValue(kString);
    value->string = copyText(text, length);
    return value;
}

// Reads the optional start at the given index, counted from 0. A missing or nil one becomes 0 and
// a negative one is raised to 0, so callers can use it as a lower bound without checking. Only a
// wrong type gives false.
static bool needStart(Value* arguments, int index, int* start) {
    Value* item = arguments;
    for (int i = 0; i < index && item != nullptr; i++)
        item = item->rest;
    *start = 0;
    if (item == nullptr || item->first == nullptr)
        return true;
    if (!needInteger(item->first))
        return false;
    *start = item->first->number < 0 ? 0 : item->first->number;
    return true;
}

// (vl-string-search pattern text [start]): where pattern begins, from 0.
static Value* stringSearch(Value* arguments) {
    int start;
    if (!needString(arguments->first) || !needString(second(arguments)) || !needStart(arguments, 2, &start))
        return nullptr;
    const WCHAR* pattern = arguments->first->string;
    const WCHAR* text = second(arguments)->string;
    int size = textLength(text);
    int length = textLength(pattern);
    // The last place tried is the one where the pattern still fits, so a start beyond it gives
    // nil. An empty pattern is found at the start itself: (vl-string-search "" "abc" 1) is 1.
    for (int at = start; at + length <= size; at++) {
        int i = 0;
        while (i < length && text[at + i] == pattern[i])
            i++;
        if (i == length)
            return makeInteger(at);
    }
    return nullptr;
}

// (vl-string-subst new pattern text [start]): the first pattern replaced.
static Value* stringSubst(Value* arguments) {
    int start;
    if (!needString(arguments->first) || !needString(second(arguments)) || !needString(third(arguments)) ||
        !needStart(arguments, 3, &start))
        return nullptr;
    // Puts together the argument list that stringSearch expects: pattern, text, then the start
    // already brought to 0 or more.
    Value* found = stringSearch(makePair(second(arguments), makePair(third(arguments),
                                                                       makePair(makeInteger(start), nullptr))));
    // Without a match the text argument itself is returned, not a copy.
    if (found == nullptr)
        return third(arguments);
    const WCHAR* text = third(arguments)->string;
    int size = textLength(text);
    int patternLength = textLength(second(arguments)->string);
    int newLength = textLength(arguments->first->string);
    // One occurrence goes and one replacement comes. Putting "xy" for the first "l" of "hello"
    // needs 5 - 1 + 2 = 6 characters: two before it, two new ones and "lo" after it.
    WCHAR* result = newText(size - patternLength + newLength);
    int at = 0;
    for (int i = 0; i < found->number; i++)
        result[at++] = text[i];
    for (int i = 0; i < newLength; i++)
        result[at++] = arguments->first->string[i];
    for (int i = found->number + patternLength; i < size; i++)
        result[at++] = text[i];
    result[at] = 0;
    Value* value = makeValue(kString);
    value->string = result;
    return value;
}

// (vl-string-translate from to text): each character of from becomes the one
// at its place in to.
static Value* stringTranslate(Value* arguments) {
    if (!needString(arguments->first) || !needString(second(arguments)) || !needString(third(arguments)))
        return nullptr;
    const WCHAR* from = arguments->first->string;
    const WCHAR* to = second(arguments)->string;
    int toLength = textLength(to);
    // Works on a copy, as the loop below writes into the characters and the argument's string must
    // stay as it is.
    Value* value = stringOf(third(arguments)->string, textLength(third(arguments)->string));
    WCHAR* text = const_cast<WCHAR*>(value->string);
    for (; *text; text++) {
        for (int i = 0; from[i] != 0; i++) {
            if (from[i] == *text) {
                // A character of from with no partner in to stays unchanged. Either way the search
                // stops at its first place in from; going on could replace the new character
                // again, so that from "ab" to "ba" would no longer swap the two.
                if (i < toLength)
                    *text = to[i];
                break;
            }
        }
    }
    return value;
}

static bool among(WCHAR c, const WCHAR* set) {
    for (; *set; set++) {
        if (*set == c)
            return true;
    }
    return false;
}

// Moves the two ends inward while they stand on a character of the set, then copies what lies
// between. With the set "x", "xxaxx" goes to start 2 and end 3, which leaves "a".
static Value* trim(Value* arguments, bool left, bool right) {
    if (!needString(arguments->first) || !needString(second(arguments)))
        return nullptr;
    const WCHAR* set = arguments->first->string;
    const WCHAR* text = second(arguments)->string;
    int start = 0;
    int end = textLength(text);
    while (left && start < end && among(text[start], set))
        start++;
    // Runs after the left side and stops at start, so a text made up only of such characters gives
    // an empty string and never a negative length.
    while (right && end > start && among(text[end - 1], set))
        end--;
    return stringOf(text + start, end - start);
}

static Value* stringTrim(Value* arguments) {
    return trim(arguments, true, true);
}

static Value* stringLeftTrim(Value* arguments) {
    return trim(arguments, true, false);
}

static Value* stringRightTrim(Value* arguments) {
    return trim(arguments, false, true);
}

// (vl-string-position code text [start [from-end]]).
static Value* stringPosition(Value* arguments) {
    int start;
    if (!needInteger(arguments->first) || !needString(second(arguments)) || !needStart(arguments, 2, &start))
        return nullptr;
    const WCHAR* text = second(arguments)->string;
    int size = textLength(text);
    // The fourth argument counts only when it is there and not nil; hasThird comes first so that
    // the chain of rest pointers exists.
    bool fromEnd = hasThird(arguments) && arguments->rest->rest->rest != nullptr &&
                   isTrue(arguments->rest->rest->rest->first);
    if (fromEnd) {
        // From the end, start is the number of characters skipped at the back, but the result
        // still counts from the front. For code 97 in "banana" with start 1 the search begins at
        // index 4 and gives 3.
        for (int at = size - 1 - start; at >= 0; at--) {
            if (text[at] == arguments->first->number)
                return makeInteger(at);
        }
        return nullptr;
    }
    for (int at = start; at < size; at++) {
        if (text[at] == arguments->first->number)
            return makeInteger(at);
    }
    return nullptr;
}

static Value* stringElement(Value* arguments) {
    if (!needString(arguments->first) || !needInteger(second(arguments)))
        return nullptr;
    int at = second(arguments)->number;
    // Positions count from 0 here. The index equal to the length would read the terminator, so it
    // is refused as well.
    if (at < 0 || at >= textLength(arguments->first->string)) {
        failWith(L"bad argument value: ", second(arguments));
        return nullptr;
    }
    return makeInteger(arguments->first->string[at]);
}

static Value* stringToList(Value* arguments) {
    if (!needString(arguments->first))
        return nullptr;
    Value* result = nullptr;
    // Goes from the last character to the first, because makePair puts each new one in front; the
    // list then has the order of the text. An empty string gives nil.
    for (int at = textLength(arguments->first->string) - 1; at >= 0; at--)
        result = makePair(makeInteger(arguments->first->string[at]), result);
    return result;
}

static Value* listToString(Value* arguments) {
    if (!needList(arguments->first))
        return nullptr;
    int count = 0;
    // Checks and counts before anything is written. The loop that fills the text stops under the
    // same condition, so it writes exactly count characters.
    for (Value* item = arguments->first; item != nullptr && item->kind == kPair; item = item->rest) {
        if (!needInteger(item->first))
            return nullptr;
        count++;
    }
    WCHAR* text = newText(count);
    int at = 0;
    for (Value* item = arguments->first; item != nullptr && item->kind == kPair; item = item->rest)
        text[at++] = static_cast<WCHAR>(item->first->number);
    text[at] = 0;
    Value* value = makeValue(kString);
    value->string = text;
    return value;
}

// Shares addValue with the printing functions but keeps the text as a string: unquoted as princ
// shows it, quoted as prin1 does.
static Value* printedString(Value* arguments, bool quoted) {
    Line line;
    startLine(line, L"");
    addValue(line, arguments->first, quoted);
    return copyLine(line);
}

static Value* princToString(Value* arguments) {
    return printedString(arguments, false);
}

static Value* prin1ToString(Value* arguments) {
    return printedString(arguments, true);
}

// File names as text: "C:\\Tools\\Draw.lsp" has the directory "C:\\Tools",
// the base "Draw" and the extension ".lsp".
static int nameStart(const WCHAR* path) {
    return static_cast<int>(fileNameOf(path) - path);
}

// Looks for the last dot within the name only, so a dot in a directory doesn't count. The loop
// stops before the name's first character, so ".lsp" alone is a base without an extension. If
// there is none, the end of the path is returned, which suits both callers.
static int extensionStart(const WCHAR* path) {
    int start = nameStart(path);
    int end = textLength(path);
    for (int i = end - 1; i > start; i--) {
        if (path[i] == '.')
            return i;
    }
    return end;
}

static Value* filenameDirectory(Value* arguments) {
    if (!needString(arguments->first))
        return nullptr;
    const WCHAR* path = arguments->first->string;
    int start = nameStart(path);
    // The separator before the name goes, a drive's colon stays.
    int end = start > 0 && path[start - 1] != ':' ? start - 1 : start;
    // For C:\Tools\Draw.lsp the name starts at 9 and the directory takes the 8 characters before
    // the separator. A bare file name gives an empty string, not nil.
    return stringOf(path, end);
}

static Value* filenameBase(Value* arguments) {
    if (!needString(arguments->first))
        return nullptr;
    const WCHAR* path = arguments->first->string;
    int start = nameStart(path);
    // extensionStart is never before nameStart, so the length can't be negative.
    return stringOf(path + start, extensionStart(path) - start);
}

static Value* filenameExtension(Value* arguments) {
    if (!needString(arguments->first))
        return nullptr;
    const WCHAR* path = arguments->first->string;
    int start = extensionStart(path);
    // Without an extension, start is at the terminator and the result is nil.
    return path[start] != 0 ? makeString(path + start) : nullptr;
}

// (distof text [mode]): decimal and scientific text; nil for what is no number.
static Value* distof(Value* arguments) {
    if (!needString(arguments->first) || (arguments->rest != nullptr && !needInteger(second(arguments))))
        return nullptr;
    int mode = arguments->rest != nullptr ? second(arguments)->number : 2;
    // Modes 1 and 2 are read the same way, since readNumber takes the text whichever of them was
    // asked for.
    if (mode != 1 && mode != 2) {
        notModelledNamed(L"DISTOF", L"distof in engineering, architectural or fractional units");
        return unknownValue(L"distof");
    }
    const WCHAR* text = arguments->first->string;
    while (*text == ' ')
        text++;
    const WCHAR* end = text + textLength(text);
    while (end > text && end[-1] == ' ')
        end--;
    Value* number = makeValue(kInteger);
    // Apart from spaces around it, the whole text must be a number: "12 mm" gives nil here, where
    // atof takes the 12.
    if (!readNumber(text, end, number))
        return nullptr;
    return makeReal(realOf(number));
}

// (angtos angle [mode [precision]]): in a new drawing's units, degrees with
// no places, angles counted from east, anticlockwise. Degrees (0), grads
// (2) and radians (3) are modelled.
static Value* angtos(Value* arguments) {
    int mode = 0;
    int precision = 0;
    if (!readFormat(arguments, 0, 4, L"bad argument value: angtos mode or precision", &mode, &precision))
        return nullptr;
    // These two modes pass the range check but have no usable entry in the tables below, so they
    // must leave before the lookup.
    if (mode == 1 || mode == 4) {
        notModelledNamed(L"ANGTOS", L"angtos in degrees, minutes and seconds or in surveyor's units");
        return unknownValue(L"angtos");
    }
    const double kTurn = 2 * 3.14159265358979323846;
    double a = realOf(arguments->first);
    // Within one turn, from 0.
    a = crt::fmod(a, kTurn);
    // fmod keeps the sign of the angle, so a negative one gets a full turn added: minus a quarter
    // turn becomes three quarters, 270 degrees.
    if (a < 0)
        a += kTurn;
    // Both tables are indexed by mode, with how many units a radian has and the letter that
    // follows the number. Entry 1 only holds the place. Half a turn in mode 2 is 200 grads, shown
    // as 200g.
    const double kScale[] = {360 / kTurn, 0, 400 / kTurn, 1};
    const WCHAR* const kUnit[] = {L"", L"", L"g", L"r"};
    Line line;
    startLine(line, L"");
    addDecimal(line, a * kScale[mode], precision);
    add(line, kUnit[mode]);
    return copyLine(line);
}

// The rows that end in true are strcat and substr, the two functions here that test their
// arguments with isUnknown. The name substr leads to substrWithHoles, not to the function called
// substr.
static const Builtin kRows[] = {
    {L"strcat", 0, -1, strcat, true},
    {L"strlen", 0, -1, strlen},
    {L"substr", 2, 3, substrWithHoles, true},
    {L"strcase", 1, 2, strcase},
    {L"itoa", 1, 1, itoa},
    {L"atoi", 1, 1, atoi},
    {L"atof", 1, 1, atof},
    {L"rtos", 1, 3, rtos},
    {L"chr", 1, 1, chr},
    {L"ascii", 1, 1, ascii},
    {L"wcmatch", 2, 2, wcmatch},
    {L"vl-string-search", 2, 3, stringSearch},
    {L"vl-string-subst", 3, 4, stringSubst},
    {L"vl-string-translate", 3, 3, stringTranslate},
    {L"vl-string-trim", 2, 2, stringTrim},
    {L"vl-string-left-trim", 2, 2, stringLeftTrim},
    {L"vl-string-right-trim", 2, 2, stringRightTrim},
    {L"vl-string-position", 2, 4, stringPosition},
    {L"vl-string-elt", 2, 2, stringElement},
    {L"vl-string->list", 1, 1, stringToList},
    {L"vl-list->string", 1, 1, listToString},
    {L"vl-princ-to-string", 1, 1, princToString},
    {L"vl-prin1-to-string", 1, 1, prin1ToString},
    {L"vl-filename-directory", 1, 1, filenameDirectory},
    {L"vl-filename-base", 1, 1, filenameBase},
    {L"vl-filename-extension", 1, 1, filenameExtension},
    {L"distof", 1, 2, distof},
    {L"angtos", 1, 3, angtos},
};

extern const Builtins kStringBuiltins = {kRows, sizeof kRows / sizeof kRows[0]};
