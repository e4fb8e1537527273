// The built-in functions of numbers: arithmetic, comparisons, bits, reals
// and angles.
#include "builtin.h"
#include "lispArguments.h"

#include "../cRuntime.h"

// Arithmetic: integers while every argument is one, wrapping at 32 bits as
// the host's do; reals as soon as one is real.

enum Operation { kAdd, kSubtract, kMultiply, kDivide };

// Two totals run side by side: whole, unsigned so that overflow wraps instead of being undefined,
// and number, a double. The flag real tells which one counts at the end. plus, minus, times,
// divide and stepBy all come through here.
static Value* arithmetic(Value* arguments, Operation operation) {
    // No arguments give 0 for all four operations, (*) included.
    if (arguments == nullptr)
        return makeInteger(0);
    bool real = false;
    unsigned whole = 0;
    double number = 0;
    for (Value* item = arguments; item != nullptr; item = item->rest) {
        if (!needNumber(item->first))
            return nullptr;
        // At the first real, the running total restarts from the wrapped and truncated integer,
        // not from the double kept beside it. So (/ 7 2 2.0) takes 7 / 2 as 3 and gives 1.5, not
        // 1.75. When the first argument itself is real, the block below sets number again.
        if (item->first->kind == kReal && !real) {
            real = true;
            number = static_cast<int>(whole);
        }
        // The first argument only seeds both totals; the operation starts with the second. That is
        // why (/ 0) is 0 and not a division by zero.
        if (item == arguments) {
            whole = static_cast<unsigned>(item->first->number);
            number = realOf(item->first);
            // (- x) is -x; (/ x) is x.
            if (item->rest == nullptr && operation == kSubtract) {
                whole = 0u - whole;
                number = -number;
            }
            continue;
        }
        double x = realOf(item->first);
        // Once real is set, whatever y adds to whole no longer matters, since the result is then
        // taken from number.
        unsigned y = static_cast<unsigned>(item->first->number);
        switch (operation) {
        case kAdd:
            whole += y;
            number += x;
            break;
        case kSubtract:
            whole -= y;
            number -= x;
            break;
        case kMultiply:
            whole *= y;
            number *= x;
            break;
        case kDivide:
            // Tested on the double, so an integer 0 and a real 0.0 are both caught before either
            // division runs.
            if (x == 0) {
                fail(L"divide by zero");
                return nullptr;
            }
            number /= x;
            if (!real) {
                int a = static_cast<int>(whole);
                int b = static_cast<int>(y);
                // Dividing the lowest integer by -1 overflows, which C++ leaves undefined, so -1
                // is done as an unsigned negation: (/ -2147483648 -1) wraps to -2147483648. Other
                // quotients are cut toward zero: (/ -7 2) is -3.
                whole = b == -1 ? 0u - whole : static_cast<unsigned>(a / b);
            }
            break;
        }
    }
    return real ? makeReal(number) : makeInteger(static_cast<int>(whole));
}

static Value* plus(Value* arguments) {
    return arithmetic(arguments, kAdd);
}

static Value* minus(Value* arguments) {
    return arithmetic(arguments, kSubtract);
}

static Value* times(Value* arguments) {
    return arithmetic(arguments, kMultiply);
}

static Value* divide(Value* arguments) {
    return arithmetic(arguments, kDivide);
}

// Builds the list (x step) and adds it up, so 1+ and 1- get the type check, the wrapping and the
// reals of +: (1+ 2147483647) is -2147483648 and (1- 2.5) is 1.5. The caller must pass at least
// one argument.
static Value* stepBy(Value* arguments, int step) {
    Value* pair = makePair(arguments->first, makePair(makeInteger(step), nullptr));
    return arithmetic(pair, kAdd);
}

static Value* onePlus(Value* arguments) {
    return stepBy(arguments, 1);
}

static Value* oneMinus(Value* arguments) {
    return stepBy(arguments, -1);
}

