// Numbers as text, and the functions of reals: AutoLISP's own forms here,
// the digits and the values from the C runtime, as in the host, whose
// numbers are those of Microsoft's runtime.
#include "lisp.h"

#include "../cRuntime.h"

static bool isDigit(WCHAR c) {
    return c >= '0' && c <= '9';
}

// AutoLISP's numbers: a sign, digits, a point and an exponent, each but the
// digits optional: 12, -.5, 1., 2.5e-3, 1E5. A real's value is the runtime's.
bool readNumber(const WCHAR* start, const WCHAR* end, Value* number) {
    const WCHAR* at = start;
    bool negative = at < end && *at == '-';
    if (at < end && (*at == '-' || *at == '+'))
        at++;
    int digits = 0;
    unsigned whole = 0;
    bool fits = true;
    for (; at < end && isDigit(*at); at++, digits++) {
        int digit = *at - '0';
        fits = fits && whole <= (0x80000000u - digit) / 10;
        whole = whole * 10 + digit;
    }
    bool real = false;
    if (at < end && *at == '.') {
        real = true;
        for (at++; at < end && isDigit(*at); at++)
            digits++;
    }
    if (digits == 0)
        return false;
    if (at < end && (*at == 'e' || *at == 'E')) {
        real = true;
        at++;
        if (at < end && (*at == '-' || *at == '+'))
            at++;
        if (at == end)
            return false;
        while (at < end && isDigit(*at))
            at++;
    }
    if (at != end)
        return false;
    // An integer too large for 32 bits reads as a real, as in the host.
    if (!real && fits && (negative || whole <= 0x7fffffffu)) {
        number->kind = kInteger;
        number->number = static_cast<int>(negative ? 0u - whole : whole);
        return true;
    }
    number->kind = kReal;
    // The runtime reads the same form, so it stops where the token ends:
    // at a blank, a parenthesis, or a character the form does not take.
    number->real = crt::wcstod(start, nullptr);
    return true;
}

// Room for the longest the runtime writes: %.8f of -1.7976931348623157e308
// is 319 characters.
const int kFormatted = 340;

// The runtime's text for a real in AutoLISP's form: no sign on a zero, and an
// exponent of two digits at least, not always three: 1.5e+020 -> 1.5e+20.
// Gives where the exponent begins, the end when there is none.
static WCHAR* format(WCHAR (&text)[kFormatted], const WCHAR* form, int precision, double number) {
    crt::_snwprintf(text, kFormatted - 1, form, precision, number == 0 ? 0.0 : number);
    text[kFormatted - 1] = 0;
    WCHAR* letter = text;
    while (*letter != 0 && *letter != 'e' && *letter != 'E')
        letter++;
    // The digits after the letter and the sign.
    WCHAR* digits = *letter != 0 ? letter + 2 : letter;
    while (digits[0] == '0' && textLength(digits) > 2) {
        for (WCHAR* c = digits; *c != 0; c++)
            c[0] = c[1];
    }
    return letter;
}

// Six significant digits, and a point even where the runtime writes none:
// 100000.0, 1.23457e+06, 1.0e-05.
void addReal(Line& line, double number) {
    WCHAR text[kFormatted];
    WCHAR* exponent = format(text, L"%.*g", 6, number);
    bool point = false;
    for (const WCHAR* c = text; c < exponent; c++)
        point = point || *c == '.';
    if (!point) {
        for (int i = textLength(exponent); i >= 0; i--)
            exponent[i + 2] = exponent[i];
        exponent[0] = '.';
        exponent[1] = '0';
    }
    add(line, text);
}

// A number that rounds to zero shows no sign: (rtos -0.001 2 2) is "0.00".
void addDecimal(Line& line, double number, int precision) {
    WCHAR text[kFormatted];
    format(text, L"%.*f", precision, number);
    bool zero = true;
    for (const WCHAR* c = text + 1; *c != 0; c++)
        zero = zero && (*c == '0' || *c == '.');
    add(line, text[0] == '-' && zero ? text + 1 : text);
}

void addScientific(Line& line, double number, int precision) {
    WCHAR text[kFormatted];
    format(text, L"%.*E", precision, number);
    add(line, text);
}
