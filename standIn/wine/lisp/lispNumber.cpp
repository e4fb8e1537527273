// Numbers as text without a C runtime: reading integers and reals, and
// writing reals. Only 32-bit integer conversions: on i386 the 64-bit ones
// call runtime routines this host does not have.
#include "lisp.h"

static double powerOfTen(int exponent) {
    double result = 1;
    double square = 10;
    bool negative = exponent < 0;
    unsigned remaining = negative ? 0u - static_cast<unsigned>(exponent) : static_cast<unsigned>(exponent);
    for (; remaining != 0; remaining >>= 1) {
        if (remaining & 1)
            result *= square;
        square *= square;
    }
    return negative ? 1 / result : result;
}

static bool isDigit(WCHAR c) {
    return c >= '0' && c <= '9';
}

bool readNumber(const WCHAR* start, const WCHAR* end, Value* number) {
    const WCHAR* at = start;
    bool negative = at < end && *at == '-';
    if (at < end && (*at == '-' || *at == '+'))
        at++;
    double mantissa = 0;
    int exponent = 0;
    int digits = 0;
    unsigned whole = 0;
    bool fits = true;
    for (; at < end && isDigit(*at); at++, digits++) {
        int digit = *at - '0';
        fits = fits && whole <= (0x80000000u - digit) / 10;
        whole = whole * 10 + digit;
        // Past 17 significant digits the rest only scales.
        if (mantissa < 1e17)
            mantissa = mantissa * 10 + digit;
        else
            exponent++;
    }
    bool real = false;
    if (at < end && *at == '.') {
        real = true;
        for (at++; at < end && isDigit(*at); at++, digits++) {
            if (mantissa < 1e17) {
                mantissa = mantissa * 10 + (*at - '0');
                exponent--;
            }
        }
    }
    if (digits == 0)
        return false;
    if (at < end && (*at == 'e' || *at == 'E')) {
        real = true;
        at++;
        bool negativeExponent = at < end && *at == '-';
        if (at < end && (*at == '-' || *at == '+'))
            at++;
        if (at == end)
            return false;
        int written = 0;
        for (; at < end && isDigit(*at); at++) {
            if (written < 10000)
                written = written * 10 + (*at - '0');
        }
        exponent += negativeExponent ? -written : written;
    }
    if (at != end)
        return false;
    // An integer too large for 32 bits reads as a real, as in the host.
    if (!real && fits && (negative || whole <= 0x7fffffffu)) {
        number->kind = kInteger;
        number->number = static_cast<int>(negative ? 0u - whole : whole);
        return true;
    }
    double value = exponent < 0 ? mantissa / powerOfTen(-exponent) : mantissa * powerOfTen(exponent);
    number->kind = kReal;
    number->real = negative ? -value : value;
    return true;
}

// The nearest integer to a number from 0 to 2^52, halves away from zero.
static double rounded(double number) {
    const double kShift = 4503599627370496.0;  // 2^52
    if (number >= kShift)
        return number;
    volatile double shifted = number + kShift;
    double nearest = shifted - kShift;
    if (number - nearest == 0.5)
        nearest += 1;
    return nearest;
}

// The decimal digits of a whole number below 2^53, at least count of them.
static void addWhole(Line& line, double whole, int count) {
    WCHAR digits[24];
    int length = 0;
    while ((whole >= 1 || length < count) && length < 23) {
        double tenth = rounded(whole / 10);
        if (tenth * 10 > whole)
            tenth -= 1;
        int digit = static_cast<int>(whole - tenth * 10);
        digits[length++] = static_cast<WCHAR>('0' + digit);
        whole = tenth;
    }
    if (length == 0)
        digits[length++] = '0';
    WCHAR text[2] = {0, 0};
    while (length > 0) {
        text[0] = digits[--length];
        add(line, text);
    }
}

// number = digits * 10^(exponent - significant + 1), digits having exactly
// significant digits.
static void normalise(double number, int significant, double* digits, int* exponent) {
    *exponent = 0;
    if (number == 0) {
        *digits = 0;
        return;
    }
    while (number >= 10 && *exponent < 400) {
        number /= 10;
        ++*exponent;
    }
    while (number < 1 && *exponent > -400) {
        number *= 10;
        --*exponent;
    }
    double scaled = rounded(number * powerOfTen(significant - 1));
    if (scaled >= powerOfTen(significant)) {
        scaled = rounded(scaled / 10);
        ++*exponent;
    }
    *digits = scaled;
}

static void addExponent(Line& line, int exponent, const WCHAR* letter) {
    add(line, letter);
    add(line, exponent < 0 ? L"-" : L"+");
    int size = exponent < 0 ? -exponent : exponent;
    if (size < 10)
        add(line, L"0");
    addNumber(line, size);
}

