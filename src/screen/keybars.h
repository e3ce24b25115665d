// The function-key bars on rows 22 and 23, and the beep with which every
// screen signals a refused key or an error.
#pragma once

void mainKeyBar();
void userKeyBar();
void groupKeyBar();
void messageKeyBar();
void queueKeyBar();

void beep();