static Value* abs(Value* arguments) {
    if (!needNumber(arguments->first))
        return nullptr;
    Value* x = arguments->first;
    // A number that is not negative is handed back as the same value; a negative one gets a new
    // value and the argument stays as it was. Negating as unsigned keeps the lowest integer
    // defined: it comes out as itself.
    if (x->kind == kInteger)
        return x->number < 0 ? makeInteger(static_cast<int>(0u - static_cast<unsigned>(x->number))) : x;
    return x->real < 0 ? makeReal(-x->real) : x;
}

// Finds the largest number with sign 1 and the smallest with sign -1, by flipping the sign of each
// difference. The difference is taken in doubles, which hold every 32-bit integer exactly, so it
// can't overflow.
static Value* extreme(Value* arguments, int sign) {
    Value* best = nullptr;
    bool real = false;
    for (Value* item = arguments; item != nullptr; item = item->rest) {
        if (!needNumber(item->first))
            return nullptr;
        real = real || item->first->kind == kReal;
        // Strictly greater, so of equal numbers the first one stays.
        if (best == nullptr || (realOf(item->first) - realOf(best)) * sign > 0)
            best = item->first;
    }
    if (best == nullptr)
        return makeInteger(0);
    // One real among the arguments makes the result real, even when an integer wins: (max 3 1.5)
    // is 3.0.
    return real && best->kind == kInteger ? makeReal(best->number) : best;
}

static Value* max(Value* arguments) {
    return extreme(arguments, 1);
}

static Value* min(Value* arguments) {
    return extreme(arguments, -1);
}

static Value* zerop(Value* arguments) {
    return needNumber(arguments->first) ? truth(realOf(arguments->first) == 0) : nullptr;
}

static Value* minusp(Value* arguments) {
    return needNumber(arguments->first) ? truth(realOf(arguments->first) < 0) : nullptr;
}

static Value* toReal(Value* arguments) {
    return needNumber(arguments->first) ? makeReal(realOf(arguments->first)) : nullptr;
}

// Cuts toward zero: (fix 2.7) is 2 and (fix -2.7) is -2.
static Value* fix(Value* arguments) {
    if (!needNumber(arguments->first))
        return nullptr;
    double x = realOf(arguments->first);
    // Casting a double outside the range of int is undefined, so the limits are tested first.
    // 2147483648.0 is itself one too many, hence >=, while -2147483648.0 still fits.
    if (x >= 2147483648.0 || x < -2147483648.0) {
        failWith(L"bad argument value: ", arguments->first);
        return nullptr;
    }
    return makeInteger(static_cast<int>(x));
}

// Folds the integers together from left to right: operation 0 is and, 1 is or, anything else
// exclusive or.
static Value* integerOperation(Value* arguments, int operation) {
    // The start value must leave the first number unchanged: all ones for and, zero for the
    // others.
    unsigned result = operation == 0 ? ~0u : 0u;
    for (Value* item = arguments; item != nullptr; item = item->rest) {
        if (!needInteger(item->first))
            return nullptr;
        unsigned x = static_cast<unsigned>(item->first->number);
        result = operation == 0 ? result & x : operation == 1 ? result | x : result ^ x;
    }
    // Without arguments the and would leave all ones, that is -1; the result is set to 0 for every
    // operation instead.
    return makeInteger(arguments == nullptr ? 0 : static_cast<int>(result));
}

static Value* logand(Value* arguments) {
    return integerOperation(arguments, 0);
}

static Value* logior(Value* arguments) {
    return integerOperation(arguments, 1);
}

