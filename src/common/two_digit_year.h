// Years typed with two digits: 90 to 99 are the 1990s, 00 to 89 the 2000s, so
// that a current date can be typed while the old dates still read as they did.
#pragma once

// The year with century for a typed two-digit year 0 to 99; -1 for any other
// number, which the caller refuses.
constexpr int fullYearFromTwoDigits(int yy)
{
    if (yy < 0 || yy > 99) return -1;
    return yy >= 90 ? 1900 + yy : 2000 + yy;
}
