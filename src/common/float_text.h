#pragma once
// How a floating-point value found where another kind was wanted is written in an error text.

#include <string>

namespace fennimar {

// The shortest digits that read back as the same double, written without an exponent, with
// ".0" after a whole value: 7.5, 5.0, 1e21 as 1000000000000000000000.0. Not finite: "inf",
// "-inf" or "nan".
std::string float_text(double value);

}  // namespace fennimar
