#include "platform/video.h"

VideoState video;

std::string videoRowText(int row)
{
    std::string text;
    for (int col = 0; col < screenCols; ++col) text += static_cast<char>(videoCell(row, col).ch);
    return text;
}
