// Screen primitives: positioned, coloured output into text page 0, the logical
// cursor shared by every writer and editor, the status line, boxes, cleared
// areas, the one-level screen save and list scrolling. They are the only
// writers of the page; the clock uses putChars alone.
#pragma once

#include <cstdint>

using TextAttribute = uint8_t;

extern int colourDisplay;
extern int8_t cursorRow;
extern int8_t cursorCol;
extern bool newlineMargin;

TextAttribute screenAttribute();
TextAttribute promptAttribute();
TextAttribute blinkingPromptAttribute();

int detectVideoMode();
void initCursorShape();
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