// (boole operation i ...): operation's bits 8, 4, 2, 1 say what a bit of the
// result is for the bits 00, 01, 10, 11 of the two numbers.
static Value* boole(Value* arguments) {
    // Checks the operation and all the numbers first, so the lines below can read number from each
    // without asking again.
    for (Value* item = arguments; item != nullptr; item = item->rest) {
        if (!needInteger(item->first))
            return nullptr;
    }
    int operation = arguments->first->number;
    unsigned result = static_cast<unsigned>(second(arguments)->number);
    // Each further number is combined with the result so far. (boole 6 12 10) has bits 4 and 2
    // set: 12 & ~10 is 4, ~12 & 10 is 2, together 6, an exclusive or. With only one number after
    // the operation the loop doesn't run and that number is the result.
    for (Value* item = arguments->rest->rest; item != nullptr; item = item->rest) {
        unsigned x = static_cast<unsigned>(item->first->number);
        unsigned next = 0;
        if (operation & 1)
            next |= result & x;
        if (operation & 2)
            next |= result & ~x;
        if (operation & 4)
            next |= ~result & x;
        if (operation & 8)
            next |= ~result & ~x;
        result = next;
    }
    return makeInteger(static_cast<int>(result));
}

// Shifts left for a positive count and right for a negative one. A missing count is 0 and leaves
// the number as it is.
static Value* lsh(Value* arguments) {
    if (arguments == nullptr)
        return makeInteger(0);
    if (!needInteger(arguments->first) || (arguments->rest != nullptr && !needInteger(second(arguments))))
        return nullptr;
    int bits = arguments->rest != nullptr ? second(arguments)->number : 0;
    unsigned value = static_cast<unsigned>(arguments->first->number);
    // C++ leaves a shift by 32 or more undefined; here every bit has gone, so the result is 0. It
    // also keeps -bits below within 1 to 31.
    if (bits >= 32 || bits <= -32)
        return makeInteger(0);
    // The value is unsigned, so a right shift fills with zeros and not with the sign: (lsh -1 -28)
    // is 15. A left shift may reach the sign bit: (lsh 1 31) is -2147483648.
    return makeInteger(static_cast<int>(bits >= 0 ? value << bits : value >> -bits));
}

static Value* bitNot(Value* arguments) {
    return needInteger(arguments->first) ? makeInteger(~arguments->first->number) : nullptr;
}

static Value* gcd(Value* arguments) {
    if (!needInteger(arguments->first) || !needInteger(second(arguments)))
        return nullptr;
    int a = arguments->first->number;
    int b = second(arguments)->number;
    // Zero and negative numbers are refused; when both are bad, the first is the one named.
    if (a <= 0 || b <= 0) {
        failWith(L"bad argument value: positive ", a <= 0 ? arguments->first : second(arguments));
        return nullptr;
    }
    // Euclid's algorithm. For 12 and 18 the pair goes (12, 18), (18, 12), (12, 6), (6, 0) and the
    // result is 6; a smaller first number is simply swapped in the first round.
    while (b != 0) {
        int r = a % b;
        a = b;
        b = r;
    }
    return makeInteger(a);
}

// (rem 7 2) is 1; with a real, the remainder of reals: (rem 7.5 2) is 1.5.
static Value* rem(Value* arguments) {
    // The result starts as the first argument and each further one divides what is left: (rem 17
    // 10 4) is 7, then 3. A single argument comes back unchanged.
    Value* result = arguments->first;
    if (!needNumber(result))
        return nullptr;
    for (Value* item = arguments->rest; item != nullptr; item = item->rest) {
        if (!needNumber(item->first))
            return nullptr;
        if (realOf(item->first) == 0) {
            fail(L"divide by zero");
            return nullptr;
        }
        if (result->kind == kInteger && item->first->kind == kInteger) {
            int b = item->first->number;
            // The remainder by -1 is 0 for every integer, but computing it for the lowest one
            // overflows, so it is never computed. Otherwise the sign follows the first number:
            // (rem -7 2) is -1.
            result = makeInteger(b == -1 ? 0 : result->number % b);
        } else {
            // One real operand makes the result real, and it stays real for the arguments that
            // follow.
            result = makeReal(crt::fmod(realOf(result), realOf(item->first)));
        }
    }
    return result;
}