void addReal(Line& line, double number) {
    if (number != number) {
        add(line, L"-1.#IND");
        return;
    }
    if (number < 0) {
        add(line, L"-");
        number = -number;
    }
    if (number > 1.7976931348623157e308) {
        add(line, L"1.#INF");
        return;
    }
    const int kSignificant = 6;
    double digits;
    int exponent;
    normalise(number, kSignificant, &digits, &exponent);
    // The six digits without the zeros that end them, and where the point goes.
    WCHAR text[kSignificant + 1];
    Line all;
    startLine(all, L"");
    addWhole(all, digits, kSignificant);
    int length = kSignificant;
    while (length > 1 && all.text[length - 1] == '0')
        length--;
    for (int i = 0; i < length; i++)
        text[i] = all.text[i];
    text[length] = 0;
    bool plain = exponent >= -4 && exponent < kSignificant;
    int point = plain ? exponent + 1 : 1;
    if (point <= 0) {
        add(line, L"0.");
        for (int i = point; i < 0; i++)
            add(line, L"0");
        add(line, text);
        return;
    }
    WCHAR one[2] = {0, 0};
    for (int i = 0; i < point; i++) {
        one[0] = i < length ? text[i] : '0';
        add(line, one);
    }
    add(line, L".");
    if (point >= length)
        add(line, L"0");
    else
        add(line, text + point);
    if (!plain)
        addExponent(line, exponent, L"e");
}

void addDecimal(Line& line, double number, int precision) {
    bool negative = number < 0;
    if (negative)
        number = -number;
    double scaled = rounded(number * powerOfTen(precision));
    Line digits;
    startLine(digits, L"");
    addWhole(digits, scaled, precision + 1);
    if (negative && scaled != 0)
        add(line, L"-");
    int whole = digits.length - precision;
    WCHAR one[2] = {0, 0};
    for (int i = 0; i < digits.length; i++) {
        if (i == whole)
            add(line, L".");
        one[0] = digits.text[i];
        add(line, one);
    }
}

void addScientific(Line& line, double number, int precision) {
    if (number < 0) {
        add(line, L"-");
        number = -number;
    }
    double digits;
    int exponent;
    normalise(number, precision + 1, &digits, &exponent);
    Line all;
    startLine(all, L"");
    addWhole(all, digits, precision + 1);
    WCHAR one[2] = {all.text[0], 0};
    add(line, one);
    if (precision > 0) {
        add(line, L".");
        add(line, all.text + 1);
    }
    addExponent(line, exponent, L"E");
}

// The functions of reals AutoLISP has, without a C runtime: each reduced to
// a small range and summed as a series to the last bit a double holds.
const double kLog2 = 0.69314718055994530942;
const double kPi = 3.14159265358979323846;

// SSE2's instruction: __builtin_sqrt would call the C runtime's for errno.
double squareRoot(double x) {
    typedef double Pair __attribute__((vector_size(16)));
    Pair pair = {x, 0};
    return __builtin_ia32_sqrtsd(pair)[0];
}

double naturalLog(double x) {
    int twos = 0;
    while (x >= 2) {
        x /= 2;
        twos++;
    }
    while (x < 1) {
        x *= 2;
        twos--;
    }
    // log x = 2 atanh((x - 1) / (x + 1)), the series in odd powers of t <= 1/3.
    double t = (x - 1) / (x + 1);
    double square = t * t;
    double sum = 0;
    double power = t;
    for (int n = 1; n < 60; n += 2) {
        sum += power / n;
        power *= square;
    }
    return 2 * sum + twos * kLog2;
}

double exponential(double x) {
    if (x > 709.8)
        return 1.0 / 0.0;
    if (x < -745)
        return 0;
    double nearest = x < 0 ? -rounded(-x / kLog2) : rounded(x / kLog2);
    int twos = static_cast<int>(nearest);
    double r = x - twos * kLog2;
    double sum = 1;
    double term = 1;
    for (int n = 1; n < 30; n++) {
        term *= r / n;
        sum += term;
    }
    for (; twos > 0; twos--)
        sum *= 2;
    for (; twos < 0; twos++)
        sum /= 2;
    return sum;
}

// x within [-pi, pi].
static double reduced(double x) {
    double turns = x / (2 * kPi);
    double whole = turns < 0 ? -rounded(-turns) : rounded(turns);
    return x - whole * 2 * kPi;
}

double sine(double x) {
    x = reduced(x);
    double sum = 0;
    double term = x;
    for (int n = 1; n < 40; n += 2) {
        sum += term;
        term *= -x * x / ((n + 1) * (n + 2));
    }
    return sum;
}

double cosine(double x) {
    return sine(x + kPi / 2);
}

static double arcTangentOf(double x) {
    if (x < 0)
        return -arcTangentOf(-x);
    if (x > 1)
        return kPi / 2 - arcTangentOf(1 / x);
    // Halved twice, to below tan(pi/16), where the series is quick.
    double halved = x / (1 + squareRoot(1 + x * x));
    halved = halved / (1 + squareRoot(1 + halved * halved));
    double sum = 0;
    double power = halved;
    for (int n = 1; n < 60; n += 2) {
        sum += (n % 4 == 1 ? power : -power) / n;
        power *= halved * halved;
    }
    return 4 * sum;
}

double arcTangent(double y, double x) {
    if (x == 0)
        return y > 0 ? kPi / 2 : y < 0 ? -kPi / 2 : 0;
    double angle = arcTangentOf(y / x);
    if (x < 0)
        angle += y < 0 ? -kPi : kPi;
    return angle;
}
