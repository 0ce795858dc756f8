// Numbers as the runtime wrote them: NumberText is STR$ (" 45", "-3", " .5"),
// PrintNumberText the form PRINT # puts in a sequential file, the same with
// one trailing blank (" 45 ").
//
// A non-negative number starts with a blank, its sign position. The digits
// are the fewest that give the value back at the precision the field is held
// in (pick the overload by the field's type: float for single, double for
// double precision). The number is written positionally when that needs at
// most 7 digits for a single or 16 for a double, counting the zeros after the
// point or before it that are not significant, or needs no such zeros at all;
// otherwise in exponent form with E (single) or D (double), a signed exponent
// of at least two digits ("1E+07", "1.5E-07", "1D+16"). Whole values carry no
// point, and values below 1 none of the zero before it (" .1", "-.25").
// NaN is written as 0 and an infinity as the largest value of its precision.
#ifndef PORTICO_PLATFORM_RUNTIME_NUMBER_TEXT_H_
#define PORTICO_PLATFORM_RUNTIME_NUMBER_TEXT_H_

#include <cstdint>
#include <string>

namespace platform {

std::string NumberText(int32_t value);
std::string NumberText(float value);
std::string NumberText(double value);

std::string PrintNumberText(int32_t value);
std::string PrintNumberText(float value);
std::string PrintNumberText(double value);

}  // namespace platform

#endif  // PORTICO_PLATFORM_RUNTIME_NUMBER_TEXT_H_