// Shared path of the functions of one real: checks the argument, widens an integer to a double and
// calls the runtime's function. With positive set, numbers below zero are refused, but zero
// passes, as sqrt needs.
static Value* realResult(Value* arguments, double (*function)(double), bool positive) {
    if (!needNumber(arguments->first))
        return nullptr;
    double x = realOf(arguments->first);
    if (positive && x < 0) {
        failWith(L"function undefined for argument: ", arguments->first);
        return nullptr;
    }
    return makeReal(function(x));
}

static Value* sqrt(Value* arguments) {
    return realResult(arguments, crt::sqrt, true);
}

static Value* exp(Value* arguments) {
    return realResult(arguments, crt::exp, false);
}

static Value* log(Value* arguments) {
    // Zero has no logarithm, and realResult lets it through, so it is stopped here. isNumber only
    // guards the reading of the value; a wrong type goes on to realResult, which checks it.
    if (isNumber(arguments->first) && realOf(arguments->first) == 0) {
        failWith(L"function undefined for argument: ", arguments->first);
        return nullptr;
    }
    return realResult(arguments, crt::log, true);
}

static Value* sin(Value* arguments) {
    return realResult(arguments, crt::sin, false);
}

static Value* cos(Value* arguments) {
    return realResult(arguments, crt::cos, false);
}

static Value* atan(Value* arguments) {
    if (!needNumber(arguments->first) || (arguments->rest != nullptr && !needNumber(second(arguments))))
        return nullptr;
    // With one argument x is 1, which makes atan2 the plain arctangent: (atan 1) is about
    // 0.785398. With two, the signs choose the quadrant: (atan 1 -1) is about 2.35619.
    double x = arguments->rest != nullptr ? realOf(second(arguments)) : 1;
    return makeReal(crt::atan2(realOf(arguments->first), x));
}

// (expt 2 10) is 1024; a real base or power gives a real. An integer power
// of an integer wraps around as the host's integers do, and one below zero
// is 1 divided by it: (expt 2 -1) is 0, (expt -1 -3) is -1.
static Value* expt(Value* arguments) {
    if (!needNumber(arguments->first) || !needNumber(second(arguments)))
        return nullptr;
    Value* base = arguments->first;
    Value* exponent = second(arguments);
    if (base->kind == kInteger && exponent->kind == kInteger) {
        if (exponent->number < 0) {
            bool odd = exponent->number & 1;
            return makeInteger(base->number == 1 ? 1 : base->number == -1 ? (odd ? -1 : 1) : 0);
        }
        unsigned result = 1;
        unsigned square = static_cast<unsigned>(base->number);
        // Squares the base once for each bit of the power and multiplies it in where the bit is
        // set. For (expt 3 5) the result goes 3, 3, 243 while square goes 3, 9, 81. Unsigned
        // products wrap without being undefined, and a power of 0 gives 1.
        for (unsigned n = static_cast<unsigned>(exponent->number); n != 0; n >>= 1) {
            if (n & 1)
                result *= square;
            square *= square;
        }
        return makeInteger(static_cast<int>(result));
    }
    double x = realOf(base);
    double y = realOf(exponent);
    // A negative base has a real result only for a whole power: (expt -2.0 3) is -8.0, (expt -8
    // 0.5) fails.
    if (x < 0 && crt::fmod(y, 1) != 0) {
        failWith(L"function undefined for argument: ", base);
        return nullptr;
    }
    return makeReal(crt::pow(x, y));
}

// Points are lists of two or three reals.
static bool needPoint(const Value* value, double* x, double* y, double* z) {
    // Collects at most three items; a longer list is accepted and its rest ignored. The outputs
    // are written only on success, with z as 0 for a 2D point.
    const Value* items[3] = {nullptr, nullptr, nullptr};
    int count = 0;
    for (const Value* item = value; item != nullptr && item->kind == kPair && count < 3; item = item->rest)
        items[count++] = item->first;
    if (count < 2 || !isNumber(items[0]) || !isNumber(items[1]) || (count == 3 && !isNumber(items[2]))) {
        failWith(L"bad argument type: 2D/3D point: ", value);
        return false;
    }
    *x = realOf(items[0]);
    *y = realOf(items[1]);
    *z = count == 3 ? realOf(items[2]) : 0;
    return true;
}

