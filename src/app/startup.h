// Program entry: display set-up, first run, settings, title box and welcome
// pages, the lists, then the main loop; 1 when the operator leaves with F6.
#pragma once

int programEntry();
void showWelcome();
void showTitleBox();
