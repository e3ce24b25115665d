#include "common/settings_record.h"

SettingsRecord settings;

const char* colourName(int colour)
{
    static const char* const names[] = {"BLACK", "BLUE", "GREEN", "CYAN", "RED", "MAGENTA", "YELLOW", "WHITE"};
    return names[colour & 7];
}

void setColourNamesFromAttribute()
{
    const uint8_t a = settings.screenAttribute;
    copyField(settings.foregroundName, colourName(a & 7));
    copyField(settings.backgroundName, colourName((a & 0x70) >> 4));
    copyField(settings.intenseName, (a & 0x08) ? "Yes" : "No");
    copyField(settings.blinkName, (a & 0x80) ? "Yes" : "No");
}