static Value* angle(Value* arguments) {
    double x1, y1, z1, x2, y2, z2;
    if (!needPoint(arguments->first, &x1, &y1, &z1) || !needPoint(second(arguments), &x2, &y2, &z2))
        return nullptr;
    // Only x and y count, even for 3D points. atan2 gives a negative angle below the x axis; a
    // full turn is added to it, so that (angle '(0 0) '(0 -1)) is about 4.71239 and not -1.5708.
    double a = crt::atan2(y2 - y1, x2 - x1);
    return makeReal(a < 0 ? a + 2 * 3.14159265358979323846 : a);
}

static Value* distance(Value* arguments) {
    double x1, y1, z1, x2, y2, z2;
    if (!needPoint(arguments->first, &x1, &y1, &z1) || !needPoint(second(arguments), &x2, &y2, &z2))
        return nullptr;
    // A 2D point measures in the plane.
    bool flat = arguments->first->rest->rest == nullptr || second(arguments)->rest->rest == nullptr;
    // needPoint fills a missing z with 0, which must not be measured against a real one: (distance
    // '(0 0) '(3 4 12)) is 5.0, not 13.0.
    double dz = flat ? 0 : z2 - z1;
    return makeReal(crt::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1) + dz * dz));
}

static Value* polar(Value* arguments) {
    double x, y, z;
    if (!needPoint(arguments->first, &x, &y, &z) || !needNumber(second(arguments)) || !needNumber(third(arguments)))
        return nullptr;
    double a = realOf(second(arguments));
    double d = realOf(third(arguments));
    // The result has as many coordinates as the point given, and z is carried over unchanged:
    // (polar '(1 2) 0 5) is (6.0 2.0).
    Value* tail = arguments->first->rest->rest == nullptr ? nullptr : makePair(makeReal(z), nullptr);
    return makePair(makeReal(x + d * crt::cos(a)), makePair(makeReal(y + d * crt::sin(a)), tail));
}

// The two numbers match how many arguments a function reads, least and most, with -1 where it
// loops over any count. The functions rely on them: those with a least count of 1 or more read
// arguments->first without testing for an empty list.
static const Builtin kRows[] = {
    {L"+", 0, -1, plus},
    {L"-", 0, -1, minus},
    {L"*", 0, -1, times},
    {L"/", 0, -1, divide},
    {L"1+", 1, 1, onePlus},
    {L"1-", 1, 1, oneMinus},
    {L"abs", 1, 1, abs},
    {L"max", 0, -1, max},
    {L"min", 0, -1, min},
    {L"zerop", 1, 1, zerop},
    {L"minusp", 1, 1, minusp},
    {L"float", 1, 1, toReal},
    {L"fix", 1, 1, fix},
    {L"rem", 1, -1, rem},
    {L"logand", 0, -1, logand},
    {L"logior", 0, -1, logior},
    {L"boole", 3, -1, boole},
    {L"lsh", 0, 2, lsh},
    {L"~", 1, 1, bitNot},
    {L"gcd", 2, 2, gcd},
    {L"sqrt", 1, 1, sqrt},
    {L"expt", 2, 2, expt},
    {L"exp", 1, 1, exp},
    {L"log", 1, 1, log},
    {L"sin", 1, 1, sin},
    {L"cos", 1, 1, cos},
    {L"atan", 1, 2, atan},
    {L"angle", 2, 2, angle},
    {L"distance", 2, 2, distance},
    {L"polar", 3, 3, polar},
};

// A const at namespace scope is private to its file by default; extern makes this one visible to
// others, while kRows stays static and may repeat as a name.
extern const Builtins kNumberBuiltins = {kRows, sizeof kRows / sizeof kRows[0]};
