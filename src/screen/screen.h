// Screen primitives: positioned, coloured output into text page 0, the logical
// cursor shared by every writer and editor, the status line, boxes, cleared
// areas, the one-level screen save and list scrolling. They are the only
// writers of the page; the clock uses putChars alone.
#pragma once

#include <array>
#include <cstdint>

#include "platform/video.h"
#include "screen/scoped_flag.h"

using TextAttribute = uint8_t;

// The state of screen/: the logical cursor, the main screen's rows, what the
// screen keeps for later (the saved screen and cursor, the cursor of the shell
// it was started from) and the F1 picker of the fields. Written by the
// functions of screen/ and, for a screen's time, by the guards beside them.
struct ScreenState {
    int colourDisplay = 1;
    int8_t cursorRow = 0;
    int8_t cursorCol = 0;
    bool newlineMargin = false;  // a line break returns to column 2, not 0
    int8_t messageAreaTop = 3;   // number of header lines + 3 (header_rows.h)
    int8_t headerEndRow = 1;     // number of header lines + 1 (header_rows.h)
    uint8_t cursorEndLine = 7;   // the visible cursor's shape: 13 on a monochrome display
    std::array<Cell, screenCells> savedScreen{};
    int savedRow = 0, savedCol = 0;
    struct {
        int row, col;
        uint8_t start, end;
    } dosCursor{0, 0, 6, 7};
    bool pickerEnabled = false;                                         // fields.h
    int (*pickSavedMessage)(char* insertionPoint, int room) = nullptr;  // fields.h
};

extern ScreenState screenState;

// A line break returns to column 2 for its time (the memo's text), to 0 afterwards.
class LineBreaksToMargin {
public:
    LineBreaksToMargin() : flag(screenState.newlineMargin, true, false) {}

private:
    ScopedFlag<bool> flag;
};

TextAttribute screenAttribute();
TextAttribute promptAttribute();
TextAttribute blinkingPromptAttribute();

int detectVideoMode();
void initCursorShape();
// Takes the display's kind (colour or monochrome) and its cursor shape.
void readVideoMode();
void selectDisplayPage(int page);
void saveDosCursor();
void restoreDosCursor();
void cursorOn();
void cursorOff();
void gotoRowCol(int row, int col);
void putChar(char ch, TextAttribute attr, bool advance);
void putText(const char* text, int row, int col, TextAttribute attr);
void showStatus(const char* text, int row, int col, TextAttribute attr);
void putNumber(int16_t value, int row, int col, TextAttribute attr);
void clearScreen();
void clearArea(int top, int left, int bottom, int right);
void drawBox(int top, int left, int bottom, int right);
void mainFrame();
void saveScreen();
void restoreScreen();
void scrollListUp(int lines, TextAttribute attr);
void scrollListDown(int lines, TextAttribute attr);
char readScreenChar();
void saveCursorPosition();
void restoreCursorPosition();
void paintScreenAttribute(TextAttribute attr);
void putChars(const char* text, TextAttribute attr, int row, int col);
void paintAttributes(TextAttribute attr, int count);

// Clears the status line: 79 blanks through showStatus.
void clearStatusLine();

// Status text at (24, 0) in screenAttribute, the usual way to report.
void status(const char* text);
// Status text with the cursor one column after it (column 79 at the most),
// where the answer to a question is typed.
void statusPrompt(const char* text);
